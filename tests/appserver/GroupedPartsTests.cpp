// The grouped provider's statement read in parts on one state of the database: the parts' rows
// are the statement's whole result, cell for cell and in its order, a commit while they start
// changes nothing they read, and a part's failure is the statement's own. The detail provider's
// statement likewise, its rows the whole result's as a multiset and the same run to run. The
// grouped statement read in blocks, many small parts over a few readers: the blocks in order are
// the whole result, its side statements read the same state, and stopping leaves nothing open.
#include "ReportStatements.h"
#include "TestDatabases.h"
#include "appserver/ReadSessionHooks.h"
#include "appserver/ZNmRpansServer.h"
#include "ZentixControls/NClientDataSet.h"
#include "ZentixControls/NDCOMConnection.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using appserver::TReadSessionEvent;

const QString Grouped = QStringLiteral("DtsPAgrNmRpans");

// Builds the statement from the shared pieces: the grouped select, the separator, the detail's
// text from its first WHERE on, then the group-by pieces in their array order. Grouped and detail
// statement thus filter by the same conditions, which the tests that read both at once depend on.
QString GroupedStatement()
{
    // The payroll-type clause has to be added before the cut at WHERE, so that it ends up inside
    // the grouped text. If kDetail had no WHERE, find would give npos and substr would throw
    // std::out_of_range instead of building a wrong statement.
    const std::string detail = std::string(ReportStatements::kDetail) + "\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))";
    std::string sql = std::string(ReportStatements::kGroupedSelect) + ReportStatements::kGroupedSeparator + detail.substr(detail.find("WHERE"));
    for (const char* part : ReportStatements::kGroupBy)
        sql += part;
    return QString::fromStdString(sql);
}

// The two dates are the first of January of 2024 and of 2025, around the fixture's payments, which
// fall on the 15th of months in 2024. Company 1 is the default; the fixture gives company 2 the
// same employee codes, so a part that lost the company condition would show up as extra rows or
// larger sums.
TParams GroupedParams(int company = 1)
{
    TParams params;
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(company);
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(0);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(EncodeDate(2024, 1, 1));
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_SIGU")).SetAsDateTime(EncodeDate(2025, 1, 1));
    return params;
}

// The session's events of one run, with the number of parts chosen for it.
class TSessionLog {
public:
    // Puts the hooks in force for as long as the object lives, so a run has to happen inside the
    // log's scope. The callback captures this, hence a log must stay where it was built. One part
    // serves throughout as the reference: the tests take the expected result from it and check
    // that it raises no events.
    explicit TSessionLog(int parts, std::function<void(const TReadSessionEvent&)> also = {}, std::size_t partEmployees = 0)
    {
        appserver::TReadSessionHooks hooks;
        hooks.Parts = parts;
        hooks.PartEmployees = partEmployees;
        hooks.Observe = [this, also](const TReadSessionEvent& event) {
            // The event is stored before the extra callback runs, so a callback that fails an
            // assertion or changes the database still leaves its event in the log.
            Events.push_back(event);
            if (also)
                also(event);
        };
        appserver::SetReadSessionHooks(std::move(hooks));
    }
    // Puts empty hooks in place, not those that were there before. The reference runs therefore
    // sit in blocks of their own, closed before the log for the run in parts is built.
    ~TSessionLog() { appserver::SetReadSessionHooks({}); }

    // Gives the first event of that step, or null if there was none. The pointer goes into Events,
    // so another run under the same log may leave it dangling: look it up after the run and use it
    // before the next one.
    const TReadSessionEvent* Find(TReadSessionEvent::TStep step) const
    {
        for (const TReadSessionEvent& event : Events)
            if (event.Step == step)
                return &event;
        return nullptr;
    }
    std::size_t Count(TReadSessionEvent::TStep step) const
    {
        return std::size_t(std::count_if(Events.begin(), Events.end(), [&](const TReadSessionEvent& e) { return e.Step == step; }));
    }
    std::vector<TReadSessionEvent> Events;
};

// Compares names, types, sizes, nulls, values and notices, row by row in order. The function is
// void because the ASSERT macros return from it; they end this comparison at the first difference
// but not the calling test, which goes on with its next line.
void ExpectSameCells(const TDataPacket& expected, const TDataPacket& actual)
{
    ASSERT_EQ(actual.Columns.size(), expected.Columns.size());
    // The column and row counts are settled first, because the loops below index the actual packet
    // with the expected packet's bounds.
    ASSERT_EQ(actual.RowCount(), expected.RowCount());
    for (std::size_t c = 0; c < expected.Columns.size(); ++c) {
        const TColumnData& want = expected.Columns[c];
        const TColumnData& got = actual.Columns[c];
        ASSERT_EQ(got.Name, want.Name);
        ASSERT_EQ(got.DataType, want.DataType) << want.Name.toStdString();
        ASSERT_EQ(got.Size, want.Size) << want.Name.toStdString();
        for (std::size_t row = 0; row < want.RowCount(); ++row) {
            ASSERT_EQ(got.IsNull(row), want.IsNull(row)) << want.Name.toStdString() << " row " << row;
            // Both cells are null here, so there is no value to read or compare.
            if (want.IsNull(row))
                continue;
            if (IsStringType(want.DataType))
                ASSERT_EQ(got.StringAt(row), want.StringAt(row)) << want.Name.toStdString() << " row " << row;
            else if (IsIntegerType(want.DataType) || want.DataType == TFieldType::ftBoolean)
                ASSERT_EQ(got.IntAt(row), want.IntAt(row)) << want.Name.toStdString() << " row " << row;
            else {
                const double a = got.FloatAt(row), b = want.FloatAt(row);
                // Compared by bits, not with ==: a sum added up in another order may differ in its
                // last bit, and 0.0 and -0.0 are equal to == but are different cells here.
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << want.Name.toStdString() << " row " << row << ": " << a << " vs " << b;
            }
        }
    }
    EXPECT_EQ(actual.Notices, expected.Notices);
}

// Each call creates a server of its own, which is destroyed when the call returns. Tests that
// count connections or want several reads on one server use Server or CreateAppServer instead.
TDataPacketPtr RunGrouped(const TConnectionSettings& settings, const TParams& params = GroupedParams())
{
    RegisterZNmRpansServer();
    return CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings)->AS_GetRecords(Grouped, GroupedStatement(), params);
}

// Gives the text of the refusal, so that a run in parts can be compared with the whole
// statement's. Other exceptions pass through and fail the test. If nothing is raised, the failure
// is recorded and an empty text returned, which a caller could otherwise take for a match between
// two runs.
QString ErrorOfGrouped(const TConnectionSettings& settings)
{
    try {
        RunGrouped(settings);
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "the grouped statement was not refused";
    return QString();
}

// Employees cut unevenly: some with no type of document, which the first part takes, codes close
// together and far apart, a lower-case type that orders after the upper-case ones by bytes (and
// before them in most locales), active contracts with nothing paid in the year (a part may get no
// rows), and a second company with the same codes that the statement leaves out.
QByteArray PartsFixtureSql()
{
    QByteArray sql;
    // The tables come before the indexes, which need them. The real schema files are read from the
    // source tree, so the fixture follows the schema; a column added to one of these tables would
    // break the INSERTs below, which give values by position.
    for (const char* file : {"tools/schema/tables.sql", "tools/schema/indexes.sql"}) {
        QFile source(QStringLiteral(ZENTIX_SOURCE_DIR "/") + QLatin1String(file));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << file;
        sql += source.readAll() + "\n";
    }
    const struct {
        const char* type; // nullptr: no type of document
        int code;
        int payments;
    } employees[] = {
        {nullptr, 5, 3}, {nullptr, 900, 2}, {"C", 10, 4}, {"C", 11, 1}, {"C", 12, 5}, {"C", 13, 2}, {"C", 400, 3},
        {"C", 1000000, 2}, {"E", 7, 2}, {"P", 1, 0}, {"P", 2, 0}, {"P", 3, 0}, {"T", 6, 6}, {"c", 8, 1},
    };
    // Runs on over both companies and goes up for every row, the copies included, so the two
    // copies of a first payment still differ in this column.
    int number = 0;
    for (int company : {1, 2}) {
        sql += QStringLiteral("INSERT INTO NM_TNOMI VALUES (%1, 1, 'Quincenal');"
                              "INSERT INTO GN_NIVEL VALUES (%1, 1, 1, 1, 10, 'Administración');"
                              "INSERT INTO NM_CONCE VALUES (%1, 1, 'Sueldo', 'D'), (%1, 2, 'Auxilio de transporte', 'D'), (%1, 3, 'Salud', 'C');")
                   .arg(company).toUtf8();
        // Per company the payments add up to 3+2+4+1+5+2+3+2+2+6+1 = 31, which is the row count of
        // the grouped result. Eleven employees have a first payment that is stored twice, which
        // makes the detail's 31 + 11 = 42 rows. Changing the table above means changing those
        // numbers in the tests.
        for (const auto& e : employees) {
            const QString type = e.type ? QStringLiteral("'%1'").arg(QLatin1String(e.type)) : QStringLiteral("NULL");
            sql += QStringLiteral("INSERT INTO BI_EMPLE VALUES (%1, %2, %3, 'Nombre %2', 'Peña %2', NULL, 'F');"
                                  "INSERT INTO NM_CONTR VALUES (%1, %2, 1, 'I', 100, 1, 1, 1, 10, 5, 'A');")
                       .arg(company).arg(e.code).arg(type).toUtf8();
            // Payment p takes month p + 1, concept p % 3 + 1 and the amount 1234.1 + code % 97 +
            // 0.7 p, written with 17 digits so that the double comes back exactly. For employee 5
            // that gives 1239.1, 1239.8 and 1240.5. The second payment has a null in its last
            // column, so nulls are compared as well.
            for (int p = 0; p < e.payments; ++p) {
                const QString date = QStringLiteral("'2024-%1-15 00:00:00'").arg(p % 12 + 1, 2, 10, QLatin1Char('0'));
                // The first payment twice: two rows of one group, summed.
                for (int copy = 0; copy < (p == 0 ? 2 : 1); ++copy)
                    sql += QStringLiteral("INSERT INTO NM_ACUMU VALUES (%1, %2, %3, 1, %4, 'N', %5, %5, 5, %6, %7);")
                               .arg(company).arg(++number).arg(e.code).arg(p % 3 + 1).arg(date)
                               .arg(QString::number(1234.1 + e.code % 97 + p * 0.7, 'g', 17))
                               .arg(p == 1 ? QStringLiteral("NULL") : QString::number(p + 1))
                               .toUtf8();
            }
        }
    }
    return sql;
}

// Starts from a new file each time, since the tests alter the data. The journal mode is set ahead
// of the tables; WAL is recorded in the database file itself, so connections that open it later
// are in that mode too.
QString PartsFixtureFile(const QString& name, const char* journal)
{
    const QString path = testdb::TempPath(name);
    QFile::remove(path);
    testdb::CreateSqliteFile(path, (QByteArray("PRAGMA journal_mode=") + journal + ";" + PartsFixtureSql()).constData());
    return path;
}

TConnectionSettings SqliteSettings(const QString& path)
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = path;
    return settings;
}

// The descriptors of a process that name a file.
int DescriptorsOf(const QString& path)
{
    // The links under /proc/self/fd name the resolved path, so the path given is resolved in the
    // same way before comparing. A -wal, -shm or journal file has another name and is not counted.
    // This works on Linux, where /proc exists.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        count += entry.symLinkTarget() == target ? 1 : 0;
    return count;
}

enum class Engine { SQLite, PostgreSQL };

// Runs each test on both engines over the same fixture, which SetUp hands over anew, so a test may
// update or delete rows without regard to the others.
class GroupedPartsTest : public ::testing::TestWithParam<Engine> {
protected:
    // GTEST_SKIP in SetUp also keeps the test's body from running, so FSettings is filled whenever
    // a body is reached.
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL) {
            const auto settings = testdb::OwnPostgresDatabase(QStringLiteral("zentix_parts"), PartsFixtureSql());
            if (!settings)
                GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
            FSettings = *settings;
        } else {
            FSettings = SqliteSettings(PartsFixtureFile(QStringLiteral("partes.db"), "DELETE"));
        }
    }

    // Changes the data through the test helpers and not through the server being tested, so to a
    // running read it is somebody else's commit.
    void Exec(const char* sql)
    {
        if (GetParam() == Engine::PostgreSQL)
            testdb::ExecOnPostgres(FSettings, sql);
        else
            testdb::ExecOnSqlite(FSettings.Server, sql);
    }

    // Where the database of this test is. Tests that need other limits copy it and change the
    // copy.
    TConnectionSettings FSettings;
};

std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// Takes the result in one part first, then asks for 2, 3 and 8 parts and wants the same packet.
// The Joined event proves that the statement really was cut: without that check, a silent fall
// back to the whole statement would pass.
TEST_P(GroupedPartsTest, PartsCutUnevenlyGiveTheWholeResultInItsOrder)
{
    TDataPacketPtr whole;
    {
        const TSessionLog log(1);
        whole = RunGrouped(FSettings);
        EXPECT_TRUE(log.Events.empty()) << "one part is the statement as it is";
    }
    ASSERT_EQ(whole->RowCount(), 31u); // one row a payment
    for (const int parts : {2, 3, 8}) {
        SCOPED_TRACE(parts);
        const TSessionLog log(parts);
        const TDataPacketPtr inParts = RunGrouped(FSettings);
        const TReadSessionEvent* joined = log.Find(TReadSessionEvent::Joined);
        ASSERT_NE(joined, nullptr) << "the statement did not run in parts";
        EXPECT_EQ(joined->Parts, std::size_t(parts));
        ExpectSameCells(*whole, *inParts);
        if (parts == 8) {
            // Three active contracts without payments fall in a part of their own.
            EXPECT_NE(std::find(joined->PartRows.begin(), joined->PartRows.end(), 0u), joined->PartRows.end());
        }
    }
}

// Takes the expected rows before the change, commits the change at the moment the parts are ready,
// and wants the old rows. The run at the end proves that the commit did take place, since
// otherwise the comparison would say nothing.
TEST_P(GroupedPartsTest, ACommitAfterThePartsBeganIsNotSeen)
{
    TDataPacketPtr before;
    {
        const TSessionLog log(1);
        before = RunGrouped(FSettings);
    }
    if (GetParam() == Engine::SQLite) {
        // A writer holds a WAL connection open throughout, so the parts read through its -shm.
        testdb::ExecOnSqlite(FSettings.Server, "PRAGMA journal_mode=WAL");
    }
    sqlite3* writer = nullptr;
    if (GetParam() == Engine::SQLite) {
        ASSERT_EQ(sqlite3_open(FSettings.Server.toUtf8().constData(), &writer), SQLITE_OK);
        // sqlite3_open alone does not touch the file yet; this query makes the writer really open
        // the database and its WAL before the parts begin.
        ASSERT_EQ(sqlite3_exec(writer, "SELECT count(*) FROM NM_ACUMU", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    int commits = 0;
    const TSessionLog log(4, [&](const TReadSessionEvent& event) {
        // The count goes up on Ready events alone, because the first test ends the condition for
        // the others. The assertion that it is 1 therefore also says that the run had a single
        // Ready. The later run under this log raises Ready again, but changes nothing.
        if (event.Step != TReadSessionEvent::Ready || commits++ > 0)
            return;
        // Adding 1 alters every sum, so a part reading the new state would differ wherever its
        // rows lie. Deleting employee 10 takes away four of the 31 rows, which is how the last
        // check recognises the commit.
        const char* change = "UPDATE NM_ACUMU SET VAL_ACUM = VAL_ACUM + 1; DELETE FROM NM_ACUMU WHERE COD_EMPL = 10";
        if (writer) { // in WAL mode the parts' reads keep no writer waiting
            EXPECT_EQ(sqlite3_exec(writer, change, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
        } else {
            Exec(change);
        }
    });
    const TDataPacketPtr inParts = RunGrouped(FSettings);
    ASSERT_EQ(commits, 1);
    ASSERT_NE(log.Find(TReadSessionEvent::Joined), nullptr);
    ExpectSameCells(*before, *inParts);
    if (writer)
        sqlite3_close(writer);
    // Run once the writer is closed and the change is in: 27 rows are left of the 31.
    const TDataPacketPtr after = RunGrouped(FSettings);
    EXPECT_LT(after->RowCount(), before->RowCount()) << "the commit did not happen";
}

// The refusal's text names a column and an employee. It must be the same when the bad value is met
// by a reader that sees a part of the rows, so that the user is told the same thing however the
// statement was read.
TEST_P(GroupedPartsTest, AWrongKindOfValueInAPartIsRefusedAsTheWholeStatementRefusesIt)
{
    // Employee 400 falls in a late part of three.
    Exec("UPDATE NM_ACUMU SET FEC_ACUM = 'infinity' WHERE COD_EMPR = 1 AND COD_EMPL = 400");
    QString whole;
    {
        const TSessionLog log(1);
        whole = ErrorOfGrouped(FSettings);
    }
    EXPECT_TRUE(whole.contains(QStringLiteral("FEC_ACUM")) && whole.contains(QStringLiteral("empleado 400"))) << whole.toStdString();
    const TSessionLog log(3);
    EXPECT_EQ(ErrorOfGrouped(FSettings), whole);
    const TReadSessionEvent* ready = log.Find(TReadSessionEvent::Ready);
    ASSERT_NE(ready, nullptr) << "the statement did not run in parts";
    // Ready with three parts and no Joined: the parts did begin, and the failure ended the run
    // before a result was put together.
    EXPECT_EQ(ready->Parts, 3u);
    EXPECT_EQ(log.Find(TReadSessionEvent::Joined), nullptr);
}

// The detail provider's statement as the window sends it: the payroll-type clause, then the
// user's conditions.
const QString Detail = QStringLiteral("DtsPNmRpans");

// By default the amount condition leaves out some rows of an employee and keeps others: of
// employee 5's 1239.1 (twice), 1239.8 and 1240.5 only the last is above 1240. The condition on the
// name keeps every employee of the fixture and is there for its shape.
QString DetailStatement(const char* userConditions = "\r\n AND (A.VAL_ACUM > 1240) AND (F.NOM_EMPL LIKE 'Nombre%')")
{
    return QString::fromStdString(std::string(ReportStatements::kDetail) + "\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))"
                                  + userConditions);
}

// The detail's counterpart of RunGrouped, on a server of its own for each call. The parameters are
// those of the grouped statement, whose conditions are the same.
TDataPacketPtr RunDetail(const TConnectionSettings& settings, const QString& sql = DetailStatement())
{
    RegisterZNmRpansServer();
    return CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings)->AS_GetRecords(Detail, sql, GroupedParams());
}

// As ErrorOfGrouped: the message of the EDatabaseError, or a recorded failure and an empty text
// when the statement runs through.
QString ErrorOfDetail(const TConnectionSettings& settings)
{
    try {
        RunDetail(settings);
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "the detail statement was not refused";
    return QString();
}

// Each row as one text that tells every cell exactly (a double by its bits), sorted: two results
// with the same texts hold the same rows as many times each, whatever their order.
std::vector<std::string> SortedRows(const TDataPacket& packet)
{
    // One text a row, filled column after column: the outer loop goes over the columns, so a row's
    // cells stand in its text in column order.
    std::vector<std::string> rows(packet.RowCount());
    for (const TColumnData& column : packet.Columns)
        for (std::size_t row = 0; row < column.RowCount(); ++row) {
            std::string& text = rows[row];
            if (column.IsNull(row)) {
                text += "N|";
            } else if (IsStringType(column.DataType)) {
                const auto cell = column.StringAt(row);
                // The length in front keeps cells apart whose text contains the separator. Without
                // it, two cells holding a| and b could read like two others holding a and |b. The
                // letter tells the kinds apart, so the text 5 and the integer 5 differ too.
                text += "S" + std::to_string(cell.size()) + ":" + std::string(cell.data(), cell.size()) + "|";
            } else if (IsIntegerType(column.DataType) || column.DataType == TFieldType::ftBoolean) {
                text += "I" + std::to_string(column.IntAt(row)) + "|";
            } else {
                const double value = column.FloatAt(row);
                std::uint64_t bits;
                // The bits are taken because std::to_string of a double gives six decimals and
                // would hide a smaller difference.
                std::memcpy(&bits, &value, sizeof bits);
                text += "F" + std::to_string(bits) + "|";
            }
        }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// For results whose row order may differ: columns are compared in place, rows after sorting.
// Notices are left to the callers, since their texts may depend on how the rows were read.
void ExpectSameRows(const TDataPacket& expected, const TDataPacket& actual)
{
    ASSERT_EQ(actual.Columns.size(), expected.Columns.size());
    for (std::size_t c = 0; c < expected.Columns.size(); ++c) {
        EXPECT_EQ(actual.Columns[c].Name, expected.Columns[c].Name);
        EXPECT_EQ(actual.Columns[c].DataType, expected.Columns[c].DataType) << expected.Columns[c].Name.toStdString();
        EXPECT_EQ(actual.Columns[c].Size, expected.Columns[c].Size) << expected.Columns[c].Name.toStdString();
    }
    ASSERT_EQ(actual.RowCount(), expected.RowCount());
    // The row counts are equal by now, so both lists have the same length and the loop stays
    // inside both.
    const std::vector<std::string> want = SortedRows(expected), got = SortedRows(actual);
    for (std::size_t row = 0; row < want.size(); ++row)
        ASSERT_EQ(got[row], want[row]) << "sorted row " << row;
}

// Reads the detail whole and in 2, 3 and 8 parts, with and without the user's conditions. The
// order of the rows may differ from the whole statement's, but a second run with the same number
// of parts must repeat it.
TEST_P(GroupedPartsTest, TheDetailInPartsHoldsTheWholeStatementsRowsTheSameWayEachRun)
{
    for (const char* conditions : {"", "\r\n AND (A.VAL_ACUM > 1240) AND (F.NOM_EMPL LIKE 'Nombre%')"}) {
        SCOPED_TRACE(conditions);
        const QString sql = DetailStatement(conditions);
        TDataPacketPtr whole;
        {
            const TSessionLog log(1);
            whole = RunDetail(FSettings, sql);
            EXPECT_TRUE(log.Events.empty()) << "one part is the statement as it is";
        }
        // Every payment, the first of each employee twice; the conditions leave some out.
        if (*conditions == 0)
            ASSERT_EQ(whole->RowCount(), 42u);
        else
            ASSERT_LT(whole->RowCount(), 42u);
        ASSERT_GT(whole->RowCount(), 0u);
        // The checks below take the type of document by its position, so the position is confirmed
        // first.
        ASSERT_EQ(whole->Columns[1].Name.compare(QStringLiteral("TIP_DOCU"), Qt::CaseInsensitive), 0);
        // Counts the rows with no type, from employees 5 and 900. If there were none, the later
        // check that they all lie in the first part would pass without testing anything.
        std::size_t nullTypes = 0;
        for (std::size_t row = 0; row < whole->RowCount(); ++row)
            nullTypes += whole->Columns[1].IsNull(row) ? 1 : 0;
        ASSERT_GT(nullTypes, 0u) << "no row without a type of document";
        for (const int parts : {2, 3, 8}) {
            SCOPED_TRACE(parts);
            const TSessionLog log(parts);
            const TDataPacketPtr inParts = RunDetail(FSettings, sql);
            const TReadSessionEvent* joined = log.Find(TReadSessionEvent::Joined);
            ASSERT_NE(joined, nullptr) << "the detail did not run in parts";
            EXPECT_EQ(joined->Parts, std::size_t(parts));
            ExpectSameRows(*whole, *inParts);
            EXPECT_EQ(inParts->Notices, whole->Notices);
            // The rows without a type are the first part's.
            for (std::size_t row = joined->PartRows.front(); row < inParts->RowCount(); ++row)
                EXPECT_FALSE(inParts->Columns[1].IsNull(row)) << "row " << row;
            if (parts == 8) { // the three active contracts without payments
                EXPECT_NE(std::find(joined->PartRows.begin(), joined->PartRows.end(), 0u), joined->PartRows.end());
            }
            // The same packet twice, order included. This run adds its events to the same log, so
            // joined must not be used after it.
            ExpectSameCells(*inParts, *RunDetail(FSettings, sql));
        }
    }
}

// The detail's version of the refusal test: the text must not depend on which statement was cut,
// nor on the part that met the value.
TEST_P(GroupedPartsTest, AWrongKindOfValueInALatePartOfTheDetailIsRefusedAsTheWholeStatementRefusesIt)
{
    // Employee 400 falls in the last part of three.
    Exec("UPDATE NM_ACUMU SET FEC_ACUM = 'infinity' WHERE COD_EMPR = 1 AND COD_EMPL = 400");
    QString whole;
    {
        const TSessionLog log(1);
        whole = ErrorOfDetail(FSettings);
    }
    EXPECT_TRUE(whole.contains(QStringLiteral("FEC_ACUM")) && whole.contains(QStringLiteral("empleado 400"))) << whole.toStdString();
    const TSessionLog log(3);
    EXPECT_EQ(ErrorOfDetail(FSettings), whole);
    const TReadSessionEvent* ready = log.Find(TReadSessionEvent::Ready);
    ASSERT_NE(ready, nullptr) << "the detail did not run in parts";
    EXPECT_EQ(ready->Parts, 3u);
    EXPECT_EQ(log.Find(TReadSessionEvent::Joined), nullptr);
}

TEST_P(GroupedPartsTest, AClientTextOfAnotherShapeThroughTheDetailProviderRunsWhole)
{
    // Endings that change what a part would mean. With ORDER BY, parts set one after the other are
    // not in the order asked for. With LIMIT 7, each part could give seven rows. A trailing OR
    // binds looser than AND, so a condition added behind it for a part would restrict the second
    // half alone.
    const char* const others[] = {
        " ORDER BY A.FEC_FINA DESC, A.COD_EMPL",
        " ORDER BY 3 LIMIT 7",
        " OR (A.COD_EMPL = 400)",
    };
    for (const char* other : others) {
        SCOPED_TRACE(other);
        const QString sql = DetailStatement(other);
        TDataPacketPtr whole;
        {
            const TSessionLog log(1);
            whole = RunDetail(FSettings, sql);
        }
        const TSessionLog log(8);
        // Order included: since the text runs as it was sent, nothing may move the rows. Eight
        // parts are asked for, and the absence of events shows that the request was passed over.
        ExpectSameCells(*whole, *RunDetail(FSettings, sql));
        EXPECT_TRUE(log.Events.empty()) << "cut in parts";
    }
}

// The detail's count and sums by concept, as the batch takes its totals and checks the grouped rows
// against them.
QString DetailCountStatement()
{
    // The user's conditions are left empty, so the totals are over the 42 rows that the grouped
    // statement sums into its 31.
    const std::string detail = DetailStatement("").toStdString();
    return QString::fromStdString(std::string(ReportStatements::kDetailCount) + detail.substr(detail.find("WHERE"))
                                  + ReportStatements::kDetailCountEnd);
}

// Goes through the detail provider with the grouped statement's parameters, so both speak of the
// same company and year.
TSideStatement DetailCountSide()
{
    return TSideStatement{Detail, DetailCountStatement(), GroupedParams()};
}

// What a read in blocks gave: its blocks and the part read each time.
struct TBlocks {
    // The blocks in the order in which Receive got them, the last one before a stop included.
    std::vector<TDataPacketPtr> Blocks;
    // The share read by then, one entry a block: it does not go down, and it is 1.0 at the last
    // block of a complete read.
    std::vector<double> Done;
    // What the call returns once the reading has ended: the notices, the results and failures of
    // the side statements, and whether Receive stopped it.
    TBlockReadResult Result;
};

// Collects a whole read in blocks for the checks. Without goOn the reading goes to its end;
// otherwise goOn sees each block after it has been stored, and its false stops the reading. An
// exception from goOn or from the read leaves this function and the blocks collected so far are
// lost.
TBlocks ReadGroupedInBlocks(IAppServer& server, std::vector<TSideStatement> sides = {},
                            const std::function<bool(const TDataPacket&)>& goOn = {})
{
    TBlocks blocks;
    TBlockRead read;
    read.SideStatements = std::move(sides);
    // The callback holds references to this function's locals, which is sound because
    // AS_GetRecordsInBlocks is done with it when it returns.
    read.Receive = [&](const TDataPacketPtr& block, double done) {
        blocks.Blocks.push_back(block);
        blocks.Done.push_back(done);
        return !goOn || goOn(*block);
    };
    blocks.Result = server.AS_GetRecordsInBlocks(Grouped, GroupedStatement(), GroupedParams(), read);
    return blocks;
}

// A server that the test keeps, so that its connection lasts over several reads.
std::unique_ptr<IAppServer> Server(const TConnectionSettings& settings)
{
    RegisterZNmRpansServer();
    return CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);
}

// The blocks one after the other are the whole result, cell for cell and in its order; a column
// typed by its values may be typed otherwise in a block (integers where the whole has reals).
void ExpectBlocksAreTheWhole(const TDataPacket& whole, const TBlocks& blocks)
{
    // An empty list would pass the loop and then break Done.back() below.
    ASSERT_FALSE(blocks.Blocks.empty());
    // Where the current block begins in the whole result. If the first block has 5 rows, row 0 of
    // the second is compared with row 5 of the whole.
    std::size_t at = 0;
    for (const TDataPacketPtr& block : blocks.Blocks) {
        ASSERT_EQ(block->Columns.size(), whole.Columns.size());
        // Blocks carry no notices of their own; they come together in the result, where they are
        // compared with the whole statement's.
        EXPECT_TRUE(block->Notices.empty());
        for (std::size_t c = 0; c < whole.Columns.size(); ++c) {
            const TColumnData& want = whole.Columns[c];
            const TColumnData& got = block->Columns[c];
            ASSERT_EQ(got.Name, want.Name);
            // Checked before the cells are read, so that a row too many is reported here and does
            // not index past the end of the whole result.
            ASSERT_LE(at + got.RowCount(), want.RowCount());
            for (std::size_t row = 0; row < got.RowCount(); ++row) {
                const std::size_t w = at + row;
                ASSERT_EQ(got.IsNull(row), want.IsNull(w)) << want.Name.toStdString() << " row " << w;
                if (want.IsNull(w))
                    continue;
                if (IsStringType(want.DataType)) {
                    ASSERT_TRUE(IsStringType(got.DataType)) << want.Name.toStdString();
                    ASSERT_EQ(got.StringAt(row), want.StringAt(w)) << want.Name.toStdString() << " row " << w;
                } else if (IsIntegerType(want.DataType) || want.DataType == TFieldType::ftBoolean) {
                    // The leeway goes one way: where the whole result has integers, a block must
                    // have the same type.
                    ASSERT_EQ(got.DataType, want.DataType) << want.Name.toStdString();
                    ASSERT_EQ(got.IntAt(row), want.IntAt(w)) << want.Name.toStdString() << " row " << w;
                } else {
                    // An integer block is widened to double and then compared by bits, so 2 in the
                    // block matches 2.0 in the whole.
                    const double a = IsIntegerType(got.DataType) ? double(got.IntAt(row)) : got.FloatAt(row), b = want.FloatAt(w);
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << want.Name.toStdString() << " row " << w;
                }
            }
        }
        at += block->RowCount();
    }
    // The loop would also pass if blocks were lacking at the end; this is what finds them.
    EXPECT_EQ(at, whole.RowCount());
    EXPECT_EQ(blocks.Result.Notices, whole.Notices);
    EXPECT_TRUE(std::is_sorted(blocks.Done.begin(), blocks.Done.end()));
    EXPECT_EQ(blocks.Done.back(), 1.0);
    EXPECT_FALSE(blocks.Result.Stopped);
}

// Goes through 1, 2, 3 and 8 readers with parts of one and of three employees, the detail's count
// read along each time. Afterwards the data is changed so that the reading ends on a part without
// rows.
TEST_P(GroupedPartsTest, TheBlocksInOrderAreTheWholeResultAndTheSideStatementIsReadAlongside)
{
    const auto server = Server(FSettings);
    TDataPacketPtr whole, count;
    {
        const TSessionLog log(1);
        whole = server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
        count = server->AS_GetRecords(Detail, DetailCountStatement(), GroupedParams());
    }
    ASSERT_EQ(whole->RowCount(), 31u);
    // One employee a part: the three without payments make empty parts; three a part cut unevenly.
    for (const int readers : {1, 2, 3, 8})
        for (const std::size_t employees : {std::size_t(1), std::size_t(3)}) {
            SCOPED_TRACE(testing::Message() << readers << " readers, " << employees << " employees a part");
            // The two employees with no type share the first part and the other 12 are shared out:
            // 12 parts of one or 4 parts of three. With the first that makes the 13 and the 5
            // received parts expected below, whatever the number of readers.
            const TSessionLog log(readers, {}, employees);
            const TBlocks blocks = ReadGroupedInBlocks(*server, {DetailCountSide()});
            ExpectBlocksAreTheWhole(*whole, blocks);
            ASSERT_EQ(blocks.Result.SideResults.size(), 1u);
            // Results and failures run parallel to the side statements; an empty text at a place
            // means that the statement there succeeded.
            ASSERT_EQ(blocks.Result.SideFailures, std::vector<QString>{QString()});
            ExpectSameCells(*count, *blocks.Result.SideResults[0]);
            // One reader too: the side statement reads the state its parts read.
            const TReadSessionEvent* ready = log.Find(TReadSessionEvent::Ready);
            ASSERT_NE(ready, nullptr) << "not read on a session";
            EXPECT_EQ(ready->Parts, std::size_t(readers));
            // 14 employees with an active contract, two without a type of document.
            EXPECT_EQ(log.Count(TReadSessionEvent::Received), employees == 1 ? 13u : 5u);
            EXPECT_EQ(log.Find(TReadSessionEvent::Joined), nullptr) << "the whole result was joined";
        }
    // The last employee without payments: the last part is empty, and an empty block ends the reading.
    Exec("DELETE FROM NM_ACUMU WHERE COD_EMPL = 8");
    {
        const TSessionLog log(1);
        whole = server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
    }
    // Employee 8 has the lower-case type and stands last, and its payments are gone. The reader of
    // that part finds nothing, yet the end of the reading must still be told: the last block comes
    // with no rows and with 1.0 done.
    const TSessionLog log(3, {}, 1);
    const TBlocks blocks = ReadGroupedInBlocks(*server);
    ExpectBlocksAreTheWhole(*whole, blocks);
    EXPECT_EQ(blocks.Blocks.back()->RowCount(), 0u);
    EXPECT_GT(blocks.Blocks.size(), 1u);
}

// Three readers, and one: the side statement and every part read the state the session began on.
TEST_P(GroupedPartsTest, ACommitAfterTheBlocksSessionBeganIsNotSeenByTheBlocksOrTheSideStatement)
{
    const auto server = Server(FSettings);
    // Under a rollback journal the writer would be held up by the readers, and the commit in the
    // middle of the run could not happen.
    if (GetParam() == Engine::SQLite)
        testdb::ExecOnSqlite(FSettings.Server, "PRAGMA journal_mode=WAL");
    sqlite3* writer = nullptr;
    if (GetParam() == Engine::SQLite) {
        ASSERT_EQ(sqlite3_open(FSettings.Server.toUtf8().constData(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "SELECT count(*) FROM NM_ACUMU", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const struct {
        int readers;
        // The cases run one after the other on the same database, so they delete different
        // employees: the first goes from 31 rows to 27, the second from 27 to 24. With the same
        // employee in both, the second case could not prove its commit by a lower count.
        const char* change;
    } cases[] = {
        {3, "UPDATE NM_ACUMU SET VAL_ACUM = VAL_ACUM + 1; DELETE FROM NM_ACUMU WHERE COD_EMPL = 10"},
        {1, "UPDATE NM_ACUMU SET VAL_ACUM = VAL_ACUM + 1; DELETE FROM NM_ACUMU WHERE COD_EMPL = 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readers << " readers");
        // Taken again for each case, since the case before has changed the data.
        TDataPacketPtr before, count;
        {
            const TSessionLog log(1);
            before = server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
            count = server->AS_GetRecords(Detail, DetailCountStatement(), GroupedParams());
        }
        int commits = 0;
        // The extra arguments ask for parts of two employees. The first part holds the employees
        // with no type, so the ones deleted, 10 and 400, are read after the commit and would be
        // absent if the new state were seen.
        const TSessionLog log(c.readers, [&](const TReadSessionEvent& event) {
            // Once the first part is handed over: later parts (and the side statement with more
            // readers) are still to read.
            if (event.Step != TReadSessionEvent::Received || event.Part != 0)
                return;
            ++commits;
            if (writer)
                EXPECT_EQ(sqlite3_exec(writer, c.change, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
            else
                Exec(c.change);
        }, 2);
        const TBlocks blocks = ReadGroupedInBlocks(*server, {DetailCountSide()});
        // The first part is handed over once. A second time would mean that the read had been
        // begun again.
        ASSERT_EQ(commits, 1);
        ASSERT_NE(log.Find(TReadSessionEvent::Ready), nullptr) << "not read on a session";
        ExpectBlocksAreTheWhole(*before, blocks);
        ASSERT_NE(blocks.Result.SideResults[0], nullptr);
        ExpectSameCells(*count, *blocks.Result.SideResults[0]);
        // Puts hooks for one part in force while the other log still exists. It is destroyed
        // first, and both destructors leave empty hooks behind.
        const TSessionLog after(1);
        EXPECT_LT(server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams())->RowCount(), before->RowCount())
            << "the commit did not happen";
    }
    if (writer)
        sqlite3_close(writer);
}

// Blocks that came before the bad value may already have been handed over. The refusal then comes
// as an exception out of the same call, with the text the whole statement gives.
TEST_P(GroupedPartsTest, AWrongKindOfValueInALateBlockIsRefusedAsTheWholeStatementRefusesIt)
{
    Exec("UPDATE NM_ACUMU SET FEC_ACUM = 'infinity' WHERE COD_EMPR = 1 AND COD_EMPL = 400");
    QString whole;
    {
        const TSessionLog log(1);
        whole = ErrorOfGrouped(FSettings);
    }
    ASSERT_TRUE(whole.contains(QStringLiteral("empleado 400"))) << whole.toStdString();
    const auto server = Server(FSettings);
    const TSessionLog log(3, {}, 2);
    try {
        ReadGroupedInBlocks(*server);
        ADD_FAILURE() << "not refused";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), whole);
    }
    ASSERT_NE(log.Find(TReadSessionEvent::Ready), nullptr) << "not read on a session";
}

// A side statement that fails must stop neither the blocks nor the other side statements; its
// error is told at its own place in the result.
TEST_P(GroupedPartsTest, AFailingSideStatementIsToldWhileTheBlocksStillCome)
{
    const auto server = Server(FSettings);
    TDataPacketPtr whole;
    {
        const TSessionLog log(1);
        whole = server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
    }
    // Two kinds of failure: the first text reaches the engine and names a column that does not
    // exist, the second asks for a provider that does not exist.
    const std::vector<TSideStatement> failing = {
        {Detail, QStringLiteral("SELECT NO_HAY FROM NM_ACUMU"), TParams()},
        {QStringLiteral("DtsPNoExiste"), QStringLiteral("SELECT 1"), TParams()},
    };
    for (const int readers : {1, 3}) {
        SCOPED_TRACE(readers);
        const TSessionLog log(readers, {}, 2);
        std::vector<TSideStatement> sides = failing;
        // A sound statement after the failing ones, to see that it still gets its result.
        sides.push_back(DetailCountSide());
        const TBlocks blocks = ReadGroupedInBlocks(*server, sides);
        ExpectBlocksAreTheWhole(*whole, blocks);
        ASSERT_EQ(blocks.Result.SideFailures.size(), 3u);
        for (std::size_t k = 0; k < failing.size(); ++k) {
            // The expected text comes from running the same statement alone on the same server. It
            // is checked not to be empty, as an empty text would equal the mark of success.
            QString alone;
            try {
                server->AS_GetRecords(failing[k].ProviderName, failing[k].CommandText, failing[k].Params);
            } catch (const EDatabaseError& e) {
                alone = e.Message();
            }
            EXPECT_FALSE(alone.isEmpty());
            EXPECT_EQ(blocks.Result.SideFailures[k], alone);
            EXPECT_EQ(blocks.Result.SideResults[k], nullptr);
        }
        EXPECT_TRUE(blocks.Result.SideFailures[2].isEmpty()) << blocks.Result.SideFailures[2].toStdString();
        EXPECT_NE(blocks.Result.SideResults[2], nullptr);
    }
}

// Bounds what is held in memory when the receiver is slower than the readers: parts that were read
// but not yet taken must not pile up.
TEST_P(GroupedPartsTest, TheReadersRunNoMoreThanTwicePerReaderPartsAhead)
{
    const auto server = Server(FSettings);
    const TSessionLog log(2, {}, 1);
    bool first = true;
    ReadGroupedInBlocks(*server, {}, [&](const TDataPacket&) {
        // exchange gives the old value and sets false, so the pause happens at the first block
        // alone. It gives the readers time to reach their limit.
        if (std::exchange(first, false))
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the readers go as far ahead as they may
        return true;
    });
    std::size_t most = 0;
    for (const TReadSessionEvent& event : log.Events)
        if (event.Step == TReadSessionEvent::Received)
            most = std::max(most, event.InFlight);
    // Two readers times two parts. Equality checks both sides: the limit is kept, and it is really
    // reached, so the readers do work ahead.
    EXPECT_EQ(most, 4u);
    EXPECT_EQ(log.Count(TReadSessionEvent::Received), 13u);
}

// Stops at the first block, once by returning false and once by raising, and then wants the number
// of connections from before the read.
TEST_P(GroupedPartsTest, StoppingTheBlocksLeavesOnlyTheServersConnection)
{
    const auto server = Server(FSettings);
    // Counted per engine: descriptors of the database file on SQLite, sessions with the server's
    // application name on PostgreSQL. There the query goes over the server's own connection and so
    // counts that one as well.
    const auto connections = [&] {
        if (GetParam() == Engine::SQLite)
            return std::int64_t(DescriptorsOf(FSettings.Server));
        const TDataPacketPtr count = server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral(
            "SELECT count(*) AS N FROM pg_stat_activity WHERE datname = current_database() AND application_name = 'ZNmRpans'"), {});
        return count->Columns[0].IntAt(0);
    };
    // A first read makes the server connect, so that its own connection is in the count taken as
    // the base.
    server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
    const std::int64_t open = connections();
    ASSERT_EQ(open, 1);
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "Receive raises" : "Receive says stop");
        const TSessionLog log(8, {}, 1);
        int received = 0;
        const auto stop = [&](const TDataPacket&) {
            ++received;
            // The exception must come out of the read as the same type, which the handler below
            // relies on.
            if (throws)
                throw EAbort();
            return false;
        };
        try {
            const TBlocks blocks = ReadGroupedInBlocks(*server, {DetailCountSide()}, stop);
            // Reached when the call returned normally, which it may do only if Receive did not
            // raise.
            EXPECT_FALSE(throws);
            EXPECT_TRUE(blocks.Result.Stopped);
        } catch (const EAbort&) {
            EXPECT_TRUE(throws);
        }
        // Nothing more is handed over after a stop, though readers may have parts under way.
        EXPECT_EQ(received, 1);
        ASSERT_NE(log.Find(TReadSessionEvent::Ready), nullptr);
        EXPECT_LE(log.Count(TReadSessionEvent::Received), 1u);
        // A PostgreSQL session may stay listed for a moment after its client has closed, so the
        // count is asked again for up to five seconds before it is judged.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (connections() > open && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(connections(), open);
    }
}

// Counts the connections from inside the reading, through a second server that is not capped, and
// compares the peak with the cap. Two side statements are sent along to see that they take no
// connection beyond it.
TEST_P(GroupedPartsTest, ARunHoldsNoMoreConnectionsThanItsCapSideStatementsIncluded)
{
    const auto observer = Server(FSettings);
    // What the engine holds for the run, the observer's own connection left out.
    const auto connections = [&] {
        if (GetParam() == Engine::SQLite)
            return std::int64_t(DescriptorsOf(FSettings.Server)) - 1;
        // Restricted to client backends because PostgreSQL's parallel workers are listed with the
        // same application name but are no connections. The observer's own session is left out by
        // its process id.
        const TDataPacketPtr count = observer->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral(
            "SELECT count(*) AS N FROM pg_stat_activity WHERE datname = current_database() AND application_name = 'ZNmRpans' "
            "AND backend_type = 'client backend' AND pid <> pg_backend_pid()"), {});
        return count->Columns[0].IntAt(0);
    };
    // Opens the observer's connection before anything is measured; the subtraction of 1 above
    // counts on it being there.
    observer->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT 1"), {});
    TDataPacketPtr whole, count;
    {
        const TSessionLog log(1);
        whole = observer->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
        count = observer->AS_GetRecords(Detail, DetailCountStatement(), GroupedParams());
    }
    // SQLite's main connection stays open beside its readers; PostgreSQL's is one of them.
    const std::size_t mainApart = GetParam() == Engine::SQLite ? 1 : 0;
    for (const int cap : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "at most " << cap << " connections");
        // A copy, so that the observer and the later rounds keep the settings without this cap.
        TConnectionSettings capped = FSettings;
        capped.MaxConnections = cap;
        const auto server = Server(capped);
        {
            // Eight parts are asked for and the cap decides. On SQLite, caps 1, 2 and 3 leave 0, 1
            // and 2 readers, so the statement is cut at 3 alone; on PostgreSQL they leave 1, 2 and
            // 3, so it is cut from 2 on. The cap is at least mainApart, so the unsigned difference
            // does not wrap.
            const TSessionLog log(8);
            ExpectSameCells(*whole, *server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams()));
            const TReadSessionEvent* ready = log.Find(TReadSessionEvent::Ready);
            if (std::size_t(cap) - mainApart > 1) {
                ASSERT_NE(ready, nullptr);
                EXPECT_EQ(ready->Parts, std::size_t(cap) - mainApart);
            } else {
                EXPECT_EQ(ready, nullptr) << "no room for two parts: read whole";
            }
        }
        const TSessionLog log(8, {}, 1);
        std::int64_t peak = 0;
        const TBlocks blocks = ReadGroupedInBlocks(*server, {DetailCountSide(), DetailCountSide()}, [&](const TDataPacket&) {
            // Measured in Receive, while the readers still hold their connections; after the call
            // there would be nothing left to count.
            peak = std::max(peak, connections());
            return true;
        });
        ExpectBlocksAreTheWhole(*whole, blocks);
        ASSERT_EQ(blocks.Result.SideResults.size(), 2u);
        for (const TDataPacketPtr& side : blocks.Result.SideResults) {
            ASSERT_NE(side, nullptr);
            ExpectSameCells(*count, *side);
        }
        // Every reader holds its connection until the last block: the peak is the cap itself (on
        // SQLite a session's shared lock is one more descriptor of the file, no connection).
        const bool sqliteSession = GetParam() == Engine::SQLite && cap >= 2;
        // Expected on SQLite for caps 1, 2 and 3: peaks of 1, 3 and 4 descriptors. On PostgreSQL:
        // 1, 2 and 3 sessions.
        EXPECT_EQ(peak, cap + (sqliteSession ? 1 : 0));
    }
}

// Reads through the dataset's cursor, which is asked for the next block, where the other tests are
// handed blocks by Receive. A dataset that is not set up must refuse this with the same message as
// Open.
TEST_P(GroupedPartsTest, ADatasetReadsInBlocksThroughItsConnectionWithTheOpeningsChecksAndStaysClosed)
{
    RegisterZNmRpansServer();
    NDCOMConnection connection;
    connection.ServerName = QStringLiteral("ZNmRpans.ZNmRpansDmr");
    connection.ConnectionSettings = FSettings;
    NClientDataSet dataset(nullptr, QStringLiteral("QryAgrupado"));
    dataset.CommandText = GroupedStatement();
    dataset.Params.Assign(GroupedParams());
    // Tries Open and then OpenBlocks on the same half-filled dataset and compares the two
    // messages, so the checks of the two ways cannot drift apart. An empty message would mean that
    // Open did not refuse.
    const auto errors = [&] {
        QString opening, reading;
        try {
            dataset.Open();
        } catch (const EDatabaseError& e) {
            opening = e.Message();
        }
        try {
            dataset.OpenBlocks({});
        } catch (const EDatabaseError& e) {
            reading = e.Message();
        }
        EXPECT_FALSE(opening.isEmpty());
        EXPECT_EQ(reading, opening);
    };
    errors(); // no connection
    dataset.RemoteServer = &connection;
    errors(); // no provider
    // The grouped statement has a fixed order, so one result read beforehand serves; the detail's
    // is read further down under the same log as its blocks.
    const TDataPacketPtr whole = connection.AppServer().AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
    // The grouped provider in parts; the detail's through the one-block reading every server has.
    for (const QString& provider : {Grouped, Detail}) {
        SCOPED_TRACE(provider.toStdString());
        dataset.ProviderName = provider;
        dataset.CommandText = provider == Grouped ? GroupedStatement() : DetailStatement();
        // The detail's order is its parts': the same parts for both.
        const TSessionLog log(3, {}, 2);
        const TDataPacketPtr expected = provider == Grouped ? whole : connection.AppServer().AS_GetRecords(Detail, DetailStatement(), GroupedParams());
        TBlocks blocks;
        const std::unique_ptr<TBlockCursor> cursor = dataset.OpenBlocks({});
        double done = 0;
        // Next gives null at the end, which ends the loop; done is filled along with each block.
        // Result is asked for after that, when the notices of the whole reading are known.
        while (const TDataPacketPtr block = cursor->Next(&done)) {
            blocks.Blocks.push_back(block);
            blocks.Done.push_back(done);
        }
        blocks.Result = cursor->Result();
        ExpectBlocksAreTheWhole(*expected, blocks);
        EXPECT_EQ(blocks.Blocks.size() > 1, provider == Grouped);
        // The blocks go to the caller and not into the dataset, which is still closed after a
        // complete read.
        EXPECT_FALSE(dataset.Active());
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupedPartsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), EngineName);

// The same comparison on more than 10000 rows, where it also makes sense to ask how evenly the
// parts were cut; the small fixture is uneven on purpose.
TEST(SQLiteGroupedParts, TheDemoYearInOneToEightPartsIsTheWholeResult)
{
    const TConnectionSettings settings = SqliteSettings(testdb::DemoDatabase2024(10));
    TDataPacketPtr whole;
    {
        const TSessionLog log(1);
        whole = RunGrouped(settings);
    }
    ASSERT_GT(whole->RowCount(), 10000u);
    for (const int parts : {2, 3, 8}) {
        SCOPED_TRACE(parts);
        const TSessionLog log(parts);
        ExpectSameCells(*whole, *RunGrouped(settings));
        const TReadSessionEvent* joined = log.Find(TReadSessionEvent::Joined);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined->Parts, std::size_t(parts));
        // Each part must have more than half of an even share. With 12000 rows in 8 parts the
        // share is 1500, so a part of 750 rows or fewer fails.
        for (const std::size_t rows : joined->PartRows)
            EXPECT_GT(rows, whole->RowCount() / std::size_t(parts) / 2) << "parts far from even";
    }
}

// The detail on the same large data, compared as a multiset, with the same demand on the size of
// the parts.
TEST(SQLiteGroupedParts, TheDemoYearsDetailInOneToEightPartsHoldsTheWholeStatementsRows)
{
    const TConnectionSettings settings = SqliteSettings(testdb::DemoDatabase2024(10));
    const QString sql = DetailStatement("");
    TDataPacketPtr whole;
    {
        const TSessionLog log(1);
        whole = RunDetail(settings, sql);
    }
    ASSERT_GT(whole->RowCount(), 10000u);
    for (const int parts : {2, 3, 8}) {
        SCOPED_TRACE(parts);
        const TSessionLog log(parts);
        ExpectSameRows(*whole, *RunDetail(settings, sql));
        const TReadSessionEvent* joined = log.Find(TReadSessionEvent::Joined);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined->Parts, std::size_t(parts));
        for (const std::size_t rows : joined->PartRows)
            EXPECT_GT(rows, whole->RowCount() / std::size_t(parts) / 2) << "parts far from even";
    }
}

TEST(SQLiteGroupedParts, TheDetailsTextRepairsOfEveryPartAreTold)
{
    const QString path = PartsFixtureFile(QStringLiteral("partes-texto.db"), "DELETE");
    // Employees 5 (the first part) and 400 (the last of three): bytes that are no UTF-8.
    testdb::ExecOnSqlite(path, "UPDATE BI_EMPLE SET NOM_EMPL = CAST(X'4EF1' AS TEXT) WHERE COD_EMPR = 1 AND COD_EMPL IN (5, 400)");
    TDataPacketPtr whole;
    {
        const TSessionLog log(1);
        // The conditions must be empty here: the altered names no longer begin with Nombre, so the
        // default ones would leave out the very rows under test.
        whole = RunDetail(SqliteSettings(path), DetailStatement(""));
    }
    // One notice for the column, with the rows counted: employees 5 and 400 have three payments
    // each, the first stored twice, so 4 + 4 = 8 rows.
    ASSERT_EQ(whole->Notices.size(), 1u);
    EXPECT_TRUE(whole->Notices[0].contains(QStringLiteral("NOM_EMPL")) && whole->Notices[0].contains(QStringLiteral("8 filas")))
        << whole->Notices[0].toStdString();
    const TSessionLog log(3);
    const TDataPacketPtr inParts = RunDetail(SqliteSettings(path), DetailStatement(""));
    ASSERT_NE(log.Find(TReadSessionEvent::Joined), nullptr);
    ExpectSameRows(*whole, *inParts);
    // Two parts repair text, yet there must be one notice and not one a part, with their 4 and 4
    // rows added up.
    ASSERT_EQ(inParts->Notices.size(), 1u);
    // The rows add up over the parts; the first employee is the first part's.
    EXPECT_TRUE(inParts->Notices[0].contains(QStringLiteral("8 filas")) && inParts->Notices[0].contains(QStringLiteral("empleado 5")))
        << inParts->Notices[0].toStdString();
}

// Readers that begin one after the other could start on different states if a commit falls between
// them. The test commits after the second of four has begun and wants the session begun again,
// with all of them on the new state.
TEST(SQLiteGroupedParts, ACommitBetweenTheReadersBeginsThemAgainOnTheNewState)
{
    const QString path = PartsFixtureFile(QStringLiteral("partes-wal.db"), "WAL");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    // Makes the writer's connection real before the readers start, so its commit goes into a WAL
    // that is already in use.
    ASSERT_EQ(sqlite3_exec(writer, "SELECT count(*) FROM NM_ACUMU", nullptr, nullptr, nullptr), SQLITE_OK);
    int commits = 0;
    TDataPacketPtr inParts;
    {
        // The callback uses the writer, so the log ends with this block, before the writer is
        // closed.
        const TSessionLog log(4, [&](const TReadSessionEvent& event) {
            // Between the second reader and the third, on the first attempt only.
            if (event.Step == TReadSessionEvent::ReaderBegun && event.Parts == 2 && event.Attempt == 0 && commits++ == 0) {
                EXPECT_EQ(sqlite3_exec(writer, "UPDATE NM_ACUMU SET VAL_ACUM = VAL_ACUM * 2", nullptr, nullptr, nullptr), SQLITE_OK);
            }
        });
        inParts = RunGrouped(SqliteSettings(path));
        ASSERT_EQ(commits, 1);
        const TReadSessionEvent* ready = log.Find(TReadSessionEvent::Ready);
        ASSERT_NE(ready, nullptr);
        // Attempts are counted from 0: 1 means that the first one was given up and the second
        // held.
        EXPECT_EQ(ready->Attempt, 1) << "the sentinel did not see the commit";
        ASSERT_NE(log.Find(TReadSessionEvent::Joined), nullptr);
    }
    sqlite3_close(writer);
    const TSessionLog whole(1);
    // The reference is read after the commit, so equality shows that no part kept the amounts from
    // before the doubling.
    ExpectSameCells(*RunGrouped(SqliteSettings(path)), *inParts);
}

// Without WAL, a reader's shared lock keeps a writer from committing. The state the parts read is
// protected by that lock, and the test sees it from the writer's side.
TEST(SQLiteGroupedParts, UnderARollbackJournalAWriterWaitsForTheParts)
{
    const QString path = PartsFixtureFile(QStringLiteral("partes-diario.db"), "DELETE");
    TDataPacketPtr before;
    {
        const TSessionLog log(1);
        before = RunGrouped(SqliteSettings(path));
    }
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    int writes = 0;
    const TSessionLog log(3, [&](const TReadSessionEvent& event) {
        if (event.Step == TReadSessionEvent::Ready && writes++ == 0) {
            // With no waiting time SQLite answers SQLITE_BUSY at once. A wait would hold up the
            // very run whose locks it is waiting for, since this callback is called from within
            // it.
            sqlite3_busy_timeout(writer, 0);
            EXPECT_EQ(sqlite3_exec(writer, "DELETE FROM NM_ACUMU", nullptr, nullptr, nullptr), SQLITE_BUSY);
        }
    });
    ExpectSameCells(*before, *RunGrouped(SqliteSettings(path)));
    ASSERT_EQ(writes, 1);
    sqlite3_close(writer);
}

// Uses one server for all the runs, so that what a failed run left open would show in the count
// and would add up over the three.
TEST(SQLiteGroupedParts, AFailingPartLeavesNoConnectionOpen)
{
    const QString path = PartsFixtureFile(QStringLiteral("partes-fallo.db"), "DELETE");
    // SQLite stores the text in the column in spite of its declared type; it is reading the value
    // that fails.
    testdb::ExecOnSqlite(path, "UPDATE NM_CONTR SET COD_AREA = 'x' WHERE COD_EMPR = 1 AND COD_EMPL = 12");
    RegisterZNmRpansServer();
    auto server = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), SqliteSettings(path));
    QString whole;
    {
        const TSessionLog log(1);
        try {
            server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
        } catch (const EDatabaseError& e) {
            whole = e.Message();
        }
    }
    EXPECT_TRUE(whole.contains(QStringLiteral("COD_AREA")) && whole.contains(QStringLiteral("empleado 12"))) << whole.toStdString();
    // Taken after the whole statement's failure, when the server is connected and no part has been
    // started yet.
    const int open = DescriptorsOf(path); // the server's own connection
    const TSessionLog log(8);
    // Repeated to see that a failure leaves the server usable and that the text stays the same
    // each time.
    for (int run = 0; run < 3; ++run) {
        try {
            server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
            ADD_FAILURE() << "not refused";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), whole);
        }
    }
    ASSERT_NE(log.Find(TReadSessionEvent::Ready), nullptr);
    // Asked at once, without waiting: the parts' files must be closed by the time the exception
    // arrives.
    EXPECT_EQ(DescriptorsOf(path), open);
}

// The PostgreSQL counterpart counts sessions at the database server, where what was left open
// would show.
TEST(PostgreSQLGroupedParts, AFailingPartLeavesOnlyTheMainSession)
{
    const auto settings = testdb::OwnPostgresDatabase(QStringLiteral("zentix_parts_fallo"), PartsFixtureSql());
    if (!settings)
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
    // NaN is a value that PostgreSQL stores but the reading refuses, so the failure comes from the
    // reading and not from the engine.
    testdb::ExecOnPostgres(*settings, "UPDATE NM_ACUMU SET VAL_ACUM = 'NaN' WHERE COD_EMPR = 1 AND COD_EMPL = 13");
    RegisterZNmRpansServer();
    auto server = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), *settings);
    const TSessionLog log(8);
    try {
        server->AS_GetRecords(Grouped, GroupedStatement(), GroupedParams());
        ADD_FAILURE() << "not refused";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("VAL_ACUM")) && e.Message().contains(QStringLiteral("empleado 13")))
            << e.Message().toStdString();
    }
    ASSERT_NE(log.Find(TReadSessionEvent::Ready), nullptr);
    // The parts' sessions end with their connections; the server's own stays.
    const auto sessions = [&] {
        const TDataPacketPtr count = server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral(
            "SELECT count(*) AS N FROM pg_stat_activity WHERE datname = current_database() AND application_name = 'ZNmRpans'"), {});
        return count->Columns[0].IntAt(0);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The query runs on the server's own connection and counts it, so 1 is the lowest it can give
    // and the value to wait for.
    while (sessions() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sessions(), 1);
}

} // namespace

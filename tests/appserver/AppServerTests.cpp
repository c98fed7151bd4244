// The payroll application server against both backends: the same cases run on SQLite and on a
// throwaway PostgreSQL server, with expectations worked out by hand from tests/fixtures/fixture.sql.
#include "TestDatabases.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// CreateAppServer looks the server up by this name, so RegisterZNmRpansServer has to run first;
// NewServer and the unknown-protocol test both keep that order.
const QString ServerName = QStringLiteral("ZNmRpans.ZNmRpansDmr");

// Twenty columns whose order the type and value checks rely on by position. The joins are inner,
// so an accumulation without a matching contract, payroll type, level, concept or employee drops
// out. The NOT EXISTS part ties the prototype to the row's own company and concept: a prototype
// leaves out concepts in its company alone, and a prototype number that is not there leaves out
// nothing. D.NUM_NIVE = 1 keeps a level-2 node with the same code from doubling or replacing the
// name. There is no ORDER BY, so row order means nothing.
const QString DetailSql = QStringLiteral(
    "SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, B.TIP_CONT, B.COD_AREA, C.COD_TNOM, "
    "F.SEX_EMPL, B.COD_NIV1, D.NOM_NIVE, A.COD_CCOS, A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC, "
    "A.VAL_ACUM, A.CAN_ACUM FROM NM_ACUMU A, NM_CONTR B, NM_TNOMI C, GN_NIVEL D, NM_CONCE E, BI_EMPLE F WHERE "
    "(A.COD_EMPR = B.COD_EMPR) AND (A.COD_EMPL = B.COD_EMPL) AND (A.NRO_CONT = B.NRO_CONT) AND (B.COD_EMPR = "
    "C.COD_EMPR) AND (B.COD_TNOM = C.COD_TNOM) AND (B.COD_EMPR = F.COD_EMPR) AND (B.COD_EMPL = F.COD_EMPL) AND "
    "(A.COD_EMPR = E.COD_EMPR) AND (A.COD_CONC = E.COD_CONC) AND (B.COD_EMPR = D.COD_EMPR) AND (B.COD_ARBO = "
    "D.COD_ARBO) AND (B.IDE_ARBO = D.IDE_ARBO) AND (D.NUM_NIVE = 1) AND (B.COD_NIV1 = D.COD_NIVE) AND (B.IND_ACTI = "
    "'A') AND NOT (EXISTS (SELECT P.* FROM NM_PROTO P WHERE (P.COD_EMPR = A.COD_EMPR) AND (P.COD_CONC = A.COD_CONC) "
    "AND (P.COD_PROT = :PSM_COD_PROT))) AND (A.FEC_FINA >= :PDT_FEC_INIC) AND (A.FEC_FINA <= :PDT_FEC_FINA)");
// Appended to DetailSql as it stands, hence the leading blank and AND. IN is not true for a null
// or for a code outside the list, so such rows go; in the fixture that takes R11 out of the
// January result and nothing else.
const QString ReportTypeFilter = QStringLiteral(" AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))");

// The parameter of AppServerTest: each TEST_P body runs once per value, and IsPg() picks the
// expectations that differ.
enum class Engine { SQLite, PostgreSQL };

// GoogleTest puts this text at the end of each test's name, so it must be unique per engine and
// hold just letters, digits or underscores.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// Turns one cell into text so that values of different types can be compared and joined in one
// way. The column's DataType picks the accessor, which is why a wrong type from the server usually
// shows up as wrong text too.
std::string Cell(const TColumnData& column, std::size_t row)
{
    // Checked before any accessor, so a null never passes for 0 or an empty text. The word is
    // plain text: a stored "null" would look the same here.
    if (column.IsNull(row))
        return "null";
    if (IsIntegerType(column.DataType))
        return std::to_string(column.IntAt(row));
    // Fifteen significant digits print 166666.67 and 45000.5 as written, but they also round away
    // the last bits of a double: 0.9999999999999999 comes out as "1". A test that cares about
    // those bits must compare FloatAt itself.
    if (column.DataType == TFieldType::ftFloat)
        return QString::number(column.FloatAt(row), 'g', 15).toStdString();
    // Dates are held as floating-point TDateTime values, and the text always carries the time, so
    // midnight reads "2024-01-31 00:00:00".
    if (IsDateTimeType(column.DataType))
        return DateTimeToIsoText(column.FloatAt(row)).toStdString();
    return std::string(column.StringAt(row));
}

// Looks the column up by name. The tests pass upper-case names on PostgreSQL as well, where the
// columns arrive in lower case, so they count on IndexOf ignoring case.
std::string Cell(const TDataPacket& packet, const char* name, std::size_t row)
{
    const int index = packet.IndexOf(QLatin1String(name));
    // ADD_FAILURE marks the test as failed but does not stop it; returning here keeps the negative
    // index away from Columns.
    if (index < 0) {
        ADD_FAILURE() << "no column " << name;
        return "<no column>";
    }
    return Cell(packet.Columns[index], row);
}

// One line per row: "company|employee|concept|end date|value".
std::multiset<std::string> DetailKeys(const TDataPacket& packet)
{
    // A multiset because the statement promises no order, while the number of equal rows still
    // matters: a join that doubled a row would show as an extra key.
    std::multiset<std::string> keys;
    for (std::size_t row = 0; row < packet.RowCount(); ++row)
        keys.insert(Cell(packet, "COD_EMPR", row) + "|" + Cell(packet, "COD_EMPL", row) + "|" + Cell(packet, "COD_CONC", row)
                    + "|" + Cell(packet, "FEC_FINA", row) + "|" + Cell(packet, "VAL_ACUM", row));
    return keys;
}

// Gives the first row whose cell prints as the given text, so the value must be spelled the way
// Cell writes it: "1500000", not "1500000.0". When nothing matches, the failure is recorded and
// row 0 is returned, so the checks that follow describe row 0 and not the row that was wanted.
std::size_t FindRow(const TDataPacket& packet, const char* column, const std::string& value)
{
    for (std::size_t row = 0; row < packet.RowCount(); ++row)
        if (Cell(packet, column, row) == value)
            return row;
    ADD_FAILURE() << "no row with " << column << " = " << value;
    return 0;
}

// Supplies the three parameters DetailSql names. Both dates go in as given, and EncodeDate yields
// midnight, so an end of 31 January admits rows stamped 00:00:00 that day and none stamped later.
TParams DetailParams(int prototype, TDateTime from, TDateTime to)
{
    TParams params;
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(prototype);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(from);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_FINA")).SetAsDateTime(to);
    return params;
}

// Registers on each call, so registration has to bear being repeated within one run. Creating the
// server is expected to succeed even for a missing file or a wrong password: the tests for those
// look for the error on the first AS_GetRecords.
std::unique_ptr<IAppServer> NewServer(const TConnectionSettings& settings)
{
    RegisterZNmRpansServer();
    return CreateAppServer(ServerName, settings);
}

// For SQLite the Server field carries the path of the database file; the other fields keep their
// defaults.
TConnectionSettings SqliteSettings(const QString& file)
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("sqlite");
    settings.Server = file;
    return settings;
}

// Runs a statement that must fail and hands back the message for the caller to examine. Just
// EDatabaseError is caught: an exception of another type leaves the function and fails the test.
// If nothing is thrown, the failure is recorded with the statement's text and an empty string
// comes back, so a loop of cases goes on to the next one.
QString ErrorOf(IAppServer& server, const QString& provider, const QString& sql, const TParams& params = {})
{
    try {
        server.AS_GetRecords(provider, sql, params);
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no EDatabaseError for: " << sql.toStdString();
    return QString();
}

// Holds a server of its own for each test, opened on the engine under test. The settings stay
// beside it because some tests need them again, to build a second server or to read the SQLite
// file directly.
class AppServerTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL) {
            const auto settings = testdb::PostgresSettings();
            if (!settings) {
                // GTEST_SKIP returns from SetUp and GoogleTest then leaves the test body out, so
                // no test sees the null FServer that this path leaves behind.
                GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
            }
            FSettings = *settings;
        } else {
            FSettings = SqliteSettings(testdb::SqliteFixturePath());
        }
        FServer = NewServer(FSettings);
    }

    bool IsPg() const { return GetParam() == Engine::PostgreSQL; }

    // Passes the statement to the provider that runs the client's text unless another is named.
    // Exceptions are not caught here: a query that should work and throws fails the test by
    // itself.
    TDataPacketPtr Run(const QString& sql, const TParams& params = {}, const QString& provider = QStringLiteral("DtsPNmRpans"))
    {
        return FServer->AS_GetRecords(provider, sql, params);
    }

    // Row counts and a sum over every table, plus what each engine knows of its tables; the SQLite
    // file's own bytes go in as well.
    std::string DatabaseState()
    {
        // Both catalogues list indexes and views besides tables, so a CREATE INDEX or CREATE VIEW
        // that got through would change the count as surely as a new table.
        const QString tables = IsPg() ? QStringLiteral("(SELECT COUNT(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace)")
                                      : QStringLiteral("(SELECT COUNT(*) FROM sqlite_master)");
        // Each figure is a scalar subquery, so the result is one row of seven columns and no count
        // is multiplied by a join. SUM(VAL_ACUM) is there for an UPDATE, which would leave all the
        // row counts as they were.
        const auto packet = Run(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM NM_ACUMU) AS A, (SELECT SUM(VAL_ACUM) FROM NM_ACUMU) AS B, (SELECT COUNT(*) FROM NM_CONTR) AS C, "
            "(SELECT COUNT(*) FROM NM_PROTO) AS D, (SELECT COUNT(*) FROM NM_TPROT) AS E, (SELECT COUNT(*) FROM BI_EMPLE) AS F, ")
            + tables + QStringLiteral(" AS G"));
        std::string state;
        // The bar keeps neighbouring figures apart: without it 1 and 23 would read the same as 12
        // and 3.
        for (const TColumnData& column : packet->Columns)
            state += Cell(column, 0) + "|";
        // The digest notices what the counts cannot, such as user_version or the journal mode,
        // both of which SQLite records in the file's header.
        if (!IsPg()) {
            QFile file(FSettings.Server);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            state += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
        }
        return state;
    }

    // Set in SetUp before the server is made from it; for SQLite its Server field is also the path
    // that DatabaseState hashes.
    TConnectionSettings FSettings;
    std::unique_ptr<IAppServer> FServer;
};

// Rows of the fixture, by NUM_ACUM (see the table at the top of fixture.sql).
const std::string R1 = "1|1001|1|2024-01-15 00:00:00|1500000";
// R2 and R3 agree in company, employee, concept and date, and the amount alone tells them apart,
// which is why the amount is part of the key.
const std::string R2 = "1|1001|1|2024-01-31 00:00:00|1500001";
const std::string R3 = "1|1001|1|2024-01-31 00:00:00|250000";
const std::string R4 = "1|1001|2|2024-01-01 00:00:00|80000";
const std::string R5 = "1|1001|4|2024-01-20 00:00:00|125000";
const std::string R8 = "1|1002|1|2024-01-10 00:00:00|910000";
const std::string R10 = "1|1003|1|2024-01-15 00:00:00|720000";
// The empty amount appears as "null", so the row is still counted and compared like the rest.
const std::string R11 = "1|1003|5|2024-01-20 00:00:00|null";
const std::string R14 = "1|1002|3|2024-01-31 00:00:00|-60000";
const std::string R15 = "1|1003|2|2024-01-05 00:00:00|45000.5";
// Employee 1001 exists in both companies. With the company in front, a join that forgot COD_EMPR
// would produce keys that fit neither set.
const std::string C1 = "2|1001|1|2024-01-31 00:00:00|2000000";
const std::string C2 = "2|1001|4|2024-01-31 00:00:00|166666.67";
const std::string C3 = "2|1001|1|2024-01-01 00:00:00|1999999";

// One call of DetailSql with the rows it must give. The label names the case in failure messages,
// and the days become midnights of January 2024.
struct DetailCase {
    const char* what;
    int prototype;
    int fromDay;  // days of January 2024
    int toDay;
    bool reportFilter;
    std::multiset<std::string> expected;
};

// Comparing whole multisets catches missing, extra and doubled rows alike. With prototype 99 all
// thirteen January rows appear; prototype 5 removes concept 4, that is R5 and C2, and leaves
// eleven; prototype 6 removes R4 and R15 in company 1 and touches nothing in company 2. Days 2 to
// 4 fall between rows of the 1st and the 5th, so that result is empty.
TEST_P(AppServerTest, DetailStatementReturnsExactlyTheExpectedRows)
{
    const DetailCase cases[] = {
        // Both ends included, 31 Jan 10:00 left out, inactive contracts and prototype 5's concept 4 left out.
        {"prototipo 5, enero", 5, 1, 31, false, {R1, R2, R3, R4, R8, R10, R11, R14, R15, C1, C3}},
        {"prototipo 5, enero, tipos del informe", 5, 1, 31, true, {R1, R2, R3, R4, R8, R10, R14, R15, C1, C3}},
        // Prototype 6 exists only in company 1 and leaves out its concept 2; concept 4 comes back.
        {"prototipo 6, enero", 6, 1, 31, false, {R1, R2, R3, R5, R8, R10, R11, R14, C1, C2, C3}},
        {"prototipo inexistente", 99, 1, 31, false, {R1, R2, R3, R4, R5, R8, R10, R11, R14, R15, C1, C2, C3}},
        {"solo el último día", 5, 31, 31, false, {R2, R3, R14, C1}},
        {"solo el primer día", 5, 1, 1, false, {R4, C3}},
        {"rango vacío", 5, 2, 4, false, {}},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto packet = Run(DetailSql + (c.reportFilter ? ReportTypeFilter : QString()),
                                DetailParams(c.prototype, EncodeDate(2024, 1, c.fromDay), EncodeDate(2024, 1, c.toDay)));
        // Checked for the empty range too: a result without rows must still describe its twenty
        // columns.
        EXPECT_EQ(packet->Columns.size(), 20u);
        EXPECT_EQ(DetailKeys(*packet), c.expected);
    }
}

// Takes the eleven-row result of prototype 5 and checks it first by column, then by chosen rows.
// The amounts serve as row keys because each one used here occurs once in the result.
TEST_P(AppServerTest, DetailRowsCarryTypesNamesAndValues)
{
    const auto packet = Run(DetailSql, DetailParams(5, EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)));
    // In the order of DetailSql's select list, since the loop pairs the two by index. Size is the
    // declared width of a text column and 0 for the other types.
    const struct {
        const char* name;
        TFieldType type;
        int size;
    } columns[] = {
        {"COD_EMPR", TFieldType::ftSmallint, 0}, {"TIP_DOCU", TFieldType::ftString, 1}, {"COD_EMPL", TFieldType::ftFloat, 0},
        {"NOM_EMPL", TFieldType::ftString, 40}, {"APE_EMPL", TFieldType::ftString, 40}, {"COD_INTE", TFieldType::ftString, 20},
        {"TIP_CONT", TFieldType::ftString, 1}, {"COD_AREA", TFieldType::ftInteger, 0}, {"COD_TNOM", TFieldType::ftSmallint, 0},
        {"SEX_EMPL", TFieldType::ftString, 1}, {"COD_NIV1", TFieldType::ftInteger, 0}, {"NOM_NIVE", TFieldType::ftString, 90},
        {"COD_CCOS", TFieldType::ftSmallint, 0}, {"FEC_ACUM", TFieldType::ftDateTime, 0}, {"FEC_FINA", TFieldType::ftDateTime, 0},
        {"COD_CONC", TFieldType::ftSmallint, 0}, {"NOM_CONC", TFieldType::ftString, 40}, {"TIP_CONC", TFieldType::ftString, 1},
        {"VAL_ACUM", TFieldType::ftFloat, 0}, {"CAN_ACUM", TFieldType::ftFloat, 0},
    };
    // Fatal on purpose: the loop below indexes both arrays with the same counter and would run
    // past the shorter one.
    ASSERT_EQ(packet->Columns.size(), std::size(columns));
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        const TColumnData& column = packet->Columns[i];
        SCOPED_TRACE(columns[i].name);
        // PostgreSQL folds unquoted names to lower case; SQLite keeps them as written.
        const QString expectedName = IsPg() ? QString::fromLatin1(columns[i].name).toLower() : QString::fromLatin1(columns[i].name);
        EXPECT_EQ(column.Name, expectedName);
        EXPECT_EQ(column.DataType, columns[i].type);
        EXPECT_EQ(column.Size, columns[i].size);
        // Each column holds a slot for every row, nulls included, so COD_INTE and CAN_ACUM are as
        // long as the rest.
        EXPECT_EQ(column.RowCount(), 11u);
    }

    // O'Brien's deduction: nulls, an apostrophe, an accent and the level-1 name.
    const std::size_t row = FindRow(*packet, "VAL_ACUM", "-60000");
    // The row is R14, in select-list order. Its four nulls are COD_INTE, COD_AREA, COD_CCOS and
    // CAN_ACUM: two of them are integer columns, where a lost null flag would read as a number.
    const std::vector<std::string> expected = {"1", "C", "1002", "Seán", "O'Brien", "null", "T", "null", "2", "M", "20", "Ventas",
                                               "null", "2024-01-31 00:00:00", "2024-01-31 00:00:00", "3", "Aporte salud", "C",
                                               "-60000", "null"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Cell(packet->Columns[i], row), expected[i]) << columns[i].name;

    // The level-1 node, never its level-2 namesake, and the fractional values.
    const std::size_t first = FindRow(*packet, "VAL_ACUM", "1500000");
    EXPECT_EQ(Cell(*packet, "NOM_NIVE", first), "Administración General");
    EXPECT_EQ(Cell(*packet, "APE_EMPL", first), "Muñoz Peña");
    const std::size_t fractional = FindRow(*packet, "VAL_ACUM", "45000.5");
    EXPECT_EQ(Cell(*packet, "CAN_ACUM", fractional), "2.5");
    EXPECT_EQ(Cell(*packet, "NOM_EMPL", fractional), "María José");
    // Concept 5 belongs to R11. The concept row exists, otherwise the inner join would have
    // dropped the accumulation; it is its name and kind that are null.
    const std::size_t nullConcept = FindRow(*packet, "COD_CONC", "5");
    EXPECT_EQ(Cell(*packet, "NOM_CONC", nullConcept), "null");
    EXPECT_EQ(Cell(*packet, "TIP_CONC", nullConcept), "null");
}

// Aggregates and CASE have no declared column type to go by, so both engines are held to the same
// types here. The filter leaves the single row C2, which makes each result easy to tell: one row,
// amount 166666.67, NUM_ACUM 2, and a CAN_ACUM that is null.
TEST_P(AppServerTest, ExpressionColumnsTakeTheirTypeFromTheValues)
{
    const auto packet = Run(QStringLiteral(
        "SELECT COUNT(*) AS N, SUM(VAL_ACUM) AS TOTAL, SUM(NUM_ACUM) AS SUMA, MAX(NOM_CONC) AS NOMBRE, SUM(CAN_ACUM) AS NADA "
        "FROM NM_ACUMU A JOIN NM_CONCE C ON C.COD_EMPR = A.COD_EMPR AND C.COD_CONC = A.COD_CONC "
        "WHERE A.COD_EMPR = 2 AND A.CAN_ACUM IS NULL"));
    ASSERT_EQ(packet->RowCount(), 1u);
    const auto& n = packet->Columns[0];
    EXPECT_EQ(n.Name, IsPg() ? QStringLiteral("n") : QStringLiteral("N"));
    EXPECT_EQ(n.DataType, TFieldType::ftLargeint);
    EXPECT_EQ(Cell(n, 0), "1");
    EXPECT_EQ(packet->Columns[1].DataType, TFieldType::ftFloat);
    EXPECT_EQ(Cell(packet->Columns[1], 0), "166666.67");
    // A sum over an integer column must stay an integer, while the sum of amounts beside it is
    // Float.
    EXPECT_EQ(packet->Columns[2].DataType, TFieldType::ftLargeint);
    EXPECT_EQ(Cell(packet->Columns[2], 0), "2");
    EXPECT_EQ(packet->Columns[3].DataType, TFieldType::ftString);
    EXPECT_EQ(Cell(packet->Columns[3], 0), "Provisión cesantías");
    EXPECT_EQ(packet->Columns[4].DataType, TFieldType::ftFloat); // a sum of nothing but nulls
    EXPECT_EQ(Cell(packet->Columns[4], 0), "null");

    // Integers first, then a real: the whole column becomes Float with the earlier values kept.
    const auto mixed = Run(QStringLiteral(
        "SELECT CASE WHEN NUM_ACUM = 3 THEN 2.5 ELSE NUM_ACUM END AS MIXTO FROM NM_ACUMU WHERE COD_EMPR = 2 ORDER BY NUM_ACUM"));
    ASSERT_EQ(mixed->RowCount(), 3u);
    EXPECT_EQ(mixed->Columns[0].DataType, TFieldType::ftFloat);
    // Rows 1 and 2 arrive as integers and row 3 as 2.5; the order by NUM_ACUM makes sure the real
    // comes last, after integer values have already been taken in.
    EXPECT_EQ(Cell(mixed->Columns[0], 0) + " " + Cell(mixed->Columns[0], 1) + " " + Cell(mixed->Columns[0], 2), "1 2 2.5");
}

// This provider answers from its company and prototype parameters alone. A DELETE is sent as the
// client's text because running it would either raise an error or return no row, and the checks
// want exactly one row. The provider's name is also given in lower case here and in mixed case
// below.
TEST_P(AppServerTest, PrototypeProviderRunsItsOwnStatement)
{
    auto params = [](int company, int prototype) {
        TParams p;
        p.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(company);
        p.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(prototype);
        return p;
    };
    // The client's text is ignored, whatever it says.
    const auto found = Run(QStringLiteral("DELETE FROM NM_TPROT"), params(2, 5), QStringLiteral("dtspnmtprot"));
    ASSERT_EQ(found->RowCount(), 1u);
    ASSERT_EQ(found->Columns.size(), 2u);
    EXPECT_EQ(Cell(*found, "COD_PROT", 0), "5");
    EXPECT_EQ(Cell(*found, "NOM_PROT", 0), "Provisiones de planta");

    // An empty statement is fine for this provider, while DtsPNmRpans refuses a blank one. The
    // prototype found has no name, and that must come back as null, not as a missing row.
    const auto withoutName = Run(QString(), params(1, 6), QStringLiteral("DtsPNmTprot"));
    ASSERT_EQ(withoutName->RowCount(), 1u);
    EXPECT_EQ(Cell(*withoutName, "NOM_PROT", 0), "null");

    const auto unknown = Run(QString(), params(1, 77), QStringLiteral("DtsPNmTprot"));
    EXPECT_EQ(unknown->RowCount(), 0u);
    // An unknown prototype is no error: the caller gets zero rows but can still rely on both
    // columns.
    EXPECT_EQ(unknown->Columns.size(), 2u);
    // Company 2 has no prototype 6.
    EXPECT_EQ(Run(QString(), params(2, 6), QStringLiteral("DtsPNmTprot"))->RowCount(), 0u);
}

// Covers what the server matches by name, and what it reports when a name or a table is not there.
// Each message must carry the offending name, so that the user can tell what to look for.
TEST_P(AppServerTest, ProvidersAndParametersAreCheckedByName)
{
    for (const char* provider : {"DtsPNmRpans", "dtspagrnmrpans", "DTSPTEMPORAL"}) {
        TParams params;
        // The parameter is named in lower case and the statement uses upper case, so matching has
        // to ignore case. The apostrophe in the value would end a quoted literal if the value were
        // pasted into the SQL text.
        params.CreateParam(TFieldType::ftString, QStringLiteral("pdt_nombre")).SetAsString(QStringLiteral("O'Brien"));
        const auto packet = Run(QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE APE_EMPL = :PDT_NOMBRE"), params,
                                QString::fromLatin1(provider));
        ASSERT_EQ(packet->RowCount(), 1u) << provider;
        EXPECT_EQ(Cell(packet->Columns[0], 0), "1002");
    }

    const QString unknown = ErrorOf(*FServer, QStringLiteral("DtsPNoExiste"), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(unknown.contains(QStringLiteral("DtsPNoExiste"))) << unknown.toStdString();
    EXPECT_TRUE(unknown.contains(QStringLiteral("proveedor"))) << unknown.toStdString();

    // Two of DetailSql's three parameters are given. The missing end date must be reported by
    // name, not quietly treated as null, which would merely yield no rows.
    TParams incomplete;
    incomplete.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(5);
    incomplete.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(EncodeDate(2024, 1, 1));
    const QString missing = ErrorOf(*FServer, QStringLiteral("DtsPNmRpans"), DetailSql, incomplete);
    EXPECT_TRUE(missing.contains(QStringLiteral("PDT_FEC_FINA"))) << missing.toStdString();

    const QString syntax = ErrorOf(*FServer, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT COD_EMPL FROM NO_EXISTE"));
    EXPECT_TRUE(syntax.contains(QStringLiteral("NO_EXISTE"), Qt::CaseInsensitive)) << syntax.toStdString();
    // A statement of blanks has nothing to run and must be refused with a message of its own.
    EXPECT_TRUE(ErrorOf(*FServer, QStringLiteral("DtsPNmRpans"), QStringLiteral("  ")).contains(QStringLiteral("sentencia")));
    // The server stays usable after failures.
    EXPECT_EQ(Run(QStringLiteral("SELECT COUNT(*) FROM NM_TPROT"))->RowCount(), 1u);
}

// The counterpart of the test on refused writes: a check on statements that went by the first word
// or by any semicolon would turn these reads away. Comments may stand before or after, one closing
// semicolon is allowed, and a semicolon or a DELETE inside a literal is just text.
TEST_P(AppServerTest, ReadsWithCommentsAndSemicolonsAreAccepted)
{
    // All cases give one cell. Those that compare or match NOM_PROT expect 2 of the 3 prototypes,
    // because a comparison with the null name is not true. The flag is false for the parenthesised
    // SELECT, which SQLite's grammar does not take as a statement.
    const struct {
        const char* sql;
        const char* expected;
        bool sqliteToo;
    } cases[] = {
        {"-- comentario\nSELECT COUNT(*) FROM NM_TPROT", "3", true},
        {"/* informe */ SELECT COUNT(*) FROM NM_TPROT;", "3", true},
        {"SELECT COUNT(*) FROM NM_TPROT; -- fin", "3", true},
        {"(SELECT COUNT(*) FROM NM_TPROT)", "3", false},
        {"WITH T AS (SELECT * FROM NM_TPROT) SELECT COUNT(*) FROM T", "3", true},
        {"VALUES (3)", "3", true},
        {"SELECT COUNT(*) FROM NM_TPROT WHERE NOM_PROT <> 'x; DELETE FROM NM_TPROT'", "2", true},
        {"SELECT COUNT(*) FROM NM_TPROT WHERE ZX_UPPER(NOM_PROT) LIKE 'PROVISIONES%'", "2", true},
    };
    for (const auto& c : cases) {
        if (!IsPg() && !c.sqliteToo)
            continue;
        const auto packet = Run(QString::fromUtf8(c.sql));
        ASSERT_EQ(packet->RowCount(), 1u) << c.sql;
        EXPECT_EQ(Cell(packet->Columns[0], 0), c.expected) << c.sql;
    }
    if (IsPg()) {
        EXPECT_EQ(Run(QStringLiteral("TABLE NM_TPROT"))->RowCount(), 3u);
    } else {
        const auto version = Run(QStringLiteral("PRAGMA user_version"));
        ASSERT_EQ(version->RowCount(), 1u);
        EXPECT_EQ(Cell(version->Columns[0], 0), "0");
        EXPECT_EQ(Run(QStringLiteral("PRAGMA table_info(NM_TPROT)"))->RowCount(), 3u);
    }
}

// Takes a picture of the database, sends each statement, and wants both the refusal and an
// unchanged picture every time. Comparing after each case, not once at the end, ties a change to
// the statement that made it.
TEST_P(AppServerTest, WritesAndSecondStatementsAreRefusedAndChangeNothing)
{
    // Used by the ATTACH case. SQLite can create a file that it attaches, and that would not show
    // in the main database's figures, so the path is checked separately at the end.
    const QString attached = testdb::TempPath(QStringLiteral("adjunta.db"));
    const struct {
        QString sql;
        bool sqliteSaysReadOnly; // false where SQLite has no such statement and fails on syntax
    } cases[] = {
        {QStringLiteral("SELECT 1; DELETE FROM NM_ACUMU"), true},
        {QStringLiteral("SELECT 1 /* ; */; DROP TABLE NM_PROTO"), true},
        {QStringLiteral("INSERT INTO NM_TPROT (COD_EMPR, COD_PROT, NOM_PROT) VALUES (9, 9, 'x')"), true},
        {QStringLiteral("UPDATE NM_ACUMU SET VAL_ACUM = 0"), true},
        {QStringLiteral("DELETE FROM NM_ACUMU"), true},
        {QStringLiteral("/* SELECT */ DELETE FROM NM_PROTO"), true},
        {QStringLiteral("CREATE TABLE ZZ_NUEVA (A INTEGER)"), true},
        {QStringLiteral("CREATE TEMP TABLE ZZ_TEMPORAL (A INTEGER)"), true},
        {QStringLiteral("CREATE INDEX IX_ZZ ON NM_TPROT (NOM_PROT)"), true},
        {QStringLiteral("DROP TABLE NM_PROTO"), true},
        {QStringLiteral("ATTACH DATABASE '%1' AS OTRA").arg(attached), true},
        {QStringLiteral("PRAGMA user_version = 7"), true},
        {QStringLiteral("PRAGMA journal_mode = WAL"), true},
        {QStringLiteral("ANALYZE"), true},
        {QStringLiteral("BEGIN"), true},
        {QStringLiteral("COMMIT"), true},
        {QStringLiteral("BEGIN; DELETE FROM NM_ACUMU; COMMIT"), true},
        {QStringLiteral("COPY NM_TPROT TO STDOUT"), false},
        {QStringLiteral("SET default_transaction_read_only = off"), false},
        // These begin like reads; PostgreSQL's read-only transaction stops them.
        {QStringLiteral("WITH X AS (DELETE FROM NM_ACUMU RETURNING *) SELECT COUNT(*) FROM X"), false},
        {QStringLiteral("SELECT * INTO ZZ_COPIA FROM NM_TPROT"), false},
        // The criteria's own function is a read like any other: it opens no way to write.
        {QStringLiteral("UPDATE NM_TPROT SET NOM_PROT = ZX_UPPER(NOM_PROT)"), true},
        {QStringLiteral("SELECT ZX_UPPER(NOM_PROT) FROM NM_TPROT; DELETE FROM NM_TPROT"), true},
        {QStringLiteral("CREATE INDEX IX_ZZ_MAYUSCULAS ON NM_TPROT (ZX_UPPER(NOM_PROT))"), true},
        {QStringLiteral("CREATE VIEW ZZ_VISTA AS SELECT ZX_UPPER(NOM_PROT) AS N FROM NM_TPROT"), true},
        {QStringLiteral("WITH X AS (UPDATE NM_TPROT SET NOM_PROT = ZX_UPPER(NOM_PROT) RETURNING *) SELECT COUNT(*) FROM X"), false},
        {QStringLiteral("SELECT ZX_UPPER(NOM_PROT) AS N INTO ZZ_COPIA FROM NM_TPROT"), false},
    };
    const std::string before = DatabaseState();
    for (const auto& c : cases) {
        const QString message = ErrorOf(*FServer, QStringLiteral("DtsPNmRpans"), c.sql);
        // On PostgreSQL all cases must give the read-only message. On SQLite the flagged ones
        // must; for the rest an error of any wording is enough, as ErrorOf already demands one.
        if (IsPg() || c.sqliteSaysReadOnly) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("Solo se permiten consultas de lectura")))
                << c.sql.toStdString() << " -> " << message.toStdString();
        }
        // DatabaseState queries through the same server, so this also shows that it still answers
        // after a refusal, for instance after BEGIN or COMMIT.
        EXPECT_EQ(DatabaseState(), before) << c.sql.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(attached));
    // A fresh server sees the same data: nothing was left pending in a transaction.
    FServer = NewServer(FSettings);
    // Changes held in an open transaction would be visible to the old connection alone; the new
    // one sees what was really stored.
    EXPECT_EQ(DatabaseState(), before);
}

// The grouped provider hands its rows over in the order of their columns, the same on both
// engines: NULL first, numbers by value, texts by their bytes ("Z" before "a" before "É").
TEST_P(AppServerTest, GroupedRowsComeInTheOrderOfTheirColumns)
{
    // The rows are given out of order and no statement here has an ORDER BY, so the order seen
    // must come from the provider. Two nulls and two 'a' rows leave the decision to Y: -7 goes
    // before 1 and -1 before 3. The cast in the first SELECT gives X its text type.
    const QString rows = QStringLiteral(
        "SELECT CAST('b' AS VARCHAR(5)) AS X, 2 AS Y UNION ALL SELECT NULL, 1 UNION ALL SELECT 'a', 3 UNION ALL "
        "SELECT 'É', 0 UNION ALL SELECT 'Z', 5 UNION ALL SELECT 'a', -1 UNION ALL SELECT NULL, -7");
    const auto packet = Run(QStringLiteral("SELECT X, Y FROM (%1) T").arg(rows), {}, QStringLiteral("DtsPAgrNmRpans"));
    ASSERT_EQ(packet->RowCount(), 7u);
    std::vector<std::string> seen;
    for (std::size_t row = 0; row < packet->RowCount(); ++row)
        seen.push_back(Cell(packet->Columns[0], row) + "|" + Cell(packet->Columns[1], row));
    EXPECT_EQ(seen, (std::vector<std::string>{"null|-7", "null|1", "Z|5", "a|-1", "a|3", "b|2", "É|0"}));
    // The report's grouped statement over a month: every row after the one before it.
    TParams params;
    // A prototype of 0 makes the statement's condition :PSM_COD_PROT = 0 true, so the parameter is
    // used without filtering any row.
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(0);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(EncodeDate(2024, 1, 1));
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_FINA")).SetAsDateTime(EncodeDate(2024, 1, 31));
    const QString grouped = QStringLiteral(
        "SELECT A.COD_EMPR, A.COD_EMPL, A.FEC_FINA, A.COD_CONC, SUM(A.VAL_ACUM) AS VAL_ACUM FROM NM_ACUMU A "
        "WHERE A.COD_EMPR = :PSM_COD_EMPR AND A.FEC_FINA >= :PDT_FEC_INIC AND A.FEC_FINA <= :PDT_FEC_FINA "
        "AND :PSM_COD_PROT = 0 GROUP BY A.COD_EMPR, A.COD_EMPL, A.FEC_FINA, A.COD_CONC");
    const auto report = Run(grouped, params, QStringLiteral("DtsPAgrNmRpans"));
    // Without enough rows the loop below would compare little or nothing and still pass.
    ASSERT_GT(report->RowCount(), 3u);
    for (std::size_t row = 1; row < report->RowCount(); ++row) {
        // The company is left out because the WHERE clause fixes it to 1. Dates compare as their
        // floating-point values, which rise with time.
        const auto key = [&](std::size_t r) {
            return std::tuple(report->Columns[1].FloatAt(r), report->Columns[2].FloatAt(r), report->Columns[3].IntAt(r));
        };
        // Strictly less, not less or equal: GROUP BY gives each combination once, so two equal
        // keys would mean that a group had been split.
        EXPECT_LT(key(row - 1), key(row)) << row;
    }
}

// Sums are exact decimal sums of the values as written, the same on both engines: binary addition
// would leave noise in the last digits or overflow on the way.
TEST_P(AppServerTest, SumsAreExactDecimalSumsOfTheStoredValues)
{
    // Builds a SUM over literal values without needing a table. The values stay text until they
    // reach the SQL, so the digits are those written here. UNION ALL is essential: plain UNION
    // would merge the ten 0.1 rows into one. The constants 7 and 45 give the error message an
    // employee and a concept to name.
    auto sumOf = [](const std::vector<const char*>& values) {
        QStringList rows;
        for (const char* v : values)
            rows << QStringLiteral("SELECT CAST(%1 AS DOUBLE PRECISION) AS V").arg(QLatin1String(v));
        return QStringLiteral("SELECT 7 AS COD_EMPL, 45 AS COD_CONC, SUM(V) AS VAL_ACUM FROM (%1) T").arg(rows.join(QStringLiteral(" UNION ALL ")));
    };
    struct Case {
        std::vector<const char*> values;
        double expected;
    };
    // In the first case the exact steps are -32763.63, 442030.68, 1154.93 and -7061.91. In the
    // third, 315072.92000000004 and 0.07999999996 make exactly 315073, and less 12.5 that is
    // 315060.5. The fourth reaches 99999999999999990, which is 9999999999999999000 hundredths,
    // above the largest signed 64-bit integer. In the last, the first two values together pass
    // what a double can hold, though the full sum does not.
    const std::vector<Case> cases{
        {{"-658144.36", "625380.73", "474794.31", "-440875.75", "-8216.84"}, -7061.91}, // binary: -7061.910000000007
        {{"0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1"}, 1.0},   // binary: 0.9999999999999999
        {{"315072.92000000004", "0.07999999996", "-12.5"}, 315060.5},                    // noisy stored doubles
        {std::vector<const char*>(100, "999999999999999.9"), 99999999999999990.0},     // beyond 64-bit hundredths
        {{"1e308", "1e308", "-1e308"}, 1e308},                                           // binary overflows on the way
    };
    for (const Case& c : cases) {
        const auto packet = Run(sumOf(c.values), {}, QStringLiteral("DtsPTemporal"));
        ASSERT_EQ(packet->RowCount(), 1u);
        // Found by name because the column is not the first one and PostgreSQL returns it in lower
        // case.
        const int column = packet->IndexOf(QStringLiteral("VAL_ACUM"));
        ASSERT_GE(column, 0);
        EXPECT_EQ(packet->Columns[column].DataType, TFieldType::ftFloat);
        // Plain equality on the double, with no tolerance and without Cell, whose fifteen digits
        // would show 0.9999999999999999 as 1 and let the second case pass.
        EXPECT_EQ(packet->Columns[column].FloatAt(0), c.expected) << c.values.front();
    }
    // A sum no double holds is refused with its row named, never read as an infinity.
    const QString error = ErrorOf(*FServer, QStringLiteral("DtsPTemporal"), sumOf({"1.5e308", "1.5e308"}));
    // Twice 1.5e308 is 3e308, beyond the largest double of about 1.8e308. The message must name
    // the column, employee 7 and concept 45, which come from the constants in sumOf.
    EXPECT_TRUE(error.startsWith(QStringLiteral("La suma de VAL_ACUM del empleado 7 en el concepto 45 pasa del mayor número"))) << error.toStdString();
    // Sums of integers stay integers.
    const auto integers = Run(QStringLiteral("SELECT SUM(NUM_ACUM) AS S FROM NM_ACUMU WHERE COD_EMPR = 2"));
    // The decimal summing must not turn an integer total into Float.
    EXPECT_EQ(integers->Columns[0].DataType, TFieldType::ftLargeint);
}

// Runs every TEST_P above on both engines; the plain TEST and TEST_F cases that follow are not
// affected.
INSTANTIATE_TEST_SUITE_P(Backends, AppServerTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), EngineName);

// --- SQLite only ---------------------------------------------------------------------------------

// A text that is no UTF-8, holds a NUL or was stored as a blob is read with U+FFFD for what cannot
// be read, and the packet says so once per column, naming the field, the first employee and the rows.
TEST(SQLiteAppServer, TextsThatAreNoUtf8AreRepairedAndTold)
{
    const QString file = testdb::TempPath(QStringLiteral("textos-malos.db"));
    // Starts from no file, even if an earlier run left one at this path.
    QFile::remove(file);
    // CAST(X'...' AS TEXT) stores the bytes unchanged and marks them as text, which is how broken
    // UTF-8 gets into a text column. Row 4 has no cast: SQLite does not convert a blob on its way
    // into a VARCHAR column, so it stays a blob although its bytes are good.
    testdb::CreateSqliteFile(file, "CREATE TABLE T (COD_EMPL INTEGER, NOM_EMPL VARCHAR(30), APE_EMPL VARCHAR(30));"
                                   "INSERT INTO T VALUES (1, 'Ana', 'Gómez');"
                                   "INSERT INTO T VALUES (2, CAST(X'4A75616EC3' AS TEXT), 'Ruiz');"       // cut in a sequence
                                   "INSERT INTO T VALUES (3, CAST(X'4D61FF7261' AS TEXT), CAST(X'416200' AS TEXT));" // 0xFF; a NUL
                                   "INSERT INTO T VALUES (4, X'4C7563C3AD61', 'Paz');");                   // a blob, valid bytes
    const auto server = NewServer(SqliteSettings(file));
    const auto packet = server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM T ORDER BY COD_EMPL"), {});
    ASSERT_EQ(packet->RowCount(), 4u);
    // EF BF BD is U+FFFD in UTF-8. Each byte that cannot be read is replaced on its own and the
    // text after it is kept, so the third name still ends in "ra". The blob reads in full.
    const std::vector<std::string> names{"Ana", "Juan\xEF\xBF\xBD", "Ma\xEF\xBF\xBDra", "Lucía"};
    for (std::size_t row = 0; row < names.size(); ++row)
        EXPECT_EQ(Cell(*packet, "NOM_EMPL", row), names[row]) << row;
    EXPECT_EQ(Cell(*packet, "APE_EMPL", 2), "Ab\xEF\xBF\xBD");
    // One notice per affected column, not one per row: the three rows of NOM_EMPL share theirs.
    ASSERT_EQ(packet->Notices.size(), 2u);
    // The three rows are employees 2, 3 and 4. Employee 4's text is shown whole but counts all the
    // same, because it was stored as a blob, and that is what the remark in brackets is about.
    EXPECT_EQ(packet->Notices[0], QStringLiteral("Aviso: el texto guardado en NOM_EMPL no es texto UTF-8 válido (alguno está guardado como "
                                                 "valor binario) "
                                                 "en 3 filas (la primera, la del empleado 2); se muestra con «\uFFFD» en lugar de lo que no se "
                                                 "puede leer. Corrija el dato en la base de datos."));
    // With a single row the wording changes to the singular, and the remark on binary values is
    // absent since this column holds no blob.
    EXPECT_EQ(packet->Notices[1], QStringLiteral("Aviso: el texto guardado en APE_EMPL no es texto UTF-8 válido en una fila (es la del "
                                                 "empleado 3); se muestra con «\uFFFD» en lugar de lo que no se puede leer. Corrija el "
                                                 "dato en la base de datos."));
}

// SQLite's ordinary open creates a missing file, and a mistyped path would then look like an empty
// database. The last check makes sure that the attempt left nothing behind.
TEST(SQLiteAppServer, MissingFileIsAnErrorAndIsNotCreated)
{
    const QString path = testdb::TempPath(QStringLiteral("no-existe.db"));
    auto server = NewServer(SqliteSettings(path));
    const QString message = ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(message.contains(QStringLiteral("No existe"))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SQLiteAppServer, FileThatIsNotADatabaseIsAnError)
{
    const QString path = testdb::TempPath(QStringLiteral("texto.db"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // About ten thousand bytes, well over the 100-byte header of an SQLite file, so the refusal is
    // about the content and not about a file that is too short.
    file.write(QByteArray("Esto es un informe de texto, no una base de datos.\n").repeated(200));
    // Closed before the server opens the path, so that the whole text is on disk by then.
    file.close();
    auto server = NewServer(SqliteSettings(path));
    const QString message = ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(message.contains(QStringLiteral("no es una base de datos SQLite"))) << message.toStdString();
}

// The protocol is examined when the server is created, not at its first query, so the try block
// surrounds CreateAppServer. NewServer is not used for that call, hence the explicit registration.
TEST(SQLiteAppServer, UnknownProtocolIsRefused)
{
    TConnectionSettings settings = SqliteSettings(testdb::SqliteFixturePath());
    settings.Protocol = QStringLiteral("XYZ");
    RegisterZNmRpansServer();
    try {
        CreateAppServer(ServerName, settings);
        FAIL() << "no error for an unknown protocol";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("XYZ"))) << e.what();
    }
    settings.Protocol.clear(); // empty means SQLite
    // The path is still the fixture's, so a successful count shows that the cleared protocol led
    // to the SQLite backend.
    EXPECT_EQ(NewServer(settings)->AS_GetRecords(QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT COUNT(*) FROM NM_TPROT"), {})
                  ->RowCount(), 1u);
}

// SQLite lets each cell have a type of its own. Where the declaration says enough (TIMESTAMP,
// DATE, BIGINT, CHARACTER VARYING) it decides the column's type; for the BLOB column and for
// expressions the values do.
TEST(SQLiteAppServer, ValuesDecideTheTypeOfUndeclaredColumns)
{
    const QString path = testdb::TempPath(QStringLiteral("tipos.db"));
    testdb::CreateSqliteFile(path,
        "CREATE TABLE T (N INTEGER, V BLOB, F TIMESTAMP, D DATE, G BIGINT, S CHARACTER VARYING(12));"
        "INSERT INTO T VALUES (1, NULL, '2024-02-29 23:59:59', '2024-02-29', 9000000000, 'uno');"
        "INSERT INTO T VALUES (2, 7, NULL, NULL, NULL, NULL);"
        "INSERT INTO T VALUES (3, 'siete', '2024-01-31', '2024-01-31 10:00', -1, 'tres');");
    auto server = NewServer(SqliteSettings(path));
    const auto packet = server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT * FROM T ORDER BY N"), {});
    ASSERT_EQ(packet->RowCount(), 3u);
    // A null, an integer, then text: the untyped column ends as text, the integer kept as text.
    EXPECT_EQ(packet->Columns[1].DataType, TFieldType::ftString);
    EXPECT_EQ(Cell(packet->Columns[1], 0) + "," + Cell(packet->Columns[1], 1) + "," + Cell(packet->Columns[1], 2), "null,7,siete");
    EXPECT_EQ(packet->Columns[2].DataType, TFieldType::ftDateTime);
    // A date without a time is read as midnight, and the null between the two dates stays null.
    EXPECT_EQ(Cell(packet->Columns[2], 0) + "," + Cell(packet->Columns[2], 1) + "," + Cell(packet->Columns[2], 2),
              "2024-02-29 23:59:59,null,2024-01-31 00:00:00");
    EXPECT_EQ(packet->Columns[3].DataType, TFieldType::ftDateTime);
    // A DATE column keeps a time if one is stored, and the missing seconds become 00.
    EXPECT_EQ(Cell(packet->Columns[3], 2), "2024-01-31 10:00:00");
    EXPECT_EQ(packet->Columns[4].DataType, TFieldType::ftLargeint);
    // The value does not fit in 32 bits, so reading it through an int would show here.
    EXPECT_EQ(Cell(packet->Columns[4], 0), "9000000000");
    EXPECT_EQ(packet->Columns[5].DataType, TFieldType::ftString);
    // The width is taken from the number in brackets, also with the two-word type name.
    EXPECT_EQ(packet->Columns[5].Size, 12);

    const auto empty = server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT NULL AS X, N FROM T"), {});
    // With nothing but nulls there is no value to decide the type, and the column becomes Float,
    // as the all-null sum does in the expression test.
    EXPECT_EQ(empty->Columns[0].DataType, TFieldType::ftFloat);
    EXPECT_EQ(empty->Columns[0].RowCount(), 3u);
    EXPECT_TRUE(empty->Columns[0].IsNull(2));
}

TEST(SQLiteAppServer, TextThatIsNoDateTimeNamesTheColumn)
{
    const QString path = testdb::TempPath(QStringLiteral("fechas.db"));
    // The first row is a proper date, so the error must come from reading the second and not from
    // the column's declaration.
    testdb::CreateSqliteFile(path, "CREATE TABLE T (FEC_PAGO TIMESTAMP); INSERT INTO T VALUES ('2024-01-31 00:00:00'), ('mañana');");
    auto server = NewServer(SqliteSettings(path));
    const QString message = ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT FEC_PAGO FROM T"));
    EXPECT_TRUE(message.contains(QStringLiteral("FEC_PAGO"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("mañana"))) << message.toStdString();
}

// The closing words of the refusals below, on both engines. The messages are compared whole, so a
// change of wording in the server has to be made here as well.
const QString kFixIt = QStringLiteral(". Corrija el dato en la base de datos...");

// SQLite accepts a value of another kind in a typed column when it cannot convert it. Such a value
// must stop the query instead of reading as 0, and the message must say which column and which
// employee to correct.
TEST(SQLiteAppServer, StoredValuesNotOfTheirColumnsKindAreRefusedNamingColumnAndEmployee)
{
    const QString path = testdb::TempPath(QStringLiteral("valores.db"));
    // Row 1 is sound: a numeric text in a REAL column becomes a number when stored, an integer
    // there reads as a real, a null stays null. Each later row holds one value of another kind.
    testdb::CreateSqliteFile(path,
        "CREATE TABLE T (N INTEGER PRIMARY KEY, COD_EMPL DOUBLE PRECISION, VAL_ACUM DOUBLE PRECISION, CAN_ACUM INTEGER, "
        "FEC_FINA TIMESTAMP, NOM TEXT);"
        "INSERT INTO T VALUES (1, 10000001, '123.5', 7, '2024-01-31 00:00:00', 'ok'), (2, 10000002, 7, NULL, NULL, 12),"
        "(3, 10000070, '1.234,5', 1, '2024-01-31 00:00:00', 'a'), (4, 10000071, 'abc', 1, '2024-01-31 00:00:00', 'a'),"
        "(5, 10000072, X'00', 1, '2024-01-31 00:00:00', 'a'), (6, 10000073, 1e999, 1, '2024-01-31 00:00:00', 'a'),"
        "(7, 10000074, 1, 1.5, '2024-01-31 00:00:00', 'a'), (8, 10000075, 1, 'dos', '2024-01-31 00:00:00', 'a'),"
        "(9, 10000076, 1, 1, 45000, 'a'), (10, 10000077, 1, 1, 'mañana', 'a'), (11, 'sin código', 'x', 1, NULL, 'a');");
    auto server = NewServer(SqliteSettings(path));
    // Rows 1 and 2 are part of every query and come first, so the unsound row is met after good
    // values have already been read. Asking for row 1 gives IN (1, 2, 1), which is still two rows.
    const QString select = QStringLiteral("SELECT COD_EMPL, VAL_ACUM, CAN_ACUM, FEC_FINA, NOM FROM T WHERE N IN (1, 2, %1) ORDER BY N");
    const auto sound = server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), select.arg(1), {});
    ASSERT_EQ(sound->RowCount(), 2u);
    EXPECT_EQ(Cell(*sound, "VAL_ACUM", 0), "123.5");
    EXPECT_EQ(Cell(*sound, "VAL_ACUM", 1), "7");
    EXPECT_EQ(Cell(*sound, "CAN_ACUM", 1), "null");
    EXPECT_EQ(Cell(*sound, "FEC_FINA", 1), "null");
    // The integer 12 was stored in a TEXT column, where SQLite turns it into text, so this is no
    // mismatch.
    EXPECT_EQ(Cell(*sound, "NOM", 1), "12");

    // Some of these are less plain than 'abc'. In row 6 the literal 1e999 overflows to infinity
    // when stored; in row 7 the 1.5 stays real because an INTEGER column cannot hold it without
    // loss; in row 9 a bare 45000 is not taken for a day number. In row 11 the employee code
    // itself is unreadable, so the message cannot name an employee, and it speaks of COD_EMPL,
    // which comes before the equally wrong VAL_ACUM.
    const struct {
        int row;
        const char* message;
    } cases[] = {
        {3, "El valor guardado en VAL_ACUM para el empleado 10000070 no es un número: «1.234,5»"},
        {4, "El valor guardado en VAL_ACUM para el empleado 10000071 no es un número: «abc»"},
        {5, "El valor guardado en VAL_ACUM para el empleado 10000072 no es un número: «X'00'»"},
        {6, "El valor guardado en VAL_ACUM para el empleado 10000073 no es un número: «Inf»"},
        {7, "El valor guardado en CAN_ACUM para el empleado 10000074 no es un número entero: «1.5»"},
        {8, "El valor guardado en CAN_ACUM para el empleado 10000075 no es un número entero: «dos»"},
        {9, "El valor guardado en FEC_FINA para el empleado 10000076 no es una fecha: «45000»"},
        {10, "El valor guardado en FEC_FINA para el empleado 10000077 no es una fecha: «mañana»"},
        {11, "El valor guardado en COD_EMPL no es un número: «sin código»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(ErrorOf(*server, QStringLiteral("DtsPNmRpans"), select.arg(c.row)), QString::fromUtf8(c.message) + kFixIt);
    }
    // Without the employee in the result the message names the column alone.
    EXPECT_EQ(ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT VAL_ACUM FROM T WHERE N = 4")),
              QStringLiteral("El valor guardado en VAL_ACUM no es un número: «abc»") + kFixIt);
}

// A lock must end in an error that says so, and the same server must read normally once the lock
// is gone.
TEST(SQLiteAppServer, LockedDatabaseReportsTheWait)
{
    const QString path = testdb::TempPath(QStringLiteral("bloqueada.db"));
    testdb::CreateSqliteFile(path, "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1);");
    // Another process holds the file for writing; the ctest run sets a short busy timeout.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    // An exclusive transaction keeps other connections from reading as well as writing, so even
    // the plain SELECT below has to wait and then give up.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto server = NewServer(SqliteSettings(path));
    const QString message = ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT A FROM T"));
    EXPECT_TRUE(message.contains(QStringLiteral("bloqueada"))) << message.toStdString();
    // Released before the last query, which goes through the server that has just failed: the
    // failure must not stick to it.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT A FROM T"), {})->RowCount(), 1u);
}

// --- PostgreSQL only -----------------------------------------------------------------------------

class PostgreSQLAppServer : public ::testing::Test {
protected:
    // Unlike AppServerTest, no server is created here, because several tests alter the settings
    // first. Skipping leaves the test body out, so the empty settings are never used.
    void SetUp() override
    {
        const auto settings = testdb::PostgresSettings();
        if (!settings) {
            GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
        }
        FSettings = *settings;
    }
    TConnectionSettings FSettings;
};

// Each column probes one PostgreSQL type: numeric and float4 become Float, text has no width,
// varchar(12) keeps its 12, and the system type name counts as text of 63. In :P::int4 the server
// has to tell the parameter's single colon from the double colon of a cast; 41 + 1 gives 42.
TEST_F(PostgreSQLAppServer, TypesFollowTheServerOids)
{
    auto server = NewServer(FSettings);
    // AT TIME ZONE with the session's own zone makes a timestamptz that reads 10:00 again in that
    // zone, so the expected value holds wherever the test server is set up.
    const auto packet = server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral(
        "SELECT TRUE AS B, 1.25::numeric AS NUM, 'abc'::text AS T, 'x'::varchar(12) AS V, DATE '2024-02-29' AS D, "
        "(TIMESTAMP '2024-01-31 10:00:00' AT TIME ZONE current_setting('TimeZone')) AS TZ, 7::int8 AS G, "
        "1.5::float4 AS R, current_user::name AS U, :P::int4 + 1 AS P"), [] {
            TParams p;
            p.CreateParam(TFieldType::ftInteger, QStringLiteral("P")).SetAsInteger(41);
            return p;
        }());
    ASSERT_EQ(packet->RowCount(), 1u);
    const struct {
        const char* name;
        TFieldType type;
        int size;
        const char* value;
    } expected[] = {
        {"b", TFieldType::ftBoolean, 0, "1"}, {"num", TFieldType::ftFloat, 0, "1.25"}, {"t", TFieldType::ftString, 0, "abc"},
        {"v", TFieldType::ftString, 12, "x"}, {"d", TFieldType::ftDateTime, 0, "2024-02-29 00:00:00"},
        {"tz", TFieldType::ftDateTime, 0, "2024-01-31 10:00:00"}, {"g", TFieldType::ftLargeint, 0, "7"},
        {"r", TFieldType::ftFloat, 0, "1.5"}, {"u", TFieldType::ftString, 63, "zentix_test"}, {"p", TFieldType::ftInteger, 0, "42"},
    };
    ASSERT_EQ(packet->Columns.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(packet->Columns[i].Name.toStdString(), expected[i].name);
        EXPECT_EQ(packet->Columns[i].DataType, expected[i].type) << expected[i].name;
        EXPECT_EQ(packet->Columns[i].Size, expected[i].size) << expected[i].name;
        EXPECT_EQ(Cell(packet->Columns[i], 0), expected[i].value) << expected[i].name;
    }
}

// PostgreSQL can store NaN and infinities in numeric, floating-point and date columns. They must
// be refused like text in a number column, and the kind of the column decides whether the message
// says number or date.
TEST_F(PostgreSQLAppServer, NotANumberAndInfinitiesAreRefusedNamingColumnAndEmployee)
{
    auto server = NewServer(FSettings);
    const QString select = QStringLiteral(
        "SELECT 10000070::float8 AS COD_EMPL, %1 AS VAL_ACUM, TIMESTAMP '2024-01-31 00:00:00' AS FEC_FINA");
    // The same statement with an ordinary value comes first, which shows that the refusals below
    // are due to the value alone.
    const auto sound = server->AS_GetRecords(QStringLiteral("DtsPTemporal"), select.arg(QStringLiteral("1.25::numeric")), {});
    EXPECT_EQ(Cell(*sound, "VAL_ACUM", 0), "1.25");
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"'NaN'::numeric", "El valor guardado en VAL_ACUM para el empleado 10000070 no es un número: «NaN»"},
        {"'NaN'::float8", "El valor guardado en VAL_ACUM para el empleado 10000070 no es un número: «NaN»"},
        {"'Infinity'::float8", "El valor guardado en VAL_ACUM para el empleado 10000070 no es un número: «Infinity»"},
        {"'-Infinity'::float4", "El valor guardado en VAL_ACUM para el empleado 10000070 no es un número: «-Infinity»"},
        {"'infinity'::timestamp", "El valor guardado en VAL_ACUM para el empleado 10000070 no es una fecha: «infinity»"},
        {"'-infinity'::date", "El valor guardado en VAL_ACUM para el empleado 10000070 no es una fecha: «-infinity»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ErrorOf(*server, QStringLiteral("DtsPTemporal"), select.arg(QLatin1String(c.value))),
                  QString::fromUtf8(c.message) + kFixIt);
    }
}

TEST_F(PostgreSQLAppServer, ATextWithANulIsRefusedRatherThanCutThere)
{
    auto server = NewServer(FSettings);
    TParams params;
    // Parameters sent as C strings end at the first NUL. Cut there, this value would become
    // O'Brien and find employee 1002, a wrong answer without any error.
    params.CreateParam(TFieldType::ftString, QStringLiteral("APE")).SetAsString(QStringLiteral("O'Brien") + QChar(0) + "x");
    const QString error = ErrorOf(*server, QStringLiteral("DtsPTemporal"),
                                  QStringLiteral("SELECT COD_EMPL FROM BI_EMPLE WHERE APE_EMPL = :APE"), params);
    EXPECT_TRUE(error.contains(QStringLiteral("carácter nulo"))) << error.toStdString();
}

// The message has to help the user, by naming the account and the password as the cause, without
// printing either the password that was tried or the real one.
TEST_F(PostgreSQLAppServer, WrongPasswordIsRefusedWithoutShowingIt)
{
    TConnectionSettings settings = FSettings;
    settings.Password = QStringLiteral("Clave-Equivocada-9137");
    auto server = NewServer(settings);
    const QString message = ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(message.contains(QStringLiteral("contraseña"))) << message.toStdString();
    EXPECT_TRUE(message.contains(settings.User)) << message.toStdString();
    EXPECT_FALSE(message.contains(settings.Password)) << message.toStdString();
    EXPECT_FALSE(message.contains(testdb::PostgresPassword()));
}

TEST_F(PostgreSQLAppServer, ServerThatIsNotRunningIsReported)
{
    TConnectionSettings settings = FSettings;
    // A local port where no server is expected to listen, so the connection is refused at once
    // instead of waiting for a timeout.
    settings.Server = QStringLiteral("127.0.0.1:1");
    auto server = NewServer(settings);
    const QString message = ErrorOf(*server, QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(message.contains(QStringLiteral("no responde"))) << message.toStdString();
    EXPECT_FALSE(message.contains(settings.Password));
}

// Losing the connection between two queries must not reach the caller: the next AS_GetRecords has
// to connect again within the same call. The backend's process number tells one session from
// another.
TEST_F(PostgreSQLAppServer, ReconnectsAfterTheConnectionIsLost)
{
    auto server = NewServer(FSettings);
    const QString pidSql = QStringLiteral("SELECT pg_backend_pid() AS PID");
    const std::string pid = Cell(server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), pidSql, {})->Columns[0], 0);

    // Another session ends this one, as a server restart or a network cut would.
    TParams params;
    params.CreateParam(TFieldType::ftInteger, QStringLiteral("PID")).SetAsInteger(std::stoi(pid));
    // A second server has a connection of its own, so the session being ended is not the one that
    // gives the order.
    auto other = NewServer(FSettings);
    const auto killed = other->AS_GetRecords(QStringLiteral("DtsPNmRpans"), QStringLiteral("SELECT pg_terminate_backend(:PID)"), params);
    // pg_terminate_backend returns a boolean, which Cell prints as "1" when the signal was sent.
    // Without that the rest would prove nothing.
    ASSERT_EQ(Cell(killed->Columns[0], 0), "1");

    const auto after = server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), pidSql, {});
    ASSERT_EQ(after->RowCount(), 1u);
    // A different process number shows that the answer came from a new session and not from the
    // old one having survived.
    EXPECT_NE(Cell(after->Columns[0], 0), pid);
}

} // namespace

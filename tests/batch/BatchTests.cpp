// zentix-host --batch run as a scheduler runs it: a separate process without a display, judged by
// its exit status, its standard error and the spreadsheet it leaves, read back by an independent
// reader.
#include "GroupedJanuary.h"
#include "ReportFields.h"
#include "ProgramRun.h"
#include "TestDatabases.h"
#include "TypedNumbers.h"
#include "CsvReader.h"
#include "XlsxReader.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <pty.h>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using testfixture::ExpectedRow;
using testfixture::kGroupedJanuary;

using Result = ProgramResult;

// Google Test builds a new object of this fixture for each test, so a test starts with an empty
// folder and a fresh environment and cannot see what another left behind. The members are public
// because free functions such as RunWrittenCases and ExpectCompanyTwoOnly take the fixture by
// reference and call Run and Path on it.
class Batch : public ::testing::Test {
public:
    // The folder has to exist first, since the opener, its mark and the two settings levels are
    // paths inside it. A failed ASSERT here ends SetUp, and Google Test then skips the body of the
    // test.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Just a name at this point. The file appears if the opener script runs, and its existence
        // is what TearDown looks at.
        FOpened = FDir.filePath(QStringLiteral("opened"));
        // An opener that leaves a mark: a batch run must write the file, never hand it to one.
        FOpener = FDir.filePath(QStringLiteral("opener.sh"));
        // The script's one command puts the mark's path between single quotes, so blanks in the
        // temporary path do no harm; a single quote in that path would end the string early.
        QFile opener(FOpener);
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\ntouch '" + FOpened.toUtf8() + "'\n");
        // Closing flushes the buffered script to disk and drops the write handle. Linux refuses to
        // execute a file that is still open for writing, so the opener could not run, and leave
        // its mark, while this handle was open.
        opener.close();
        // A newly created file has no execute bit, and without one the script could not be started
        // by its path. The TearDown check would then pass whatever the program did.
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Starting from the real environment keeps PATH and the like, which the runs of readelf
        // and gzip need in order to be found by plain name.
        Env = QProcessEnvironment::systemEnvironment();
        // A value inherited from whoever runs the tests would change results: a ZENTIX_COMPANY of
        // 2 in the shell, for instance, would turn nine expected rows into three. Tests that want
        // one of these variables insert it into Env themselves.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZENTIX_PASSWORD", "ZENTIX_EXPORT_DIR", "ZENTIX_PROTOCOL",
                                 "ZENTIX_SERVER", "ZENTIX_ALIAS", "ZENTIX_USER", "ZENTIX_COMPANY", "ZENTIX_PG_SSLMODE"})
            Env.remove(QLatin1String(name));
        Env.insert(QStringLiteral("ZENTIX_OPEN_COMMAND"), FOpener);
        // Settings folders of the test's own, empty unless a test writes there.
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("xdg-user")));
        // Two folders joined by a colon, the first having precedence. That lets a test put the
        // same key in both and see which one wins.
        Env.insert(QStringLiteral("XDG_CONFIG_DIRS"), Path(QStringLiteral("xdg-system")) + ':' + Path(QStringLiteral("xdg-other")));
    }

    // Runs after the test body, also when the body stopped at a failed ASSERT or was skipped.
    // InstalledTree does not override it, so runs of the installed program are held to the same
    // rule.
    void TearDown() override { EXPECT_FALSE(QFileInfo::exists(FOpened)) << "a batch run opened the spreadsheet"; }

    // The name must be relative: QTemporaryDir gives back an empty string for an absolute one. Run
    // starts programs in this same folder, so "r.xlsx" on a command line and Path("r.xlsx") in a
    // check are one file.
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // Writes the settings file zentix/zentix-host.conf of a folder of the test's.
    QString WriteSettings(const QString& folder, const QByteArray& lines)
    {
        // The path is returned because several messages of the program quote it, and the tests
        // compare that text. The folder may have more than one level, as with "casa/.config",
        // since mkpath makes the missing parents.
        const QString path = Path(folder + QStringLiteral("/zentix/zentix-host.conf"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Truncation makes a second call for the same folder replace the earlier settings instead
        // of adding to them. The precedence tests rely on this when they rewrite a file between
        // two runs. The contents reach the disk when the local QFile is destroyed, before the
        // caller can start a program.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
        return path;
    }

    // Starts the program in the test's own folder and hands back its status and both streams. The
    // function in inChild runs in the child before the program starts, which is where tests change
    // descriptors, signals or limits without touching the test process.
    Result Run(const QStringList& arguments, const QString& program = QStringLiteral(HOST_PATH),
               const std::function<void()>& inChild = {}, const QString& password = {})
    {
        // A copy, so that the password of one run does not stay in Env for the next.
        QProcessEnvironment env = Env;
        // The test is for null, not for empty. QString() leaves the variable unset, as the SQLite
        // runs need, while an empty but non-null string would set it to nothing.
        if (!password.isNull())
            env.insert(QStringLiteral("ZENTIX_PASSWORD"), password);
        return RunProgram(program, arguments, FDir.path(), env, inChild);
    }

    // The environment of the runs: this process's, without a display, a password or an export folder.
    QProcessEnvironment Env;
    // Deletes the folder and its contents when the fixture object is destroyed, which is after
    // TearDown has looked for the mark. Tests therefore need no cleaning up of their own.
    QTemporaryDir FDir;
    QString FOpener;
    QString FOpened;
};

// Leaves --batch out on purpose of reuse: the window tests pass these same arguments alone, and
// the batch tests put the switch in front. The fixture database is shared between tests, so a test
// that needs other data makes its own file.
QStringList SqliteConnection()
{
    return {QStringLiteral("--server"), testdb::SqliteFixturePath()};
}

// The range that kGroupedJanuary describes. Using other dates with ExpectRows would compare the
// file with the wrong set of rows.
QStringList January()
{
    return {QStringLiteral("--from"), QStringLiteral("01/01/2024"), QStringLiteral("--to"), QStringLiteral("31/01/2024")};
}

// The arguments of a run: `base` without the options `given` sets (an option goes once on a command
// line), then `given`.
QStringList Replacing(const QStringList& base, const QStringList& given)
{
    // Walks the base in steps of one option at a time, copying those that are not replaced. With
    // base "--batch --server db --from 01/01/2024" and given "--from X", the result is "--batch
    // --server db --from X".
    QStringList kept;
    for (qsizetype i = 0; i < base.size(); ++i) {
        // An option takes its value along, width 2, when the next item does not begin with two
        // hyphens; otherwise it stands alone, width 1. "--batch" before "--server" has width 1,
        // "--server" before a path has width 2. A base value beginning with "--" would be taken
        // for an option.
        const qsizetype width = i + 1 < base.size() && !base[i + 1].startsWith(QLatin1String("--")) ? 2 : 1;
        if (!given.contains(base[i]))
            kept << base.mid(i, width);
        // The loop's own increment adds the remaining one. The step is made for dropped options as
        // well, so the value of a replaced option goes with it and is not left stray on the
        // command line.
        i += width - 1;
    }
    // The given options come last, and those the base did not have, such as --types, are simply
    // added. An option given with an empty value replaces the base's one too, which is how the
    // empty type list is tested.
    return kept + given;
}

// The first line of the log of a run that reached the report: when, the program and its version,
// then what the run is about.
const QString kRunHeader = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d · zentix-host [^·\\n]+ · base [^\\n]+\\n");

// Standard error without the log's first line and its progress lines, which come before any
// failure of the export: the messages.
QString Messages(const QString& err)
{
    // Without the multiline option the caret matches at the start of the text alone, so a header
    // printed later would stay and make the comparison fail. A run refused before it reached the
    // report has no header and loses nothing here.
    static const QRegularExpression header(QStringLiteral("^") + kRunHeader);
    // Here the caret has to match at the start of each line, because a run may print several
    // progress lines. A line such as "Escritas 9 filas" does not match and stays among the
    // messages.
    static const QRegularExpression progress(QStringLiteral("^(Copiando|Exportando): \\d+% .*\\n"),
                                             QRegularExpression::MultilineOption);
    QString text = err;
    return text.remove(header).remove(progress);
}

// A number as the log writes it ("5.034.001,50"), read back.
double SpanishNumber(QString text)
{
    // The order matters: thousands dots go first, then the comma becomes the decimal point.
    // "5.034.001,50" turns into "5034001,50" and then "5034001.50", read as 5034001.5. The other
    // way round the new decimal point would be removed with the rest and give 503400150.
    return text.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

// What a successful run prints: the last line of each phase's progress on standard error and the
// rows and totals written, the file it wrote on standard output. The totals are returned.
std::pair<double, double> ExpectWritten(const Result& run, const QString& file, std::size_t rows)
{
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The pattern is anchored at both ends, so one unexpected line on standard error, a library's
    // warning for instance, fails the check. It allows a single progress line, which fits the
    // small fixture; the large database has its own test. The row count fills both places marked
    // %1, so the last progress line must show the count complete.
    const QString progress = "^" + kRunHeader + QStringLiteral("Exportando: 100% \\(%1 de %1 filas, \\d+ filas/s\\)\\n"
                                            "Escritas %1 filas? · Valor (-?[\\d.]+,\\d\\d) · Cantidad (-?[\\d.]+(,\\d+)?)\\.\\n$").arg(rows);
    const QRegularExpressionMatch match = QRegularExpression(progress).match(run.err);
    EXPECT_TRUE(match.hasMatch()) << run.err.toStdString();
    // Compared whole rather than searched: standard output must hold this line and nothing else.
    // The path is the absolute one even when the command line gave a relative name.
    EXPECT_EQ(run.out, QStringLiteral("Archivo generado: %1 (%2 %3).\n")
                           .arg(file).arg(rows).arg(rows == 1 ? QStringLiteral("fila") : QStringLiteral("filas")));
    // Without a match the captures are empty and read as 0, so a caller that compares the totals
    // fails there as well. Callers interested in the row count alone ignore the pair.
    return {SpanishNumber(match.captured(1)), SpanishNumber(match.captured(2))};
}

// The file holds exactly the expected grouped rows, each with its employee, concept, payment date,
// level name and quantity.
void ExpectRows(const QString& file, const std::function<bool(const ExpectedRow&)>& keep)
{
    // The reader gives the workbook as JSON: sheets, their rows, and cells with a type under "t"
    // and a value under "v". The checks below use the column's position, so a new or moved column
    // in the report means changing these indexes.
    const QJsonObject book = testxlsx::Read(file);
    const QJsonArray rows = book[QStringLiteral("sheets")].toArray()[0].toObject()[QStringLiteral("rows")].toArray();
    // ASSERT macros return from this helper, not from the calling test, and for that it has to
    // return void. After a failure here the caller goes on with its next statement.
    ASSERT_GE(rows.size(), 1);
    const QJsonArray header = rows[0].toArray();
    // The count together with the first and last titles pins the layout before cells are picked by
    // index: 1 is the employee, 11 the level, 14 the concept, 16 the payment date, 19 the value
    // and 20 the quantity.
    ASSERT_EQ(header.size(), 21);
    EXPECT_EQ(header[0].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Tipo Identificación"));
    EXPECT_EQ(header[20].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Cantidad"));

    // Rows are found by their value, column 19, because the check does not depend on their order
    // in the file. That needs values that are unique among the expected rows; two file rows with
    // the same value would collapse into one entry.
    std::map<double, QJsonArray> byValue;
    for (int r = 1; r < rows.size(); ++r)
        byValue[rows[r].toArray()[19].toObject()[QStringLiteral("v")].toDouble()] = rows[r].toArray();
    std::vector<double> expected, found;
    for (const ExpectedRow& e : kGroupedJanuary)
        if (keep(e))
            expected.push_back(e.value);
    for (const auto& [value, row] : byValue)
        found.push_back(value);
    // Sorting the expected list is enough, since walking a std::map already yields the found
    // values in ascending order.
    std::sort(expected.begin(), expected.end());
    // Catches the collapse described above: ten data rows of which two share a value leave nine
    // entries in the map, and the counts differ.
    EXPECT_EQ(rows.size() - 1, qsizetype(found.size())) << "every row has its own value";
    // Fatal because the loop below looks rows up with the map's index operator, which would insert
    // an empty row for a missing value and bury the real difference under a series of cell
    // failures.
    ASSERT_EQ(found, expected);
    for (const ExpectedRow& e : kGroupedJanuary) {
        if (!keep(e))
            continue;
        const QJsonArray row = byValue[e.value];
        auto cell = [&](int i) { return row[i].toObject(); };
        EXPECT_EQ(cell(1)[QStringLiteral("v")].toDouble(), e.empl) << e.value;
        EXPECT_EQ(cell(14)[QStringLiteral("v")].toDouble(), e.conc) << e.value;
        // The type is checked beside the text, so a date stored as a plain string fails even when
        // it looks the same.
        EXPECT_EQ(cell(16)[QStringLiteral("t")].toString(), QStringLiteral("date")) << e.value;
        EXPECT_EQ(cell(16)[QStringLiteral("v")].toString(), QString::fromLatin1(e.pay)) << e.value;
        EXPECT_EQ(cell(11)[QStringLiteral("v")].toString(), QString::fromLatin1(e.level)) << e.value;
        // An absent quantity must give an empty cell. A 0 in its place would leave the totals
        // unchanged, since RunWrittenCases adds nothing for it, so this is where the difference
        // shows.
        if (e.nullQuantity)
            EXPECT_EQ(cell(20)[QStringLiteral("t")].toString(), QStringLiteral("empty")) << e.value;
        else
            EXPECT_DOUBLE_EQ(cell(20)[QStringLiteral("v")].toDouble(), e.quantity) << e.value;
    }
}

// One choice of the report with the rows it must leave. The arguments are added to a January run,
// and the predicate is applied to kGroupedJanuary to get the expected rows, their count and their
// totals.
struct WrittenCase {
    const char* name;
    QStringList arguments;
    std::function<bool(const ExpectedRow&)> keep;
};

// The report's choices, each through the screen's own control, against the fixture's January.
std::vector<WrittenCase> WrittenCases()
{
    // The filters overlap in useful ways. Lower-case letters select the same types as capitals;
    // blanks around the operator are dropped while the one inside the name is kept; repeated
    // conditions must hold together, which narrows concept 1 and the "O'B" surnames down to the
    // single row of 910000. The last case reaches that same row through a field title typed
    // without its accent or capitals and an operator in Spanish.
    return {
        {"all types", {}, [](const ExpectedRow&) { return true; }},
        {"one type", {"--types", "X"}, [](const ExpectedRow& e) { return e.value == 910000; }},
        {"two types, lower case", {"--types", "nv"},
         [](const ExpectedRow& e) { return e.value == 1500000 || e.value == 1750001; }},
        {"prototype", {"--prototype", "5"}, [](const ExpectedRow& e) { return e.conc != 4; }},
        {"condition", {"--where", "COD_CONC = 1"}, [](const ExpectedRow& e) { return e.conc == 1; }},
        {"value with a quote", {"--where", "APE_EMPL = O'Brien"}, [](const ExpectedRow& e) { return e.empl == 1002; }},
        {"value with a blank", {"--where", "NOM_EMPL  =  María José"}, [](const ExpectedRow& e) { return e.empl == 1003; }},
        {"two conditions", {"--where", "COD_CONC = 1", "--where", "APE_EMPL begins O'B"},
         [](const ExpectedRow& e) { return e.value == 910000; }},
        {"labels and the dialog's operators", {"--where", "cod. concepto = 1", "--where", "Apellidos EMPIEZA POR O'B"},
         [](const ExpectedRow& e) { return e.value == 910000; }},
    };
}

// Shared by the tests of both engines, so the two databases are held to identical expectations.
// The connection is the only part of the command line that differs.
void RunWrittenCases(Batch& t, const QStringList& connection, const QString& password)
{
    int n = 0;
    for (const WrittenCase& c : WrittenCases()) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so a file left by the previous case cannot pass for the result
        // of this one.
        const QString name = QStringLiteral("report-%1.xlsx").arg(++n);
        const Result run = t.Run(QStringList{QStringLiteral("--batch")} + connection + January() + c.arguments
                                 + QStringList{QStringLiteral("--out"), name}, QStringLiteral(HOST_PATH), {}, password);
        std::size_t rows = 0;
        double value = 0, quantity = 0;
        for (const ExpectedRow& e : kGroupedJanuary)
            if (c.keep(e)) {
                // Adds up the kept rows independently of the program, counting an absent quantity
                // as 0. With no filter the nine January rows give 5034001.5 and 86.5, logged as
                // "5.034.001,50" and "86,5".
                ++rows;
                value += e.value;
                quantity += e.nullQuantity ? 0 : e.quantity;
            }
        // The log's last line adds up to the rows the file must hold.
        const auto [loggedValue, loggedQuantity] = ExpectWritten(run, t.Path(name), rows);
        EXPECT_EQ(loggedValue, value);
        EXPECT_EQ(loggedQuantity, quantity);
        ExpectRows(t.Path(name), c.keep);
        // The guard is needed because a string contains the empty string by definition: for
        // SQLite, which has no password, the check would fail on every run.
        if (!password.isEmpty()) {
            EXPECT_FALSE(run.err.contains(password)) << "the password never shows";
        }
    }
}

TEST_F(Batch, WritesTheChosenRowsOnSqlite)
{
    RunWrittenCases(*this, SqliteConnection(), QString());
}

TEST_F(Batch, AMonthAndASpanishConditionChooseTheRowsOnSqlite)
{
    // --month stands in for the two dates, so January() is left out; the usage test shows that
    // giving both is an error. The condition uses the field's title, a Spanish operator and
    // capitals with an accent, and must still find "Sueldo básico".
    const Result run = Run(QStringList{"--batch"} + SqliteConnection()
                           + QStringList{"--month", "01/2024", "--where", "Nombre del Concepto contiene BÁSICO", "--out", "enero.xlsx"});
    const auto keep = [](const ExpectedRow& e) { return e.conc == 1; }; // only concept 1 is "Sueldo básico"
    std::size_t rows = 0;
    for (const ExpectedRow& e : kGroupedJanuary)
        rows += keep(e) ? 1 : 0;
    ExpectWritten(run, Path("enero.xlsx"), rows);
    ExpectRows(Path("enero.xlsx"), keep);

    // Standard error is compared without going through Messages, so the check also proves that an
    // invalid month is refused before the log's header is printed.
    const Result bad = Run(QStringList{"--batch"} + SqliteConnection() + QStringList{"--month", "1/2024x", "--out", "enero.xlsx"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "--month: \"1/2024x\" no es un mes válido. Escriba el mes como mm/aaaa, por ejemplo 01/2024, o "
                       "anterior para el mes pasado.\n");
}

TEST_F(Batch, WritesTheChosenRowsOnPostgreSQL)
{
    // Empty when no test server is set up. GTEST_SKIP returns from the test and reports it as
    // skipped, which keeps the suite usable on a machine without PostgreSQL and still visible as
    // not run.
    const auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "no PostgreSQL test server";
    // The password is passed separately and travels in the environment, not among the arguments.
    RunWrittenCases(*this, {"--protocol", "POSTGRESQL", "--server", settings->Server, "--alias", settings->Alias,
                            "--user", settings->User}, settings->Password);
}

TEST_F(Batch, RefusalsAndConnectionFailuresOnPostgreSQL)
{
    const auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "no PostgreSQL test server";
    // All three runs name the same output, and none may create it, so one check of r.xlsx at the
    // end covers them together.
    const QStringList connection = {"--batch", "--protocol", "POSTGRESQL", "--server", settings->Server, "--alias",
                                    settings->Alias, "--user", settings->User, "--out", "r.xlsx"};
    const Result empty = Run(connection + QStringList{"--from", "01/03/2090", "--to", "31/03/2090"},
                             QStringLiteral(HOST_PATH), {}, settings->Password);
    // Status 3 means that the query worked and chose nothing. A scheduler can tell it from status
    // 1, a failure, and from the 4 expected below.
    EXPECT_EQ(empty.status, 3);
    EXPECT_EQ(Messages(empty.err), "No ha seleccionado ningún registro para procesar...\n");

    // A company without contracts is told apart from an empty period here too.
    const Result noContracts = Run(connection + January() + QStringList{"--company", "9"}, QStringLiteral(HOST_PATH), {}, settings->Password);
    EXPECT_EQ(noContracts.status, 4);
    EXPECT_TRUE(Messages(noContracts.err).startsWith("La empresa 9 no tiene contratos en la base de datos")) << noContracts.err.toStdString();

    // A distinctive text, so that finding it in standard error could mean nothing but a leak of
    // the password given.
    const QString wrong = QStringLiteral("clave-equivocada-7731");
    const Result refused = Run(connection + January(), QStringLiteral(HOST_PATH), {}, wrong);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Messages(refused.err).startsWith(QStringLiteral("El servidor PostgreSQL \"%1\" rechazó el usuario o la contraseña")
                                           .arg(settings->Server))) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(wrong)) << "the password never shows";
    EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));
}

TEST_F(Batch, RefusalsAndFailuresPrintTheSystemsMessageAndWriteNothing)
{
    // Absolute, because the message repeats the path as given and the test must know it exactly.
    const QString missingDb = Path(QStringLiteral("no-existe.db"));
    // prefixOnly is for messages that go on with text not fixed here, such as the whole list of
    // fields or the loader's reason. The status defaults to 1, so the cases that choose no rows
    // are the ones that spell out a 3.
    struct Case { QStringList arguments; QString message; bool prefixOnly = false; int status = 1; };
    // Each entry replaces part of a January run that would succeed, so the refusal comes from that
    // entry. A start of 01/02/2024 meets the end of 31/01/2024 that stays in the base, which makes
    // the range run backwards. The condition with an apostrophe and semicolons is taken whole as a
    // surname to look for; nobody has it, hence status 3.
    const Case cases[] = {
        {{"--from", "32/01/2024"}, "--from: \"32/01/2024\" no es una fecha válida. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024."},
        {{"--to", "1/13/2024"}, "--to: \"1/13/2024\" no es una fecha válida. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024."},
        {{"--from", "01/02/2024"}, "Se encontró una inconsistencia en el rango de fecha:\nLa Fecha Inicial no puede ser mayor a la Fecha Final"},
        {{"--types", ""}, "Debe seleccionar por lo menos un tipo de nómina..."},
        // A range past the screen's own month: filled in an order whose exits see no false range.
        {{"--from", "01/03/2090", "--to", "31/03/2090"}, "No ha seleccionado ningún registro para procesar...", false, 3},
        {{"--where", "APE_EMPL = O'Brien'; DROP TABLE NM_ACUMU; --"}, "No ha seleccionado ningún registro para procesar...", false, 3},
        {{"--where", "FOO = 1"}, "La condición \"FOO = 1\" no empieza por un campo de la consulta. Escriba el nombre o el título de uno de estos: TIP_DOCU (Tipo Identificación), ", true},
        {{"--where", "COD_CONC ~ 1"}, "En la condición \"COD_CONC ~ 1\" no hay un operador válido después del campo COD_CONC (Cód. Concepto). Use uno de estos: =, <>, <, <=, >, >=, \"empieza por\" o begins, \"contiene\" o contains."},
        {{"--where", "COD_CONC = uno"}, "El valor \"uno\" no es válido para el campo \"Cód. Concepto\"..."},
        {{"--prototype", "5x"}, "--prototype: \"5x\" no es un código de prototipo válido; escriba un número entero."},
        {{"--server", missingDb}, QStringLiteral("No existe el archivo de base de datos SQLite \"%1\".").arg(missingDb)},
        {{"--out", "no-hay/r.xlsx"}, "No existe la carpeta de exportación: " + Path(QStringLiteral("no-hay"))},
        {{"--plugin", "no-hay.so"}, "No se pudo cargar el módulo del reporte (no-hay.so): ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Replacing is needed since an option may be given once: adding a second --from to the
        // base would end in a usage error and not in the message under test.
        const Result run = Run(Replacing(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "r.xlsx"}, c.arguments));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, QString()) << "standard output is for the written file only";
        if (c.prefixOnly)
            EXPECT_TRUE(Messages(run.err).startsWith(c.message)) << run.err.toStdString();
        else
            EXPECT_EQ(Messages(run.err), c.message + "\n");
        EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));
    }
    // The failed runs left nothing behind, not even a temporary file.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"opener.sh"});
}

// The sheet's rows under its header, a line each with its cells' values.
std::string SheetRows(const QString& file)
{
    // Starts at row 1 to leave out the titles. Values are turned into text through QVariant, so
    // numbers, texts and dates can share one line; the cell's type is not kept, which is enough
    // for comparing two files of the same layout.
    const QJsonArray rows = testxlsx::Read(file)[QStringLiteral("sheets")].toArray()[0].toObject()[QStringLiteral("rows")].toArray();
    QString text;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        for (const QJsonValue cell : rows[r].toArray())
            text += cell.toObject()[QStringLiteral("v")].toVariant().toString() + QLatin1Char('|');
        text += QLatin1Char('\n');
    }
    return text.toStdString();
}

QString FieldLabel(const char* name)
{
    // Gives a null string for a name that is not in the list. A wrong name in the test data would
    // then show as a message with an empty title.
    for (const TFieldSpec& field : ReportFields::kDetail)
        if (field.Name == QLatin1String(name))
            return field.DisplayLabel;
    return {};
}

// The criteria builder's typed numbers, end to end: a value as the screen writes it chooses the
// rows its plain form chooses; a refused one is a refusal of the report.
TEST_F(Batch, ConditionNumbersAsTheScreenWritesThemOnSqlite)
{
    using testfixture::TypedOutcome;
    // Goes up once per typed number, so the typed and the plain file of one case share a number
    // and do not meet those of another case.
    int n = 0;
    for (const testfixture::TypedNumber& c : testfixture::kTypedNumbers) {
        auto run = [&](const char* value, const QString& file) {
            // The three texts are substituted in one call, and QString then does not scan the
            // inserted ones again. A typed value containing something like "%1" would stay as it
            // is.
            const QString condition = QStringLiteral("%1 %2 %3").arg(QLatin1String(c.field), QLatin1String(c.op), QString::fromUtf8(value));
            return Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--where", condition, "--out", file});
        };
        // The square brackets make leading and trailing blanks visible in a failure, where the
        // typed text is what matters.
        SCOPED_TRACE(std::string(c.field) + " " + c.op + " [" + c.typed + "]");
        const QString typedFile = QStringLiteral("typed-%1.xlsx").arg(++n);
        const Result typed = run(c.typed, typedFile);
        // A refused value has no plain form to compare with, so the case ends here: the message,
        // the status and the absence of a file are the whole check. Invalid builds the common
        // message from the field's title, while other refusals bring their own text.
        if (c.outcome != TypedOutcome::Read) {
            const QString message = c.outcome == TypedOutcome::Invalid
                                        ? QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\"...")
                                              .arg(QString::fromUtf8(c.typed), FieldLabel(c.field))
                                        : QString::fromUtf8(c.message);
            EXPECT_EQ(typed.status, 1);
            EXPECT_EQ(Messages(typed.err), message + "\n");
            EXPECT_FALSE(QFileInfo::exists(Path(typedFile)));
            continue;
        }
        const QString plainFile = QStringLiteral("plain-%1.xlsx").arg(n);
        const Result plain = run(c.plain, plainFile);
        EXPECT_EQ(typed.status, 0) << typed.err.toStdString();
        EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
        // The files are read when both runs succeeded; otherwise one of them may not exist. The
        // EXPECTs above have recorded the failure by then, and the loop goes on with the next
        // number.
        if (typed.status == 0 && plain.status == 0) {
            EXPECT_EQ(SheetRows(Path(typedFile)), SheetRows(Path(plainFile)));
        }
    }
}

TEST_F(Batch, UsageErrorsExitWithTwoAndTheShortUsage)
{
    // The message is the beginning of what is expected. The check adds the empty line and the
    // start of the usage text after it.
    struct Case { QStringList arguments; QString message; };
    // Several pairs look alike but fail for different reasons: a condition of blanks and one
    // without a value share a message, while a --out without its value and a missing --out do not.
    // The last options show the reverse rule too: --out and --csv-format are refused when --batch
    // is not there.
    const Case cases[] = {
        {{"--batch"}, "Falta --out: el archivo .xlsx o .csv a escribir."},
        {{"--batch", "--out", "r.txt"}, "El archivo de --out debe terminar en .xlsx o .csv: r.txt"},
        {{"--batch", "--out", "r.xlsx", "--types", "NZ"}, "Tipo de nómina desconocido en --types: \"Z\". Use letras de NVDACXEP."},
        {{"--batch", "--out", "r.xlsx", "--where", "COD_CONC ="},
         "La condición \"COD_CONC =\" debe tener la forma \"CAMPO OPERADOR VALOR\" (por ejemplo \"COD_CONC = 1\" o \"Nombre del Concepto contiene básico\")."},
        {{"--batch", "--out", "r.xlsx", "--where", "   "},
         "La condición \"   \" debe tener la forma \"CAMPO OPERADOR VALOR\" (por ejemplo \"COD_CONC = 1\" o \"Nombre del Concepto contiene básico\")."},
        {{"--batch", "--out", "r.xlsx", "--month", "01/2024", "--from", "01/01/2024"},
         "--month ya fija las dos fechas: no se usa con --from ni --to."},
        {{"--batch", "--out", "r.xlsx", "--fromm", "x"}, "Opción desconocida: --fromm"},
        {{"--batch", "--out", "r.xlsx", "--protocol", "mysql"}, "--protocol: \"mysql\" no es un protocolo válido; use SQLITE o POSTGRESQL."},
        {{"--batch", "--out", "r.xlsx", "--sslmode", "tls"},
         "--sslmode: \"tls\" no es un modo válido; use disable, allow, prefer, require, verify-ca o verify-full."},
        {{"--batch", "--out", "r.xlsx", "--month", "01/2024", "--month", "02/2024"},
         "La opción --month se dio 2 veces; dé una sola (solo --where se puede repetir)."},
        {{"--batch", "--out"}, "Falta el valor de la opción --out."},
        {{"--out", "r.xlsx"}, "La opción --out solo se usa con --batch."},
        {{"--batch", "--out", "r.csv", "--csv-format", "punto y coma"},
         "La forma de --csv-format \"punto y coma\" no es válida; use rfc4180 o excel."},
        {{"--csv-format", "excel"}, "La opción --csv-format solo se usa con --batch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The working database comes first, so the usage error is not confused with a missing
        // connection.
        const Result run = Run(SqliteConnection() + c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith(c.message + "\n\nUso: zentix-host --batch ")) << run.err.toStdString();
        // Eight lines or more would mean that the complete help was printed, pushing the actual
        // message out of sight in a scheduler's mail.
        EXPECT_LT(run.err.count('\n'), 8) << "a short usage, not the whole help";
    }
    EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));

    // With no --batch the program opens its window. SetUp removed DISPLAY and WAYLAND_DISPLAY, so
    // it must stop with status 1 and the message about the screen.
    const Result window = Run(SqliteConnection());
    EXPECT_EQ(window.status, 1) << "the window still needs a display";
    EXPECT_TRUE(window.err.startsWith("No hay una pantalla disponible")) << window.err.toStdString();
}

// The host's settings files where the XDG folders put them, as a scheduler's environment gives
// them: each level overrides the next, seen by the company whose rows the file holds (company 2
// has 3 rows in January, company 1 nine).
TEST_F(Batch, TheSettingsFilesOfTheXdgFoldersAreReadAndEachLevelOverridesTheNext)
{
    // There is no --server here, so the run can work only if the database path is taken from a
    // settings file.
    const QStringList run = QStringList{"--batch"} + January() + QStringList{"--out", "r.xlsx"};
    WriteSettings("xdg-system", "server=" + testdb::SqliteFixturePath().toUtf8() + "\ncompany=2\n");
    // A folder after the first of XDG_CONFIG_DIRS gives only what the first leaves out.
    WriteSettings("xdg-other", "company=3\n");
    // Three rows mean company 2: the first folder's value won over the company=3 of the second,
    // and its server was read as well.
    ExpectWritten(Run(run), Path("r.xlsx"), 3);
    // Also tries the file's syntax: a comment line and blanks around the equals sign have to be
    // accepted. The server still comes from the system level, because this file does not name one.
    WriteSettings("xdg-user", "# mi empresa\ncompany = 1\n");
    ExpectWritten(Run(run), Path("r.xlsx"), std::size(kGroupedJanuary));
    Env.insert("ZENTIX_COMPANY", "2");
    ExpectWritten(Run(run), Path("r.xlsx"), 3);
    // Nine rows although the variable still says 2: the command line is the last level and wins.
    // Each step of this test adds a level on top of those already in place, so their order cannot
    // be changed without changing the expected counts.
    ExpectWritten(Run(run + QStringList{"--company", "1"}), Path("r.xlsx"), std::size(kGroupedJanuary));
    // The variable has to go before the next part, or it would hide whatever the file in the home
    // folder says.
    Env.remove("ZENTIX_COMPANY");

    // Without XDG_CONFIG_HOME the user's file is in ~/.config.
    Env.remove("XDG_CONFIG_HOME");
    // The earlier user file with company 1 is still on disk but no longer pointed at. Three rows
    // therefore prove that the file under HOME was read and the old one was not.
    Env.insert("HOME", Path("casa"));
    WriteSettings("casa/.config", "company=2\n");
    ExpectWritten(Run(run), Path("r.xlsx"), 3);

    // A password in it is refused, the file named, before anything runs.
    const QString file = WriteSettings("casa/.config", "company=2\npassword=clave-del-archivo-204\n");
    const Result refused = Run(run);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("El archivo de configuración %1 tiene la clave \"password\", que parece una "
                                                      "contraseña").arg(file))) << refused.err.toStdString();
    // One line in all, so neither the log's header nor a second message came out: the refusal
    // precedes the run.
    EXPECT_EQ(refused.err.count('\n'), 1) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains("clave-del-archivo-204"));
    // The file with the password is still in place, so a status of 0 shows that it was not looked
    // at.
    EXPECT_EQ(Run({"--version"}).status, 0) << "--version reads no settings";
}

QString VersionText()
{
    // Both values are fixed when the program is built. An empty revision leaves out the
    // parentheses too, and does not print an empty pair.
    const QString revision = QStringLiteral(HOST_REVISION);
    return QStringLiteral("zentix-host " HOST_VERSION) + (revision.isEmpty() ? QString() : " (revisión " + revision + ")");
}

// A day as the log writes it.
QString Day(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// The log's first line holds everything a log read later needs to say what the run was, resolved:
// the dates left out, the connection the settings gave, never the password.
TEST_F(Batch, TheLogsFirstLineSaysWhenWhichProgramWhichDatabaseAndWhatTheRunIsAbout)
{
    // The dates left out default to the first and last day of the current month. The last day is
    // found by going one month on and one day back: 01/02/2024 becomes 01/03/2024 and then
    // 29/02/2024, which handles the length of the month.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const QString password = QStringLiteral("clave-del-registro-3391");
    // Supplies the database and user of the PostgreSQL cases, which do not name them on the
    // command line. Their appearance in the header shows that settings are resolved before it is
    // written. The path is kept to delete the file later.
    const QString settingsFile = WriteSettings("xdg-user", "alias=nomina\nuser=rrhh\n");
    // The environment of a case is added to Env for that case alone. The text expected begins
    // after the version, since the time changes with each run and is checked apart.
    const struct {
        const char* what;
        QStringList arguments;
        std::map<QString, QString> environment;
        QString says; // after the time and the version
    } cases[] = {
        {"every choice", QStringList{"--server", testdb::SqliteFixturePath()} + January()
             + QStringList{"--types", "nv", "--prototype", "5", "--where", "COD_CONC = 1", "--where", "Apellidos empieza por O'B"}, {},
         "base SQLite " + testdb::SqliteFixturePath() + " · empresa 1 · del 01/01/2024 al 31/01/2024 · tipos NV · prototipo 5 · "
                                                         "condiciones: COD_CONC = \"1\" y APE_EMPL begins \"O'B\""},
        {"the defaults, the company of a variable", {"--server", testdb::SqliteFixturePath()}, {{"ZENTIX_COMPANY", "2"}},
         "base SQLite " + testdb::SqliteFixturePath() + " · empresa 2 · del " + Day(first) + " al " + Day(first.addMonths(1).addDays(-1))
             + " · tipos NVDACXEP · sin prototipo · sin condiciones"},
        {"a value that would break the line", QStringList{"--server", testdb::SqliteFixturePath(), "--where", "NOM_EMPL = a\tb\"c\"\nd"} + January(),
         {}, "base SQLite " + testdb::SqliteFixturePath() + " · empresa 1 · del 01/01/2024 al 31/01/2024 · tipos NVDACXEP · sin "
                                                            "prototipo · condiciones: NOM_EMPL = \"a\\u0009b\\\"c\\\"\\u000Ad\""},
        // A port nobody listens on: the run fails at the connection, after its first line.
        {"PostgreSQL, the settings file's database and user", {"--protocol", "postgresql", "--server", "127.0.0.1:1", "--sslmode", "disable"},
         {{"ZENTIX_PASSWORD", password}}, "base PostgreSQL nomina en 127.0.0.1:1, usuario rrhh, TLS disable (--sslmode) · empresa 1 · del "
             + Day(first) + " al " + Day(first.addMonths(1).addDays(-1)) + " · tipos NVDACXEP · sin prototipo · sin condiciones"},
        // The TLS mode is told whoever chose it: here the backend, by where the server is.
        {"PostgreSQL on this machine", {"--protocol", "postgresql", "--server", "127.0.0.1:1"}, {{"ZENTIX_PASSWORD", password}},
         "base PostgreSQL nomina en 127.0.0.1:1, usuario rrhh, TLS prefer (servidor local) · empresa 1 · del " + Day(first) + " al "
             + Day(first.addMonths(1).addDays(-1)) + " · tipos NVDACXEP · sin prototipo · sin condiciones"},
        {"PostgreSQL on another machine", {"--protocol", "postgresql", "--server", "db.invalid:5432"},
         {{"ZENTIX_PASSWORD", password}, {"HOME", Path("sin-certificados")}},
         "base PostgreSQL nomina en db.invalid:5432, usuario rrhh, TLS require (por omisión para un servidor remoto sin certificado "
         "raíz configurado) · empresa 1 · del " + Day(first) + " al " + Day(first.addMonths(1).addDays(-1))
             + " · tipos NVDACXEP · sin prototipo · sin condiciones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Saved and put back around the run, so the password or company of one case does not reach
        // the next one.
        const QProcessEnvironment saved = Env;
        for (const auto& [name, value] : c.environment)
            Env.insert(name, value);
        // The log holds whole seconds. A run started at 10:00:05.700 may be stamped 10:00:05,
        // earlier than the exact start, so the window is widened by a second at both ends.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Result run = Run(QStringList{"--batch"} + c.arguments + QStringList{"--out", "r.xlsx"});
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        Env = saved;
        // Fatal, because a successful run would mean the case no longer tests a run without a
        // file.
        ASSERT_NE(run.status, 0) << "no case writes a file";
        const QString line = run.err.section('\n', 0, 0);
        // The stamp "yyyy-MM-dd HH:mm:ss" has 19 characters. The rest of the line, from position
        // 19, is compared exactly.
        const QDateTime at = QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(at.isValid() && at >= before && at <= after) << line.toStdString();
        EXPECT_EQ(line.mid(19), " · " + VersionText() + " · " + c.says);
        EXPECT_EQ(run.err.count(QStringLiteral(" · zentix-host ")), 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(password)) << "the password never shows";
    }
    // libpq's own variables fill what nothing else gives: the line says so.
    QFile::remove(settingsFile);
    Env.insert("PGHOST", "127.0.0.1");
    Env.insert("PGPORT", "1");
    // Points to a file that does not exist, so that a password file in the home of whoever runs
    // the tests is not picked up. The notice about a missing password depends on it.
    Env.insert("PGPASSFILE", Path("sin-claves"));
    const Result libpq = Run({"--batch", "--protocol", "POSTGRESQL", "--month", "01/2024", "--out", "r.xlsx"});
    EXPECT_EQ(libpq.status, 1);
    // Without a password, a terminal or a password file, the run says so before its first line.
    EXPECT_TRUE(libpq.err.startsWith("Aviso: no se dio ninguna contraseña")) << libpq.err.toStdString();
    // The header is the second line here, section 1, because the notice was printed first. The
    // parts left to libpq are described in words and not shown empty.
    EXPECT_TRUE(libpq.err.section('\n', 1, 1).contains(" · base PostgreSQL (la de libpq) en (el servidor de libpq), usuario (el de libpq), "
                                                       "TLS prefer (servidor local) · "))
        << libpq.err.toStdString();
    EXPECT_TRUE(libpq.err.contains("127.0.0.1")) << "libpq connected where PGHOST says: " << libpq.err.toStdString();
}

// A range the screen refuses because of a date the options left to its default says which date
// that was and what it is: the half nobody typed.
TEST_F(Batch, ARangeGivenByHalvesSaysWhichDateWasLeftToItsDefault)
{
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const QString refused = "Se encontró una inconsistencia en el rango de fecha:\nLa Fecha Inicial no puede ser mayor a la Fecha Final";
    // The note is the text expected after the common refusal. It names the date that was not
    // typed: the first case ends before this month begins, the second starts long after it ends.
    // The third types both dates, so there is nothing to explain and the note is empty.
    const struct {
        QStringList dates;
        QString note;
    } cases[] = {
        {{"--to", "31/01/2024"}, " (la fecha inicial, que no se dio, es la del primer día de este mes: " + Day(first) + ")"},
        {{"--from", "01/01/2090"}, " (la fecha final, que no se dio, es la del último día de este mes: " + Day(first.addMonths(1).addDays(-1)) + ")"},
        {{"--from", "01/02/2024", "--to", "31/01/2024"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dates.join(' ').toStdString());
        // January() is not used, since it would give both dates and no default would come into
        // play.
        const Result run = Run(QStringList{"--batch"} + SqliteConnection() + c.dates + QStringList{"--out", "r.xlsx"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Messages(run.err), refused + c.note + "\n");
        EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));
    }
}

// An empty result for a company that has no contract at all is most likely the wrong code: it has
// its own status and says so, naming where the code came from; a company with contracts and an
// empty period stays an empty result.
// --check tells each setting with where it came from, reads the database as a run would and
// writes nothing; what is wrong is named and makes the status 1.
TEST_F(Batch, TheCheckSaysEachSettingsOriginAndWhatTheDatabaseLetsTheRunDo)
{
    // Written in the second system folder with nothing in the first. The path returned has to
    // appear in parentheses as the origin of the company.
    const QString system = WriteSettings("xdg-other", "company=2\n");
    Env.insert("ZENTIX_PROTOCOL", "sqlite");
    // Taken after the settings file is written, so its folder counts as already there. Only names
    // directly in the test's folder are compared.
    const QStringList before = QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Result run = Run({"--check", "--server", testdb::SqliteFixturePath(), "--max-connections", "2"});
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    // The output is split and whole lines are looked for, so extra text after a value fails the
    // check. Four kinds of origin are covered: a variable, an option, a file and the built-in
    // default. The protocol was given as "sqlite" and must be shown in its normal form.
    for (const QString& line : QStringList{"  protocol = SQLITE (ZENTIX_PROTOCOL)", "  server = " + testdb::SqliteFixturePath() + " (--server)",
                                "  company = 2 (" + system + ")", "  max-connections = 2 (--max-connections)",
                                QStringLiteral("  query-timeout = sin límite (omisión)")})
        EXPECT_TRUE(run.out.split('\n').contains(line)) << line.toStdString() << "\n" << run.out.toStdString();
    // The check reports each of these tables by name on a line of its own, which is how a missing
    // permission can be traced to one table.
    for (const char* table : {"NM_ACUMU", "NM_CONTR", "NM_TNOMI", "GN_NIVEL", "NM_CONCE", "BI_EMPLE", "NM_PROTO", "NM_TPROT"})
        EXPECT_TRUE(run.out.contains(QStringLiteral("Tabla %1: se puede leer.").arg(QLatin1String(table)))) << table;
    EXPECT_TRUE(run.out.contains("Contratos de la empresa 2: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("Todo en orden: este equipo puede generar el reporte.\n")) << run.out.toStdString();
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before) << "the check wrote nothing";

    // Both parts of the answer are checked: the line of the failing step with its ERROR, and the
    // closing summary that repeats just the names of the steps to look at.
    const struct {
        const char* what;
        QStringList arguments;
        const char* says;
        const char* ends;
    } wrong[] = {
        {"no database", {"--server", "falta.db"}, "Base de datos: ERROR: No existe el archivo de base de datos SQLite",
         "Hay que revisar: Base de datos.\n"},
        {"a company without contracts", {"--server", testdb::SqliteFixturePath(), "--company", "9"},
         "Contratos: ERROR: la empresa 9 no tiene contratos en la base de datos", "Hay que revisar: Contratos.\n"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.what);
        const Result refused = Run(QStringList{"--check"} + c.arguments);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.out.contains(QString::fromUtf8(c.says))) << refused.out.toStdString();
        EXPECT_TRUE(refused.out.endsWith(QString::fromUtf8(c.ends))) << refused.out.toStdString();
    }
    // The report's options have no place in a check.
    EXPECT_EQ(Run({"--check", "--out", "r.xlsx"}).status, 2);
}

TEST_F(Batch, TheCheckOnPostgreSQLSaysHowTheServerIsReachedAndWhichTableTheLoginCannotRead)
{
    // A database of its own, because the test takes a permission away. Doing that in the shared
    // one would disturb other tests that read the same table.
    const auto own = testdb::OwnPostgresDatabase(QStringLiteral("revision_del_equipo"), testdb::FixtureSql());
    if (!own)
        GTEST_SKIP() << "no PostgreSQL test server";
    const QStringList connection = {"--check", "--protocol", "POSTGRESQL", "--server", own->Server, "--alias", own->Alias, "--user", own->User};
    const Result fine = Run(connection, QStringLiteral(HOST_PATH), {}, own->Password);
    EXPECT_EQ(fine.status, 0) << fine.out.toStdString() << fine.err.toStdString();
    // The password's line must be present, so that its origin can be told, while its value must
    // not.
    EXPECT_TRUE(fine.out.contains(QStringLiteral("  password = ")) && !fine.out.contains(own->Password)) << fine.out.toStdString();
    EXPECT_TRUE(fine.out.contains(QStringLiteral("Base de datos: abierta: servidor PostgreSQL \"%1\", base %2, usuario %3, conexión ")
                                      .arg(own->Server, own->Alias, own->User)))
        << fine.out.toStdString();
    EXPECT_TRUE(fine.out.contains(QStringLiteral(", modo de TLS "))) << fine.out.toStdString();

    testdb::ExecOnPostgres(*own, "REVOKE SELECT ON NM_TPROT FROM CURRENT_USER");
    const Result refused = Run(connection, QStringLiteral(HOST_PATH), {}, own->Password);
    // Given back at once after the run and before the checks on its result, so the permission is
    // restored whatever they find.
    testdb::ExecOnPostgres(*own, "GRANT SELECT ON NM_TPROT TO CURRENT_USER");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.contains("Tabla NM_TPROT: ERROR: ")) << refused.out.toStdString();
    // One unreadable table must not stop the check: the others are still tried, and the summary
    // names the failing one alone.
    EXPECT_TRUE(refused.out.contains("Tabla NM_ACUMU: se puede leer.")) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.endsWith("Hay que revisar: Tabla NM_TPROT.\n")) << refused.out.toStdString();

    const Result wrongPassword = Run(connection, QStringLiteral(HOST_PATH), {}, QStringLiteral("no-es-la-clave"));
    EXPECT_EQ(wrongPassword.status, 1);
    EXPECT_TRUE(wrongPassword.out.contains("Base de datos: ERROR: ")) << wrongPassword.out.toStdString();
    EXPECT_FALSE(wrongPassword.out.contains("no-es-la-clave"));
}

TEST_F(Batch, ACompanyWithoutContractsIsToldApartFromAnEmptyPeriod)
{
    // The marker stands for where the company code came from: an option, a variable, or a file
    // together with its key.
    const QString said = QStringLiteral("La empresa 9 no tiene contratos en la base de datos, así que no tiene nómina que reportar; "
                                        "revise el código de empresa (%1).\n");
    // The same path that WriteSettings produces for "xdg-user", needed here before the loop writes
    // the file because one of the expected messages quotes it.
    const QString file = Path("xdg-user/zentix/zentix-host.conf");
    const struct {
        const char* what;
        QStringList arguments;
        const char* variable;
        const char* settings;
        // Status 4 is expected for a company without contracts and 3 for one that has them but no
        // rows in the period. The last case uses company 2 in the year 2090 to keep the two apart.
        int status;
        QString message;
    } cases[] = {
        {"the option", {"--company", "9"}, "", "", 4, said.arg("lo dio --company")},
        {"a variable", {}, "9", "", 4, said.arg("lo dio ZENTIX_COMPANY")},
        {"the user's file", {}, "", "company=9\n", 4, said.arg("lo dio " + file + ", clave company")},
        {"with a condition", {"--company", "9", "--where", "COD_CONC = 1"}, "", "", 4, said.arg("lo dio --company")},
        {"a company with contracts", {"--company", "2", "--from", "01/03/2090", "--to", "31/03/2090"}, "", "", 3,
         "No ha seleccionado ningún registro para procesar...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, an empty text giving an empty file, so that a setting of
        // the previous case is gone.
        WriteSettings("xdg-user", c.settings);
        // An empty variable has to count as not given: in the case of the user's file it is set to
        // nothing, and the 9 of the file must still be used and named as the origin.
        Env.insert("ZENTIX_COMPANY", QLatin1String(c.variable));
        const Result run = Run(Replacing(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "r.xlsx"}, c.arguments));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(Messages(run.err), c.message);
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));
    }
}

TEST_F(Batch, VersionNamesTheProgramItsVersionAndTheRevisionItWasBuiltFrom)
{
    const Result run = Run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, VersionText() + "\n");
    // Checks the form independently of the text built above, which comes from the same build
    // values as the program: at least two numeric parts and, if there is a revision, one without
    // blanks.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zentix-host \\d+\\.\\d+(\\.\\d+)*( \\(revisión [0-9A-Za-z._-]+\\))?\\n$")).match(run.out).hasMatch())
        << run.out.toStdString();
    EXPECT_EQ(run.err, QString());
}

TEST_F(Batch, DatesAreTakenOnlyWhenTheirWholeTextIsADate)
{
    struct Case { const char* option; const char* text; };
    // The cases cover a year of too many or too few digits, text after the date, missing leading
    // zeros, other separators, days the calendar lacks and digits outside ASCII. 29/02/2023 is
    // there because 2023 is no leap year, so checking the day against 31 or even 29 would not do.
    const Case refused[] = {
        {"--to", "31/03/20245"},     {"--from", "01/01/2024 junk"}, {"--from", "01/01/24"},  {"--to", "31/01/02024"},
        {"--from", "1/01/2024"},     {"--from", "01/1/2024"},       {"--from", "01-01-2024"}, {"--to", "30/02/2024"},
        {"--to", "29/02/2023"},      {"--from", "00/01/2024"},      {"--from", ""},           {"--to", "31/01/2024/"},
        {"--from", "01/01/2024 01/01/2024"}, {"--from", "\xd9\xa0\xd9\xa1/01/2024"}, // Arabic-Indic digits
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // The other date of January stays valid, so the message must name the option that was
        // changed. Standard error is compared whole, which shows that no header came before it.
        const Result run = Run(Replacing(QStringList{"--batch"} + SqliteConnection() + January(), {c.option, text, "--out", "r.xlsx"}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, QStringLiteral("%1: \"%2\" no es una fecha válida. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024.\n")
                               .arg(QLatin1String(c.option), text));
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));
    }
    // Blanks around a date are no part of it: " 01/01/2024" is the first of January, not a year 202.
    const Result padded = Run(QStringList{"--batch"} + SqliteConnection()
                              + QStringList{"--from", " 01/01/2024", "--to", "31/01/2024 \t", "--out", "r.xlsx"});
    ExpectWritten(padded, Path("r.xlsx"), std::size(kGroupedJanuary));
    ExpectRows(Path("r.xlsx"), [](const ExpectedRow&) { return true; });
}

TEST_F(Batch, OutputNamesThatWouldBreakTheResultLineAreRefused)
{
    // The marker takes the character's code in four hexadecimal digits. The character itself is
    // not repeated in the message, where it would break the line just as it would in the result.
    const QString control = QStringLiteral("La ruta del archivo de --out contiene un carácter de control (U+%1), que partiría la "
                                           "línea del resultado; escriba un nombre sin saltos de línea ni tabuladores.\n");
    struct Case { QString name; const char* code; };
    const Case cases[] = {
        {QStringLiteral("r\n.xlsx"), "000A"}, {QStringLiteral("r\r.xlsx"), "000D"}, {QStringLiteral("r\t.csv"), "0009"},
        {QStringLiteral("r\x1b[2J.xlsx"), "001B"}, {QStringLiteral("r\x7f.xlsx"), "007F"},
        {QStringLiteral("r") + QChar(0x85) + QStringLiteral(".xlsx"), "0085"}, {QStringLiteral("r") + QChar(0x2028) + QStringLiteral(".xlsx"), "2028"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Result run = Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", c.name});
        // Status 1, not 2: the command line is well formed, and it is the value of --out that is
        // refused.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, control.arg(QLatin1String(c.code)));
        EXPECT_EQ(run.out, QString());
    }
    const QString format = QStringLiteral("La ruta del archivo de --out contiene un carácter de formato invisible (U+%1), que "
                                          "cambiaría lo que muestra la línea del resultado; escriba el nombre sin él.\n");
    // These characters are invisible but change what is seen. After U+202E text is shown from
    // right to left, so the ending "xslx.csv" would appear as "vsc.xlsx" and pass for a
    // spreadsheet. The others are a blank without width, an isolate and the byte-order mark.
    for (const auto& [character, code] : {std::pair{QChar(0x202E), "202E"}, std::pair{QChar(0x200B), "200B"},
                                          std::pair{QChar(0x2066), "2066"}, std::pair{QChar(0xFEFF), "FEFF"}}) {
        SCOPED_TRACE(code);
        const Result run = Run(QStringList{"--batch"} + SqliteConnection() + January()
                               + QStringList{"--out", QStringLiteral("nomina") + character + QStringLiteral("xslx.csv")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, format.arg(QLatin1String(code)));
        EXPECT_EQ(run.out, QString());
    }
    // Bytes that are no UTF-8 reach the program only through a shell.
    const Result foreign = Run({"-c", "exec \"$0\" \"$@\" --out \"$(printf 'n\\363mina.xlsx')\"", QStringLiteral(HOST_PATH), "--batch",
                                "--server", testdb::SqliteFixturePath(), "--from", "01/01/2024", "--to", "31/01/2024"},
                               QStringLiteral("/bin/sh"));
    // The shell replaces itself with the host through exec, so this is the host's own status. The
    // name holds the single byte F3, octal 363, followed by an "m"; in UTF-8 that byte must be
    // followed by continuation bytes, so the name is no valid text.
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, "La ruta del archivo de --out no es texto UTF-8 válido; escriba un nombre de archivo en UTF-8.\n");
    // Covers the whole test: none of the refused names led to a file, not even under a changed
    // name.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"opener.sh"});
}

// Standard output full, closed from the start, or a pipe whose reader went away: the file is
// whole, but without its result line the run did not succeed, and says why (never SIGPIPE).
TEST_F(Batch, AResultLineThatCannotBeWrittenIsAFailure)
{
    struct Case {
        const char* what;
        std::function<void()> output; // run in the child before the host starts
        const char* reason;
    };
    // Every case spoils standard output in the child and leaves standard error alone, since the
    // reason has to be read there.
    const Case cases[] = {
        {"a full device",
         [] {
             // Opening /dev/full works and each write to it fails for lack of space, so the error
             // comes at the moment the line is written. If the setup itself fails, status 99
             // cannot be mistaken for the 1 that is expected; _exit also avoids running the test
             // process's exit handlers in the child.
             const int full = open("/dev/full", O_WRONLY);
             if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
                 _exit(99);
         },
         "no queda espacio en el dispositivo"},
        {"closed", [] { close(STDOUT_FILENO); }, "la salida estándar está cerrada"},
        {"a pipe nobody reads",
         [] {
             // Both original descriptors are closed after the duplication. Standard output is then
             // the one write end, and with no read end left a write fails with EPIPE. An open copy
             // of the read end would let the write succeed.
             int ends[2];
             if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
                 _exit(99);
             close(ends[0]);
             close(ends[1]);
         },
         "quien leía la salida ya la cerró"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each run, so that the file found afterwards was written by this run and
        // not by the previous case.
        QFile::remove(Path("r.xlsx"));
        const Result run = Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "r.xlsx"},
                               QStringLiteral(HOST_PATH), c.output);
        // A process killed by SIGPIPE would not end with status 1 and its own message, so this
        // also shows that the signal is dealt with.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Messages(run.err), "El archivo " + Path("r.xlsx") + " quedó escrito, pero no se pudo escribir la línea del "
                                            "resultado en la salida estándar (" + QString::fromUtf8(c.reason) + ").\n");
        EXPECT_TRUE(QFileInfo(Path("r.xlsx")).isFile()) << "the file itself is whole";
        EXPECT_GT(QFileInfo(Path("r.xlsx")).size(), 1000);
    }
}

// The run covers the company of --company only, whichever backend holds several.
void ExpectCompanyTwoOnly(Batch& t, const QStringList& connection, const QString& password)
{
    // The other company's January has nine rows and this one three, so a missing filter shows in
    // the count before the values are compared.
    const Result run = t.Run(QStringList{"--batch", "--company", "2"} + connection + January() + QStringList{"--out", "e2.xlsx"},
                             QStringLiteral(HOST_PATH), {}, password);
    ExpectWritten(run, t.Path("e2.xlsx"), 3);
    const QJsonObject book = testxlsx::Read(t.Path("e2.xlsx"));
    const QJsonArray rows = book["sheets"].toArray()[0].toObject()["rows"].toArray();
    std::vector<double> values;
    for (int r = 1; r < rows.size(); ++r)
        values.push_back(rows[r].toArray()[19].toObject()["v"].toDouble());
    // Sorted because the order in the file is not the matter here. The amounts are compared
    // exactly, 166666.67 included.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{166666.67, 1999999, 2000000}));
    // The workbook's properties have to name the company of the run as well, not just hold its
    // rows.
    EXPECT_EQ(book["properties"].toObject()["company"].toString(), "Empresa 2");
}

TEST_F(Batch, OnlyTheRunsCompanyOnSqlite)
{
    ExpectCompanyTwoOnly(*this, SqliteConnection(), QString());
}

TEST_F(Batch, OnlyTheRunsCompanyOnPostgreSQL)
{
    const auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "no PostgreSQL test server";
    ExpectCompanyTwoOnly(*this, {"--protocol", "POSTGRESQL", "--server", settings->Server, "--alias", settings->Alias,
                                 "--user", settings->User}, settings->Password);
}

// The same database on both engines gives the same file, byte for byte: the grouped rows come in
// the grouping key's order whatever the engine's grouping did.
TEST_F(Batch, BothEnginesWriteTheSameFileOnPostgreSQL)
{
    const auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "no PostgreSQL test server";
    // Two whole years rather than January, so that there are more groups whose order could differ
    // between the engines.
    const QStringList year = {"--from", "01/01/2023", "--to", "31/12/2024"};
    const Result sqlite = Run(QStringList{"--batch"} + SqliteConnection() + year + QStringList{"--out", "sqlite.csv"});
    ASSERT_EQ(sqlite.status, 0) << sqlite.err.toStdString();
    const Result postgres = Run(QStringList{"--batch", "--protocol", "POSTGRESQL", "--server", settings->Server, "--alias",
                                            settings->Alias, "--user", settings->User} + year + QStringList{"--out", "pg.csv"},
                                QStringLiteral(HOST_PATH), {}, settings->Password);
    ASSERT_EQ(postgres.status, 0) << postgres.err.toStdString();
    // Comma-separated files are plain text, so equality of bytes covers order, number format and
    // dates at once.
    QFile a(Path("sqlite.csv")), b(Path("pg.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray left = a.readAll(), right = b.readAll();
    // Makes sure that there was something to compare: two files with nothing but titles would be
    // equal as well. More than nine line ends means more lines than January's nine rows.
    EXPECT_GT(left.count('\n'), 9);
    EXPECT_EQ(left, right);
}

TEST_F(Batch, TheStatusSaysWrittenFailedUsageOrNoRowsAndOnlyTheWrittenFileGoesToStandardOutput)
{
    const QString missingDb = Path(QStringLiteral("no-existe.db"));
    // The expected output is empty for everything but the written file, so a scheduler can take
    // any text there as the name of a finished report.
    struct Case {
        const char* what;
        QStringList arguments;
        int status;
        QString out;
        QString err; // standard error without progress; for a usage error its first line
    };
    // One case for each status from 0 to 4, with two different ways to reach 1: a choice that is
    // refused and a database that is missing.
    const Case cases[] = {
        {"written", {}, 0, "Archivo generado: " + Path("r.csv") + " (9 filas).\n",
         "Escritas 9 filas · Valor 5.034.001,50 · Cantidad 86,5.\n"},
        {"refused", {"--types", ""}, 1, "", "Debe seleccionar por lo menos un tipo de nómina...\n"},
        {"database failure", {"--server", missingDb}, 1, "",
         QStringLiteral("No existe el archivo de base de datos SQLite \"%1\".\n").arg(missingDb)},
        {"usage", {"--out", "r.txt"}, 2, "", "El archivo de --out debe terminar en .xlsx o .csv: r.txt\n"},
        {"no rows", {"--from", "01/03/2090", "--to", "31/03/2090"}, 3, "", "No ha seleccionado ningún registro para procesar...\n"},
        {"no contracts", {"--company", "9"}, 4, "", "La empresa 9 no tiene contratos en la base de datos, así que no tiene nómina que "
                                                    "reportar; revise el código de empresa (lo dio --company).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result run = Run(Replacing(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "r.csv"}, c.arguments));
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        // A usage error is followed by the usage text, so its beginning is compared; the other
        // messages must be complete.
        if (c.status == 2)
            EXPECT_TRUE(run.err.startsWith(c.err)) << run.err.toStdString();
        else
            EXPECT_EQ(Messages(run.err), c.err);
        // A file exists exactly when the status is 0. It is removed afterwards so that the next
        // case starts without it.
        EXPECT_EQ(QFileInfo::exists(Path("r.csv")), c.status == 0);
        QFile::remove(Path("r.csv"));
    }
}

// The log's totals are the sums of the stored amounts: concept 1 of January holds 9.007.199.254.740.991
// and 0,25 in one group, whose cell can only hold 9.007.199.254.740.991, and -9.007.199.254.740.991 in
// another (every other amount of the company 0). The cells add up to 0, the stored amounts to 0,25;
// both groups are beyond what a cell holds to the cent, and told.
TEST_F(Batch, TheLogsTotalsAreThoseOfTheStoredAmountsAndACellWithoutItsCentsIsTold)
{
    // A separate file, since the amounts are changed and the shared fixture must stay as it is.
    const QString database = Path(QStringLiteral("importes.db"));
    // The order of the statements matters: the first sets every amount of company 1 to 0, and the
    // following ones then fill three records. Quantities are not touched, which is why the log
    // still says 86,5.
    testdb::CreateSqliteFile(database, (testdb::FixtureSql()
                                        + "UPDATE NM_ACUMU SET VAL_ACUM = 0 WHERE COD_EMPR = 1;"
                                          "UPDATE NM_ACUMU SET VAL_ACUM = 9007199254740991 WHERE COD_EMPR = 1 AND NUM_ACUM = 2;"
                                          "UPDATE NM_ACUMU SET VAL_ACUM = 0.25 WHERE COD_EMPR = 1 AND NUM_ACUM = 3;"
                                          "UPDATE NM_ACUMU SET VAL_ACUM = -9007199254740991 WHERE COD_EMPR = 1 AND NUM_ACUM = 1;")
                                           .constData());
    const Result run = Run(QStringList{"--batch", "--server", database} + January() + QStringList{"--out", "r.xlsx"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A double near 9007199254740991 can step by whole units only, so adding 0.25 to it is lost in
    // the cell. Cents need steps below 0.01: they are 1/128 just under 70368744177664, which is 2
    // to the power of 46, and 1/64 from there on. Both large groups are past that limit, hence the
    // warning for two rows, and the exact total remains 0,25.
    EXPECT_EQ(Messages(run.err),
              QStringLiteral("Aviso: la suma de Valor de 2 filas (la primera, del empleado 1001 en el concepto 1) pasa de "
                             "70.368.744.177.664, más de lo que una celda de la hoja guarda con sus centavos: la celda puede mostrarla redondeada. El Resumen y "
                             "los totales dan la suma exacta de los valores guardados.\n"
                             "Escritas 9 filas · Valor 0,25 · Cantidad 86,5.\n"));
}

// The comma-separated file of a run holds what the spreadsheet of the same choices holds, cell by
// cell, as an independent reader sees both.
TEST_F(Batch, TheCsvFileHoldsTheSpreadsheetsCells)
{
    const QStringList arguments = QStringList{"--batch"} + SqliteConnection() + January();
    ExpectWritten(Run(arguments + QStringList{"--out", "r.xlsx"}), Path("r.xlsx"), std::size(kGroupedJanuary));
    // The ending is in capitals to show that the format is chosen without regard to case and that
    // the name is kept as typed.
    ExpectWritten(Run(arguments + QStringList{"--out", "r.CSV"}), Path("r.CSV"), std::size(kGroupedJanuary));

    QFile raw(Path("r.CSV"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    // Nine rows and the line of titles make ten records. The next check, that no line feed stands
    // alone, confirms that each one belongs to a record's end.
    EXPECT_EQ(bytes.count("\r\n"), qsizetype(std::size(kGroupedJanuary) + 1)) << "CR LF after each record";
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));

    const QJsonArray sheet = testxlsx::Read(Path("r.xlsx"))[QStringLiteral("sheets")].toArray()[0].toObject()[QStringLiteral("rows")].toArray();
    const QJsonArray csv = testcsv::Read(Path("r.CSV"));
    ASSERT_EQ(csv.size(), sheet.size());
    // No thousands separators, no exponent and a point for decimals: the form that another program
    // can read without knowing the language of the report.
    static const QRegularExpression plainNumber(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    // Begins at 0, so the titles are compared too, as texts. The sheet's cell type decides how the
    // plain field has to look.
    for (qsizetype r = 0; r < sheet.size(); ++r) {
        const QJsonArray cells = sheet[r].toArray();
        const QJsonArray fields = csv[r].toArray();
        ASSERT_EQ(fields.size(), cells.size()) << "record " << r;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            SCOPED_TRACE(QStringLiteral("record %1, column %2").arg(r).arg(c).toStdString());
            const QJsonObject cell = cells[c].toObject();
            const QString type = cell[QStringLiteral("t")].toString();
            const QString field = fields[c].toString();
            if (type == QLatin1String("text")) {
                EXPECT_EQ(field, cell[QStringLiteral("v")].toString());
            } else if (type == QLatin1String("number")) {
                EXPECT_TRUE(plainNumber.match(field).hasMatch()) << field.toStdString();
                // Compared as doubles and exactly, so the text must carry enough digits to give
                // back the number of the cell.
                EXPECT_EQ(field.toDouble(), cell[QStringLiteral("v")].toDouble());
            } else if (type == QLatin1String("date")) {
                const QDateTime at = QDateTime::fromString(cell[QStringLiteral("v")].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                ASSERT_TRUE(at.isValid());
                // A time of midnight is left out: "2024-01-31 00:00:00" is expected as
                // "31/01/2024", while any other time follows the date in full.
                EXPECT_EQ(field, at.toString(at.time() == QTime(0, 0) ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("dd/MM/yyyy HH:mm:ss")));
            } else {
                // Whatever is not text, number or date has to be an empty cell. A type that is new
                // to this test fails here instead of passing unchecked.
                EXPECT_EQ(type, QStringLiteral("empty"));
                EXPECT_EQ(field, QString());
            }
        }
    }

    // The form for people holds the same fields, its numbers with a decimal comma.
    ExpectWritten(Run(arguments + QStringList{"--csv-format", "Excel", "--out", "p.csv"}), Path("p.csv"), std::size(kGroupedJanuary));
    // This form needs its own reader, and the earlier plain file serves as the reference, already
    // proven equal to the sheet. "Excel" is given with a capital to show that the case does not
    // matter.
    const QJsonArray excel = testcsv::ReadExcelForm(Path("p.csv"));
    ASSERT_EQ(excel.size(), csv.size());
    // Set once a number with a decimal point is met. Without it the comparison could pass on whole
    // numbers alone and prove nothing about the comma.
    bool decimals = false;
    for (qsizetype r = 0; r < csv.size(); ++r) {
        const QJsonArray fields = csv[r].toArray();
        const QJsonArray people = excel[r].toArray();
        ASSERT_EQ(people.size(), fields.size()) << "record " << r;
        for (qsizetype c = 0; c < fields.size(); ++c) {
            QString expected = fields[c].toString();
            // The titles are left as they are. In the rows a number changes its point for a comma,
            // so "0.5" is expected as "0,5"; other fields must be the same in both forms.
            if (r > 0 && plainNumber.match(expected).hasMatch()) {
                decimals = decimals || expected.contains(QLatin1Char('.'));
                expected.replace(QLatin1Char('.'), QLatin1Char(','));
            }
            EXPECT_EQ(people[c].toString(), expected) << "record " << r << ", column " << c;
        }
    }
    EXPECT_TRUE(decimals) << "the month has amounts with decimals";
}

// A scheduler's environment may name a display that is long gone.
// The batch needs no display and no platform plug-in at all: a platform that does not exist, no
// plug-in folder, or a display that does not answer leave it as it is.
TEST_F(Batch, AStaleDisplayLeavesTheBatchRunOffscreenAndIsNamedByTheWindow)
{
    // The socket of an X server with this number. If there were one, the display would answer and
    // the test would open a real window.
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X99")))
        GTEST_SKIP() << "display :99 exists here";
    Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    ExpectWritten(Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "r.xlsx"}),
                  Path("r.xlsx"), std::size(kGroupedJanuary));
    ExpectRows(Path("r.xlsx"), [](const ExpectedRow&) { return true; });
    {
        // The plug-in settings are made useless for this block alone. They are restored before the
        // window is tried, since its message must be about the display and not about a missing
        // platform.
        const QProcessEnvironment saved = Env;
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("ninguna"));
        Env.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QStringLiteral("/nonexistent"));
        Env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral("/nonexistent"));
        ExpectWritten(Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "s.xlsx"}),
                      Path("s.xlsx"), std::size(kGroupedJanuary));
        ExpectRows(Path("s.xlsx"), [](const ExpectedRow&) { return true; });
        Env = saved;
    }

    // The same stale display that the batch ignored has to stop the window. The message names it
    // and points to --batch.
    const Result window = Run(SqliteConnection());
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(window.err, "No se pudo abrir la pantalla \":99\". Ejecute el programa en un entorno gráfico que esté en "
                          "marcha o con xvfb-run, o genere la hoja sin pantalla con --batch (vea zentix-host --help).\n");
}

// Without XDG_RUNTIME_DIR the host provides a private folder, so Qt has no warning to print. The
// window on a display that does not answer ends right after Qt has started: its standard error
// is the host's message alone.
TEST_F(Batch, WithoutARuntimeFolderTheHostMakesAPrivateOneAndQtHasNothingToSay)
{
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X99")))
        GTEST_SKIP() << "display :99 exists here";
    // The name the host uses in the temporary folder, one for each user id, so that users sharing
    // the folder do not meet.
    const QString own = QStringLiteral("runtime-%1").arg(getuid());
    // Gives the encoded bytes that the system calls below need, where QString paths would not do.
    auto folder = [&](const QString& temp) { return QFile::encodeName(temp + "/" + own); };
    // The function prepares what the host will find, and "fresh" says whether that must be passed
    // over. An existing folder is used again if it belongs to the user, is a real folder and is
    // closed to others.
    struct Case {
        const char* what;
        std::function<bool(const QString& temp)> before; // false: the case cannot be set up here
        bool fresh;                                      // a new runtime-<uid>-XXXXXX instead of runtime-<uid>
    };
    const std::vector<Case> cases = {
        {"none yet", [](const QString&) { return true; }, false},
        {"ours and private", [&](const QString& temp) { return mkdir(folder(temp), 0700) == 0; }, false},
        {"ours, open to others", [&](const QString& temp) {
             // The mode is set again with chmod because mkdir applies the process's umask, which
             // could turn 0755 into something stricter and spoil the case.
             return mkdir(folder(temp), 0700) == 0 && chmod(folder(temp), 0755) == 0;
         }, true},
        {"a link to a private folder", [&](const QString& temp) {
             // The link leads to a folder that would be acceptable by itself, so the host can pass
             // it over only by looking at the link and not at its target.
             return mkdir(QFile::encodeName(temp + "/elsewhere"), 0700) == 0 && symlink("elsewhere", folder(temp)) == 0;
         }, true},
        // Only root can give a folder away.
        {"someone else's", [&](const QString& temp) {
             // The user is checked first, so without root nothing is created and the function
             // reports that the case is not possible here.
             return getuid() == 0 && mkdir(folder(temp), 0700) == 0 && chown(folder(temp), 4242, 4242) == 0;
         }, true},
    };
    Env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A temporary folder for each case, since the runtime folder made in one would be found by
        // the next.
        const QString temp = Path(QStringLiteral("tmp-%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(temp));
        if (!c.before(temp)) {
            EXPECT_NE(getuid(), 0u) << "root can set up every case";
            continue;
        }
        // Taken after the case was prepared, so that what the host adds can be told from what was
        // already there.
        const QStringList entries = QDir(temp).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        Env.insert(QStringLiteral("TMPDIR"), temp);
        const Result window = Run(SqliteConnection());
        EXPECT_EQ(window.status, 1);
        EXPECT_TRUE(window.err.startsWith("No se pudo abrir la pantalla \":99\".")) << window.err.toStdString();
        EXPECT_EQ(window.err.count('\n'), 1) << "nothing but the host's message: " << window.err.toStdString();

        // What appeared during the run, system entries such as sockets included.
        QStringList made;
        for (const QString& name : QDir(temp).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (!entries.contains(name))
                made << name;
        // The folder the host used: runtime-<uid> itself, or the one fresh folder it made beside it.
        QString used = own;
        if (c.fresh) {
            ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
            used = made[0];
            EXPECT_TRUE(used.startsWith(own + "-")) << used.toStdString();
        } else {
            // Empty when the prepared folder was used again, or the one expected name when there
            // was none yet. Anything more would be a folder made without need.
            EXPECT_TRUE(made.isEmpty() || made == QStringList{own}) << made.join(' ').toStdString();
        }
        // lstat describes the entry itself. With stat a link to a private folder would look like a
        // proper folder and pass.
        struct stat info{};
        ASSERT_EQ(lstat(QFile::encodeName(temp + "/" + used), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask takes in the set-id and sticky bits, so the mode has to be exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, getuid());
    }
}

// A copy of the fixture left with a hot journal: a writer that died inside its transaction.
QString WithHotJournal(const QString& path)
{
    // QFile::copy does not overwrite, so an older copy has to go first.
    QFile::remove(path);
    QFile::copy(testdb::SqliteFixturePath(), path);
    // The writer must be a process that ends. Closing the database in an orderly way would roll
    // the change back and delete the journal.
    if (fork() == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Enough pages that the change spills from a one-page cache into the file before the end.
        sqlite3_exec(db, "CREATE TABLE RELLENO(X); INSERT INTO RELLENO SELECT randomblob(500) FROM "
                         "(WITH RECURSIVE R(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM R WHERE I < 200) SELECT I FROM R);"
                         "PRAGMA cache_size=1; BEGIN; UPDATE RELLENO SET X = randomblob(600);", nullptr, nullptr, nullptr);
        _exit(0); // no commit, no rollback: the journal stays
    }
    // The child must be gone before the file is used: while it lives it holds its lock, and the
    // journal would belong to a writer at work, not to a dead one.
    wait(nullptr);
    return path;
}

TEST_F(Batch, CompanyCodesAndFilesThatCannotBeReadAreRefusedInSpanish)
{
    const QString fifo = Path(QStringLiteral("tuberia.db"));
    // Opening a FIFO for reading blocks until someone writes to it, so the host has to recognise
    // it before it opens it. Nobody ever writes to this one.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString hot = WithHotJournal(Path(QStringLiteral("caida.db")));
    // Confirms the preparation. Without a journal the last case would be an ordinary, readable
    // database.
    ASSERT_TRUE(QFileInfo::exists(hot + "-journal"));
    const QString usage = QStringLiteral("\n\nUso: zentix-host --batch ");
    struct Case { QStringList arguments; int status; QString message; };
    // The limits are those of a signed 16-bit number. Cut down to 16 bits, 65537 would become 1,
    // an existing company, and -32769 would become 32767; the range has to be checked before any
    // such conversion.
    const Case cases[] = {
        {{"--company", "65537"}, 2, "--company: \"65537\" no es un código de empresa válido; escriba un número entero entre -32768 y 32767." + usage},
        {{"--company", "-32769"}, 2, "--company: \"-32769\" no es un código de empresa válido; escriba un número entero entre -32768 y 32767." + usage},
        {{"--company", "uno"}, 2, "--company: \"uno\" no es un código de empresa válido; escriba un número entero entre -32768 y 32767." + usage},
        {{"--server", fifo}, 1, QStringLiteral("\"%1\" es una tubería (FIFO), no un archivo de base de datos SQLite.\n").arg(fifo)},
        {{"--server", FDir.path()}, 1, QStringLiteral("\"%1\" es una carpeta, no un archivo de base de datos SQLite.\n").arg(FDir.path())},
        {{"--server", "/dev/null"}, 1, "\"/dev/null\" es un dispositivo, no un archivo de base de datos SQLite.\n"},
        {{"--server", hot}, 1, QStringLiteral("No se pudo leer la base de datos SQLite \"%1\": quedó a medias una transacción de otro programa "
                                              "(hay un archivo -journal) y la base necesita una recuperación que requiere permiso de "
                                              "escritura; este reporte solo lee. Ábrala una vez con el programa de su dueño.\n").arg(hot)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Result run = Run(Replacing(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", "r.xlsx"}, c.arguments));
        EXPECT_EQ(run.status, c.status) << "a FIFO must not hang the run";
        // The beginning is compared because the company cases go on with the usage text, while the
        // messages about files end where the expected text does.
        EXPECT_TRUE(Messages(run.err).startsWith(c.message)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("r.xlsx")));
    }
    // The host opens the database for reading only and must neither apply nor delete the journal,
    // even after refusing the file.
    EXPECT_TRUE(QFileInfo::exists(hot + "-journal")) << "the journal is left for the owner's recovery";
}

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened gives an empty result, the same as an empty file. The caller
    // below uses this to see that /proc refuses the environment, and tells the two apart by
    // looking for PATH where reading must work.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host caught while it connects: a local port that accepts the connection and never answers
// holds it there while its /proc entries are read.
TEST_F(Batch, TheRunningHostHoldsThePasswordOutOfItsEnvironmentAndOfCoreDumps)
{
    // Marked to close on exec, so the host does not inherit the socket that it is going to connect
    // to.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one, and getsockname reads back which.
    // That avoids a fixed port that might be taken.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // libpq's own variable is held out the same way as the host's.
    for (const char* variable : {"ZENTIX_PASSWORD", "PGPASSWORD"}) {
        SCOPED_TRACE(variable);
        const QString password = QStringLiteral("clave-del-entorno-5521");

        // Started directly and not through Run, which comes back after the program has ended; here
        // its /proc entries must be read while it is alive.
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QLatin1String(variable), password);
        host.setProcessEnvironment(env);
        // No terminal or pipe is left to ask on, so the host cannot stop to wait for an answer.
        host.setStandardInputFile(QProcess::nullDevice());
        // Run by root, the host runs as another user, so that the owner of its /proc entries tells.
        constexpr uid_t reportUser = 64104;
        // A process of root has its /proc entries owned by root in any case, so their owner would
        // prove nothing. Without root the test relies on the ordinary user it runs as.
        const bool asRoot = geteuid() == 0;
        // The export's folder is checked before the database is reached: that user's own.
        const QTemporaryDir own;
        const QString folder = own.path();
        if (asRoot) {
            ASSERT_EQ(chown(QFile::encodeName(folder).constData(), reportUser, reportUser), 0);
        }
        if (asRoot)
            host.setChildProcessModifier([] {
                // The groups have to be changed before the user: after setuid the process has no
                // right left to change them.
                if (setgroups(0, nullptr) != 0 || setgid(reportUser) != 0 || setuid(reportUser) != 0)
                    _exit(99);
            });
        host.start(QStringLiteral(HOST_PATH),
                   {"--batch", "--protocol", "POSTGRESQL", "--server", QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port)),
                    "--alias", "nomina", "--user", "rrhh", "--out", folder + QStringLiteral("/r.xlsx")});
        ASSERT_TRUE(host.waitForStarted());
        // Waiting with a limit of 60 seconds comes before accept, which would block for ever if
        // the host failed early. In that case its standard error explains why.
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 60000), 1) << "the host never connected: " << host.readAllStandardError().toStdString();
        // The connection is accepted and then left silent. The host waits for the server's first
        // answer, so the checks below see it at a known point, with the password already taken.
        const int connection = accept(listener, nullptr, nullptr);
        ASSERT_GE(connection, 0);

        const QString proc = QStringLiteral("/proc/%1/").arg(host.processId());
        // Both limits must be 0, the soft and the hard one, so that the host cannot be given back
        // a core file size later without privileges.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("Max core file size +0 +0 ")).match(QString::fromLatin1(ReadAll(proc + "limits"))).hasMatch())
            << ReadAll(proc + "limits").toStdString();
        // A process that is not dumpable has its /proc entries owned by root.
        struct stat status {};
        ASSERT_EQ(stat((proc + "environ").toUtf8().constData(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u) << "the host can still be dumped or traced";
        if (asRoot) {
            const QByteArray environment = ReadAll(proc + "environ");
            // Guards the three checks that follow: on an empty text they would pass without having
            // looked at anything.
            EXPECT_TRUE(environment.contains("PATH=")) << "the environment was read";
            EXPECT_FALSE(environment.contains("ZENTIX_PASSWORD"));
            EXPECT_FALSE(environment.contains("PGPASSWORD"));
            EXPECT_FALSE(environment.contains(password.toUtf8()));
        } else {
            EXPECT_TRUE(ReadAll(proc + "environ").isEmpty()) << "another process of the user can read the environment";
        }
        // Ends the wait: the host sees the server hang up, reports a failed connection and exits
        // with 1.
        close(connection);
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), 1);
        EXPECT_FALSE(host.readAllStandardError().contains(password.toUtf8()));
    }
    close(listener);
}

TEST_F(Batch, AnExistingFileIsReplacedOnlyByACompleteOne)
{
    const QString file = Path(QStringLiteral("mensual.xlsx"));
    const QByteArray old = "el reporte del mes anterior";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // Opens the file again at each call, so it shows what is on disk at that moment.
    auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QStringList arguments = QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", file};

    // Refused by the report's own check, before there is anything to write. The second failure,
    // further down, comes during the writing.
    const Result refused = Run(arguments + QStringList{"--types", ""});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(contents(), old);

    // The writing itself fails half-way: the process may write no file past a few kilobytes.
    const Result failed = Run(arguments, QStringLiteral(HOST_PATH), [] {
        // By default the signal sent when a file passes the limit would kill the process. An
        // ignored signal stays ignored across exec, so the host gets a failed write that it has to
        // handle itself.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2048, 2048};
        // Set in the child, hence the test process keeps its own limit. It applies to files and
        // not to pipes, so the messages still arrive.
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(Messages(failed.err).startsWith("No se pudo escribir el archivo de Excel en la carpeta " + FDir.path()))
        << failed.err.toStdString();
    EXPECT_EQ(Messages(failed.err).count('\n'), 1) << "the exporter's message alone: " << failed.err.toStdString();
    EXPECT_EQ(contents(), old) << "the old file stays when the new one is not complete";
    // The old report and the opener are all that may be left, hidden files included.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"mensual.xlsx", "opener.sh"})) << "no temporary file is left";

    // The same command without the limit, to show that the earlier failures were due to it and
    // that an existing file is no obstacle.
    ExpectWritten(Run(arguments), file, std::size(kGroupedJanuary));
    ExpectRows(file, [](const ExpectedRow&) { return true; });
}

// Company 1 of this scale has about 54,000 grouped rows in the year.
QString DemoDatabase() { return testdb::DemoDatabase2024(50); }

TEST_F(Batch, ProgressIsOneLinePerTenthInALogAndABarOnATerminal)
{
    const QStringList arguments = {"--batch", "--server", DemoDatabase(), "--from", "01/01/2024", "--to", "31/12/2024", "--out", "demo.xlsx"};
    const Result logged = Run(arguments);
    ASSERT_EQ(logged.status, 0) << logged.err.toStdString();
    QStringList lines = logged.err.split('\n', Qt::SkipEmptyParts);
    // At least the header, one progress line and the totals. The first and last are taken off
    // below, which leaves progress lines alone in the list.
    ASSERT_GE(lines.size(), 3);
    // Splitting removed the line end that the header's pattern asks for, so it is put back for the
    // match.
    EXPECT_TRUE(QRegularExpression("^" + kRunHeader).match(lines.takeFirst() + '\n').hasMatch()) << logged.err.toStdString();
    const QRegularExpressionMatch last = QRegularExpression("^Archivo generado: .*demo\\.xlsx \\((\\d+) filas\\)\\.\\n$").match(logged.out);
    ASSERT_TRUE(last.hasMatch()) << logged.out.toStdString();
    const qint64 total = last.captured(1).toLongLong();
    // The log ends with the rows written and their totals.
    const QRegularExpressionMatch written = QRegularExpression("^Escritas ([\\d.]+) filas · Valor -?[\\d.]+,\\d\\d · Cantidad -?[\\d.]+(,\\d+)?\\.$")
                                                .match(lines.takeLast());
    ASSERT_TRUE(written.hasMatch()) << logged.err.toStdString();
    // The log writes thousands with dots and the result line does not, so the dots are removed
    // before the two counts are compared.
    EXPECT_EQ(written.captured(1).remove(QLatin1Char('.')).toLongLong(), total);
    // Keeps the test meaningful: with 45056 rows or fewer there might be too few progress calls
    // for the limit of one line per tenth to matter.
    ASSERT_GT(total, 11 * 4096) << "more progress calls (one per 4096 rows) than tenths";
    // The file's rows, written as they are read: at most one line per tenth, ending at 100%. The
    // rows in all are a forecast from the part of the employees read until the last line.
    const QRegularExpression progress("^(Exportando): (\\d+)% \\((\\d+) de (\\d+) filas, \\d+ filas/s\\)$");
    QString phase;
    // Below the first tenth, so a line for 0 to 9 per cent is accepted too.
    int previousTenth = -1;
    QStringList phases;
    int exportLines = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = progress.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        if (m.captured(1) != phase) {
            phase = m.captured(1);
            phases << phase;
            previousTenth = -1;
        }
        exportLines += phase == QLatin1String("Exportando");
        EXPECT_LE(m.captured(3).toLongLong(), m.captured(4).toLongLong());
        // The percentage is cut, not rounded: 4096 of 54000 rows is 7.58 and has to be shown as 7.
        // A run that is not finished can therefore not claim 100.
        EXPECT_EQ(m.captured(2).toLongLong(), m.captured(3).toLongLong() * 100 / m.captured(4).toLongLong());
        const int tenth = m.captured(2).toInt() / 10;
        // Strictly greater, so two lines within the same tenth fail. Tenths may be skipped when
        // the export is quick.
        EXPECT_GT(tenth, previousTenth) << "one line per tenth: " << line.toStdString();
        previousTenth = tenth;
    }
    EXPECT_EQ(phases, (QStringList{"Exportando"})) << logged.err.toStdString();
    // The file's progress comes by time (about every 200 ms) rather than by rows, so a quick
    // write gives fewer lines than tenths, down to its end alone.
    EXPECT_GE(exportLines, 1) << logged.err.toStdString();
    // The tenths go from 0 to 10, which gives eleven lines at most.
    EXPECT_LE(exportLines, 11) << logged.err.toStdString();
    // At the end the forecast must have become the real total. The speed varies, so that part is
    // taken from the line itself.
    EXPECT_EQ(lines.last(), QStringLiteral("Exportando: 100% (%1 de %1 filas, ").arg(total) + lines.last().section(", ", 1));

    // On a terminal: the bar is redrawn in place and the count reaches the total.
    int master = -1, slave = -1;
    // The child's standard error becomes the terminal side of the pair, so the host finds a
    // terminal there, while standard output is still collected apart.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const Result drawn = Run(arguments, QStringLiteral(HOST_PATH), [slave] { dup2(slave, STDERR_FILENO); });
    // The parent's copy is closed so that the terminal side has no holder left once the host has
    // ended.
    close(slave);
    QByteArray screen;
    // Keeps the reading loop from blocking when the terminal's buffer has been emptied; read then
    // returns an error and the loop ends.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, n);
    close(master);
    ASSERT_EQ(drawn.status, 0);
    const QString text = QString::fromUtf8(screen);
    // A carriage return without a line feed goes back to the start of the same line. At least two
    // drawings show that the bar was renewed in place.
    EXPECT_GE(text.count("\rExportando ["), 2) << text.toStdString();
    // While the statements run nothing can be redrawn: the line says what the run waits for.
    // The log's first line comes first; a terminal ends it with CR LF. The detail, counted
    // alongside, is told once the bar is full, on a line of its own.
    EXPECT_TRUE(QRegularExpression("^" + kRunHeader.chopped(2) + "\\r?\\n\\rConsultando los valores agrupados\\.\\.\\.\\rExportando \\[")
                    .match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(QRegularExpression("100% \\d+/\\d+ filas .*\\r?\\n\\rDetalle: \\d{1,3}(\\.\\d{3})* registros · Valor -?[\\d.]+,\\d\\d · Cantidad -?[\\d.]+(,\\d+)?\\r?\\n")
                    .match(text).hasMatch()) << text.toStdString();
    EXPECT_FALSE(text.contains("Exportando: ")) << "no log lines on a terminal";
    EXPECT_TRUE(text.contains(QStringLiteral("[##############################] 100% %1/%1 filas  ").arg(total))) << text.toStdString();
    EXPECT_TRUE(QRegularExpression("\\d+ filas/s  quedan \\d\\d:\\d\\d").match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(drawn.out.startsWith(QStringLiteral("Archivo generado: ") + Path("demo.xlsx"))) << drawn.out.toStdString();
}

// The build tree installed once, as `cmake --install --prefix` does, and then moved as a whole:
// nothing in it may point back at the build tree or at the prefix it was installed into. Its runs
// have no LD_LIBRARY_PATH, so only the binaries' own run paths find the libraries.
class InstalledTree : public Batch {
public:
    // Runs once for all tests of this class, since an installation takes long. They share the
    // tree, so a test that changes it has to put it back.
    static void SetUpTestSuite()
    {
        FTree = std::make_unique<QTemporaryDir>();
        const QString installedAt = FTree->filePath(QStringLiteral("prefijo"));
        QProcess install;
        install.start(QStringLiteral(CMAKE_PROGRAM), {"--install", QStringLiteral(BUILD_DIR), "--prefix", installedAt});
        // The exit code is read after the checks that the command ended in time and normally,
        // since otherwise it says nothing. Problems are stored as text and reported by SetUp, so
        // that each test shows the reason.
        if (!install.waitForFinished(300000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
            FInstallError = QStringLiteral("cmake --install failed: ") + QString::fromUtf8(install.readAllStandardError());
        else if (!QDir().rename(installedAt, Prefix()))
            FInstallError = QStringLiteral("the installed tree could not be moved");
    }
    // Deletes the tree when the last test of the class is done, instead of leaving it to the
    // destruction of static objects after main.
    static void TearDownTestSuite() { FTree.reset(); }

    void SetUp() override
    {
        // Has to come first: it fills Env from the system's environment, and removing the variable
        // earlier would be undone.
        Batch::SetUp();
        ASSERT_TRUE(FInstallError.isEmpty()) << FInstallError.toStdString();
        Env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    }

    // Where the tree is after the move. The folder it was installed into no longer exists, so a
    // path to it left in a binary leads nowhere.
    static QString Prefix() { return FTree->filePath(QStringLiteral("movido")); }
    static QString PackageLibDir() { return Prefix() + QStringLiteral("/" PACKAGE_LIBDIR); }
    // Includes system entries, so broken links are seen as well, and is sorted by name to be
    // compared with a fixed list.
    static QStringList Entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name); }

    static std::unique_ptr<QTemporaryDir> FTree;
    static QString FInstallError;
};
// Static members of the class need this definition outside it. The pointer stays empty until
// SetUpTestSuite creates the folder.
std::unique_ptr<QTemporaryDir> InstalledTree::FTree;
QString InstalledTree::FInstallError;

// The complete set the package may contain. The tests count binaries by it and reject others, so a
// new library has to be added here.
const char* const kPackageLibraries[] = {"libvcl.so", "libappserver.so", "libZentixControls.so", "libZentixProcesos.so", "libDAvEveri.so"};

TEST_F(InstalledTree, ProgramsGoToBinAndLibrariesToThePackagesOwnFolder)
{
    EXPECT_EQ(Entries(Prefix() + "/" INSTALL_BINDIR), (QStringList{"zentix-demodb", "zentix-host"}));
    // The system's library folder gets the package's folder and nothing else.
    EXPECT_EQ(Entries(Prefix() + "/" INSTALL_LIBDIR), QStringList{QFileInfo(PackageLibDir()).fileName()});

    // Checked in both directions: each expected library is there under its versioned name, and
    // each entry found begins with a known name. The second part lets links and longer version
    // numbers through but no foreign file.
    const QStringList libraries = Entries(PackageLibDir());
    for (const char* name : kPackageLibraries)
        EXPECT_TRUE(libraries.contains(QLatin1String(name) + "." SOVERSION)) << name << " " << libraries.join(' ').toStdString();
    // The host loads its plug-in by the plain name.
    EXPECT_TRUE(libraries.contains("libDAvEveri.so"));
    for (const QString& file : libraries)
        EXPECT_TRUE(std::any_of(std::begin(kPackageLibraries), std::end(kPackageLibraries),
                                [&](const char* name) { return file.startsWith(QLatin1String(name)); }))
            << "not one of the package's libraries: " << file.toStdString();
}

TEST_F(InstalledTree, EveryBinaryFindsThePackagesLibrariesThroughARunPathRelativeToItself)
{
    // The names decide later whether a needed library is the package's own or the system's.
    const QStringList libraries = Entries(PackageLibDir());
    const QSet<QString> packaged(libraries.begin(), libraries.end());
    QStringList binaries;
    // Links are left out so that a library with several names is counted once.
    for (QDirIterator it(Prefix(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        // The first four bytes mark an ELF file. The literal is in two parts because "E" is a
        // hexadecimal digit, and written together it would be read as part of the \x7f escape.
        if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF"))
            binaries << file.fileName();
    }
    // Two programs and five libraries, seven in all. Fewer would mean that the loop below passes
    // over some binary.
    EXPECT_EQ(binaries.size(), 2 + qsizetype(std::size(kPackageLibraries))) << binaries.join(' ').toStdString();

    static const QRegularExpression runPathLine(QStringLiteral("\\((RPATH|RUNPATH)\\)\\s+Library r(un)?path: \\[(.*)\\]"));
    static const QRegularExpression neededLine(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[(.*)\\]"));
    for (const QString& binary : binaries) {
        SCOPED_TRACE(binary.toStdString());
        // The option -W keeps readelf from wrapping long lines, which the patterns expect to be
        // whole.
        const Result dynamic = Run({"-d", "-W", binary}, QStringLiteral("readelf"));
        ASSERT_EQ(dynamic.status, 0) << dynamic.err.toStdString();
        QStringList searched;
        for (auto m = runPathLine.globalMatch(dynamic.out); m.hasNext();) {
            const QRegularExpressionMatch entry = m.next();
            EXPECT_EQ(entry.captured(1), "RUNPATH") << "an RPATH would outrank LD_LIBRARY_PATH";
            for (const QString& dir : entry.captured(3).split(':')) {
                EXPECT_TRUE(dir.startsWith(QLatin1String("$ORIGIN"))) << "not relative to the binary: " << dir.toStdString();
                // The loader replaces $ORIGIN with the folder of the binary, and the same is done
                // here: "$ORIGIN/../lib" for a program in /p/bin gives /p/bin/../lib.
                searched << QFileInfo(binary).path() + dir.mid(int(std::strlen("$ORIGIN")));
            }
        }
        // Each of the package's libraries it needs is in a folder of its run path.
        for (auto m = neededLine.globalMatch(dynamic.out); m.hasNext();) {
            const QString needed = m.next().captured(1);
            // Libraries of the system are found in the loader's usual places and need no entry in
            // the run path.
            if (packaged.contains(needed)) {
                EXPECT_TRUE(std::any_of(searched.begin(), searched.end(),
                                        [&](const QString& dir) { return QFileInfo::exists(dir + "/" + needed); }))
                    << needed.toStdString() << " is not found through " << searched.join(':').toStdString();
            }
        }
    }
}

// The option names of a help's entries ("  -h, --help   Muestra...", "  --server <servidor>").
QStringList OptionNames(const QStringList& terms)
{
    // The condition before the hyphens keeps one inside a word from starting a name, so
    // "--max-connections" counts once and not also as "-connections".
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[A-Za-z][\\w-]*"));
    QSet<QString> names;
    for (const QString& term : terms)
        for (auto m = option.globalMatch(term); m.hasNext();)
            names.insert(m.next().captured());
    // A QSet has no fixed order, so the names are sorted before two lists are compared. Names
    // repeated in the help or the page count once.
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted;
}

QStringList HelpOptionTerms(const QString& help)
{
    // An entry is an indented line beginning with a hyphen. Its term ends at two blanks or at the
    // end of the line, so "  -h, --help   Muestra" gives "-h, --help" and options mentioned in a
    // description are not picked up.
    static const QRegularExpression entry(QStringLiteral("^ +(-\\S.*?)(?: {2,}|$)"), QRegularExpression::MultilineOption);
    QStringList terms;
    for (auto m = entry.globalMatch(help); m.hasNext();)
        terms << m.next().captured(1);
    return terms;
}

// The tags of a page's tagged paragraphs (the line after each ".TP"), as text.
QStringList ManPageTags(const QString& roff)
{
    static const QRegularExpression tag(QStringLiteral("^\\.TP(?: \\d+)?\\n(.*)$"), QRegularExpression::MultilineOption);
    // Font changes and escaped hyphens are taken out of the page's source, so "\fB\-\-help\fR"
    // becomes "--help" and can be compared with the help.
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    QStringList tags;
    for (auto m = tag.globalMatch(roff); m.hasNext();)
        tags << m.next().captured(1).remove(font).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    return tags;
}

TEST_F(InstalledTree, EachProgramHasAManualPageWithTheOptionsOfItsHelp)
{
    // Goes through what was installed and not through a fixed list, so a program added later needs
    // a manual page too.
    for (const QString& program : Entries(Prefix() + "/" INSTALL_BINDIR)) {
        SCOPED_TRACE(program.toStdString());
        const Result page = Run({"-dc", Prefix() + "/" INSTALL_MANDIR "/man1/" + program + ".1.gz"}, QStringLiteral("gzip"));
        ASSERT_EQ(page.status, 0) << page.err.toStdString();
        const Result help = Run({"--help"}, Prefix() + "/" INSTALL_BINDIR "/" + program);
        ASSERT_EQ(help.status, 0) << help.err.toStdString();

        EXPECT_TRUE(page.out.contains(QStringLiteral("\n.TH %1 1 ").arg(program.toUpper().replace("-", "\\-")))) << page.out.toStdString();
        // The line whatis and apropos read: the name and what the program is.
        const QRegularExpression whatis(QStringLiteral("\\n\\.SH NOMBRE\\n%1 \\\\- \\S").arg(QString(program).replace("-", "\\\\\\-")));
        EXPECT_TRUE(whatis.match(page.out).hasMatch()) << page.out.toStdString();

        const QStringList options = OptionNames(HelpOptionTerms(help.out));
        // Without this, a help whose format no longer fits the pattern could give an empty list,
        // equal to an empty one from the page.
        EXPECT_TRUE(options.contains("--help")) << help.out.toStdString();
        // Equal lists mean that neither side has an option the other lacks.
        EXPECT_EQ(OptionNames(ManPageTags(page.out)), options);
    }
}

TEST_F(InstalledTree, HostRunsTheBatchWithThePluginAndLibrariesOfItsPrefix)
{
    // Passed to Run in place of the program of the build tree; the rest of the run is the same as
    // in the other tests.
    const QString installed = Prefix() + "/" INSTALL_BINDIR "/zentix-host";
    const QString file = Path(QStringLiteral("instalado.xlsx"));
    ExpectWritten(Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", file}, installed),
                  file, std::size(kGroupedJanuary));
    ExpectRows(file, [](const ExpectedRow&) { return true; });

    // Its help lists the fields of --where from the plug-in of its prefix.
    const Result help = Run({"--help"}, installed);
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("\n  COD_CONC  Cód. Concepto\n"))) << help.out.toStdString();

    // Without its plug-in it names the package's folder of its own prefix as where it looked; the
    // help says the fields could not be listed, and why.
    const QString plugin = PackageLibDir() + "/libDAvEveri.so";
    ASSERT_TRUE(QFile::rename(plugin, plugin + ".aparte"));
    const Result missing = Run(QStringList{"--batch"} + SqliteConnection() + January() + QStringList{"--out", file}, installed);
    const Result helpAlone = Run({"--help"}, installed);
    // Put back before the results are looked at, so the plug-in is in place for the other tests
    // whatever the checks say.
    ASSERT_TRUE(QFile::rename(plugin + ".aparte", plugin));
    EXPECT_EQ(missing.status, 1);
    // The folder is resolved to its real path, as the message gives it, and the plain name is
    // added afterwards. The file itself is not resolved, since the message names it as the host
    // asked for it.
    const QString expected = QFileInfo(PackageLibDir()).canonicalFilePath() + "/libDAvEveri.so";
    EXPECT_TRUE(missing.err.contains(QStringLiteral("No se pudo cargar el módulo del reporte (%1)").arg(expected))) << missing.err.toStdString();
    EXPECT_EQ(helpAlone.status, 0) << helpAlone.err.toStdString();
    // The help breaks long lines and indents what follows by two blanks. Joining them again lets
    // the message be found as one text.
    EXPECT_TRUE(QString(helpAlone.out).replace(QStringLiteral("\n  "), QStringLiteral(" "))
                    .contains(QStringLiteral("No se pudieron listar los campos: No se pudo cargar el módulo del reporte (%1)").arg(expected)))
        << helpAlone.out.toStdString();
    EXPECT_FALSE(helpAlone.out.contains(QStringLiteral("Cód. Concepto")));

    // The second program is started as well, to see that its libraries are found from the moved
    // tree.
    const Result demodb = Run({"--help"}, Prefix() + "/" INSTALL_BINDIR "/zentix-demodb");
    EXPECT_EQ(demodb.status, 0) << demodb.err.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // A core application needs no display, so the tests themselves can run under a scheduler like
    // the program they check.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The options as the host reads them, without starting a run: the --where text read by the built
// plug-in's service, --month against a set clock, the dates and the prototype code as values, the
// connection values from the command line, the variables and the settings files, and the help.
#include "HostOptions.h"
#include "HostSettings.h"
#include "PluginLibrary.h"
#include "ReportFields.h"
#include "ReportService.h"
#include <vcl/Clock.h>
#include <vcl/DateTime.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <memory>
#include <ostream>

// Checks what ParseHostOptions makes of a list of arguments, an environment and a set of settings
// files that the tests supply themselves. Parse and ParseBatch both go through ParseWith, which
// gathers the result, the message, the exit status and the filled options in one Parsed.
// Conditions are read by the service loaded from PLUGIN_PATH, either called directly through
// Service or handed to the parser by ThePlugin; two tests pass a finder that fails instead.
// BatchMonth sets the process-wide clock and takes it away again, and HostSettingsFilesTest keeps
// the files it writes until the test ends.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A false ok means that there is no run to go on with, which is not always an error: --help gives
// ok false with status 0. The status starts at -1, which no test expects, so a parser that forgot
// to set it would not pass for a success.
struct Parsed {
    bool ok = false;
    int exitCode = -1;
    QString message;
    HostOptions options;
};

// The built plug-in's service, as the host finds it.
ReportService::TService& Service()
{
    QString error;
    ReportService::TService* service = PluginLibrary::FindService(QStringLiteral(PLUGIN_PATH), error);
    // A plug-in that does not load is thrown as an exception carrying the loader's own reason,
    // which GoogleTest reports as a failure of the test that asked. The service is handed out by
    // reference and nothing here releases it.
    if (!service)
        throw std::runtime_error(error.toStdString());
    return *service;
}

// The finder ignores the path it is given, so the built plug-in answers whatever path the parser
// asks for. It does not fill the error text either, as Service throws when the plug-in is missing.
ReportServiceFinder ThePlugin()
{
    return [](const QString&, QString&) { return &Service(); };
}

// Puts the program's name in front, because the parser takes the list as a process gets it, with
// the first entry being the program. The options are filled in place, so a test can also look at
// them after a refusal.
Parsed ParseWith(const QStringList& arguments, const QProcessEnvironment& environment, const HostSettingsFiles& files,
                 const ReportServiceFinder& find = ThePlugin())
{
    Parsed parsed;
    parsed.ok = ParseHostOptions(QStringList{QStringLiteral("zentix-host")} + arguments, environment, files, parsed.options,
                                 parsed.message, parsed.exitCode, find);
    return parsed;
}

// Without variables or settings files: what this machine has set never counts.
Parsed Parse(const QStringList& arguments)
{
    return ParseWith(arguments, QProcessEnvironment(), {});
}

// Adds --batch and one --out before the arguments given. A test that repeats --out on purpose, or
// puts --batch elsewhere, has to use Parse and write out the whole line.
Parsed ParseBatch(const QStringList& arguments)
{
    return Parse(QStringList{QStringLiteral("--batch"), QStringLiteral("--out"), QStringLiteral("r.xlsx")} + arguments);
}

using TFault = ReportService::TConditionsRead::TFault;

// The texts go straight to the service, without the command line. Whatever way a condition is
// written, the expected result uses the field's name and the short operator: "Nombre del Concepto
// contiene básico" becomes NOM_CONC, contains, básico.
TEST(ServiceConditions, ReadTheFieldByNameOrLabelAndTheOperatorInEitherForm)
{
    // Blanks before the value are dropped, as with the two in front of María José, but one at its
    // end stays, as in "empieza por ". Tabs separate like blanks. Case and accents do not count in
    // a field's label, while the value keeps its own.
    const struct {
        const char* text;
        const char* field;
        const char* op;
        const char* value;
    } cases[] = {
        {"COD_CONC = 1", "COD_CONC", "=", "1"},
        {"cod_conc <= 1", "COD_CONC", "<=", "1"},
        {"NOM_EMPL  =  María José", "NOM_EMPL", "=", "María José"},
        {"APE_EMPL begins O'B", "APE_EMPL", "begins", "O'B"},
        {"Nombre del Concepto contiene básico", "NOM_CONC", "contains", "básico"},
        {"NOMBRE DEL CONCEPTO Contiene básico", "NOM_CONC", "contains", "básico"},
        {"Apellidos empieza por O'B", "APE_EMPL", "begins", "O'B"},
        {"Apellidos EMPIEZA POR O'B", "APE_EMPL", "begins", "O'B"},
        {"Cód. Concepto >= 2", "COD_CONC", ">=", "2"},
        {"cod. concepto <> 2", "COD_CONC", "<>", "2"},
        {"Co\u0301d. Concepto = 2", "COD_CONC", "=", "2"}, // the accent typed as a combining mark
        {"Identificación = 1001", "COD_EMPL", "=", "1001"},
        {"identificacion = 1001", "COD_EMPL", "=", "1001"},
        {"Tipo Identificación = C", "TIP_DOCU", "=", "C"},
        {"Cód. Área > 300", "COD_AREA", ">", "300"},
        {"Valor < 0", "VAL_ACUM", "<", "0"},
        // The value is the rest as typed, even when it reads like an operator or a field.
        {"NOM_CONC = contiene x", "NOM_CONC", "=", "contiene x"},
        {"NOM_CONC contains empieza por ", "NOM_CONC", "contains", "empieza por "},
        {"Nombres = Nombres", "NOM_EMPL", "=", "Nombres"},
        {"  \tSexo\t=\tF", "SEX_EMPL", "=", "F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReportService::TConditionsRead read = Service().ReadConditions({QString::fromUtf8(c.text)});
        // Stops this case when the text was refused, since the lines below index the first
        // condition.
        ASSERT_EQ(read.Fault, TFault::None) << read.Refusal.toStdString();
        ASSERT_EQ(read.Conditions.size(), 1u);
        const TCondicionQbe& given = read.Conditions[0].Escrita;
        EXPECT_EQ(given.Campo, QString::fromUtf8(c.field));
        EXPECT_EQ(given.Operador, QString::fromUtf8(c.op));
        EXPECT_EQ(given.Valor, QString::fromUtf8(c.value));
        // The resolved name has to stand in two places: in the condition as text, Escrita, and in
        // the checked condition around it.
        EXPECT_EQ(read.Conditions[0].Campo, QString::fromUtf8(c.field));
    }
    // Checked against the detail's fields: each value read as its field's type, in the order given.
    const ReportService::TConditionsRead both = Service().ReadConditions({"Cód. Concepto = 7", "Valor >= 1.234,5"});
    ASSERT_EQ(both.Fault, TFault::None) << both.Refusal.toStdString();
    ASSERT_EQ(both.Conditions.size(), 2u);
    // The field decides the type of the value: COD_CONC gives an integer, while Valor below gives
    // a double.
    EXPECT_EQ(both.Conditions[0].Valor.AsInteger(), 7);
    // The dot groups thousands and the comma marks the decimals, so "1.234,5" is 1234.5.
    EXPECT_EQ(both.Conditions[1].Valor.AsFloat(), 1234.5) << "a number as the screen writes it";
}

TEST(ServiceConditions, RefuseAnUnknownFieldOperatorOrValueListingThemAndTellAnIncompleteOneApart)
{
    // A text is judged from left to right: field, operator, presence of a value, then the value
    // itself. "COD_CONC =1 2" fails at the operator because the word after the field is "=1",
    // whereas "COD_CONC =1" has just two words and counts as incomplete. "NOM_CONC empieza por"
    // has a full operator and no value, so it is incomplete too, but "NOM_CONC empieza x" has no
    // known operator.
    const struct {
        const char* text;
        TFault fault;
        const char* says; // a part of the message
    } cases[] = {
        {"FOO = 1", TFault::UnknownField, "La condición \"FOO = 1\" no empieza por un campo de la consulta."},
        {"Nombre del Conceptos = 1", TFault::UnknownField, "no empieza por un campo"}, // a label ends at a blank
        {"Codigo Concepto = 1", TFault::UnknownField, "no empieza por un campo"},
        // The run's own company is no condition: the criteria dialog does not offer it either.
        {"COD_EMPR = 2", TFault::UnknownField, "no empieza por un campo"},
        {"Empresa = 2", TFault::UnknownField, "no empieza por un campo"},
        {"COD_CONC ~ 1", TFault::UnknownOperator,
         "En la condición \"COD_CONC ~ 1\" no hay un operador válido después del campo COD_CONC (Cód. Concepto)."},
        {"COD_CONC =1 2", TFault::UnknownOperator, "no hay un operador válido"}, // an operator ends at a blank
        {"NOM_CONC contienen x", TFault::UnknownOperator, "no hay un operador válido"},
        {"NOM_CONC empieza x", TFault::UnknownOperator, "no hay un operador válido"},
        {"NOM_CONC empieza por", TFault::Incomplete, "debe tener la forma \"CAMPO OPERADOR VALOR\""},
        {"Nombre del Concepto contiene   ", TFault::Incomplete, "debe tener la forma"},
        {"COD_CONC =", TFault::Incomplete, "debe tener la forma"},
        {"COD_CONC =1", TFault::Incomplete, "debe tener la forma"}, // two words, as ever
        {"   ", TFault::Incomplete, "debe tener la forma"},
        {"COD_CONC = uno", TFault::Value, "El valor \"uno\" no es válido para el campo \"Cód. Concepto\"..."},
        {"Valor >= 1.000", TFault::Value, "1.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReportService::TConditionsRead read = Service().ReadConditions({QString::fromUtf8(c.text)});
        EXPECT_EQ(read.Fault, c.fault);
        EXPECT_TRUE(read.Refusal.contains(QString::fromUtf8(c.says))) << read.Refusal.toStdString();
        // A refused text leaves no condition behind, so a caller that overlooked the fault would
        // find nothing to run with.
        EXPECT_TRUE(read.Conditions.empty());
        // The refusal has to help the user choose, so it lists the fields by name and label. Three
        // of them are looked for as a sample.
        if (c.fault == TFault::UnknownField) {
            for (const char* listed : {"COD_EMPL (Identificación)", "NOM_CONC (Nombre del Concepto)", "CAN_ACUM (Cantidad)"})
                EXPECT_TRUE(read.Refusal.contains(QString::fromUtf8(listed))) << read.Refusal.toStdString();
        }
        // The operators are listed in both forms, the Spanish words and the short ones, because
        // either can be typed.
        if (c.fault == TFault::UnknownOperator) {
            for (const char* listed : {"<>, <, <=", "\"empieza por\" o begins", "\"contiene\" o contains"})
                EXPECT_TRUE(read.Refusal.contains(QString::fromUtf8(listed))) << read.Refusal.toStdString();
        }
    }
    // The first text that does not read is told, whatever follows it.
    const ReportService::TConditionsRead first = Service().ReadConditions({"COD_CONC = 1", "FOO = 1", "COD_CONC ="});
    // Of the three texts the first is good, the second names an unknown field and the third lacks
    // a value. The fault reported is the second one's, so the order in which the texts were given
    // decides.
    EXPECT_EQ(first.Fault, TFault::UnknownField);
    EXPECT_TRUE(first.Refusal.startsWith("La condición \"FOO = 1\"")) << first.Refusal.toStdString();
}

// Two statuses are kept apart here: 1 when the report refuses a condition that is complete, and 2,
// with the usage text, when the condition does not have its three parts.
TEST(BatchOptions, ConditionRefusalsAreTheReportsAndAnIncompleteOneIsAUsageError)
{
    const Parsed read = ParseBatch({"--where", "Nombre del Concepto contiene básico", "--where", "COD_CONC = 1"});
    ASSERT_TRUE(read.ok) << read.message.toStdString();
    ASSERT_EQ(read.options.BatchRun.Conditions.size(), 2u);
    // The options hold the operator as the service resolved it, not the word "contiene" that was
    // typed.
    EXPECT_EQ(read.options.BatchRun.Conditions[0].Operador, "contains");
    EXPECT_EQ(read.options.BatchRun.Conditions[1].Campo, "COD_CONC");

    const Parsed unknown = ParseBatch({"--where", "FOO = 1"});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_FALSE(unknown.message.contains("Uso:")) << "a refusal, not a usage error";

    const Parsed incomplete = ParseBatch({"--where", "COD_CONC ="});
    EXPECT_FALSE(incomplete.ok);
    // An incomplete condition is treated like a badly typed command line, so the short batch usage
    // follows the message after an empty line.
    EXPECT_EQ(incomplete.exitCode, 2);
    EXPECT_TRUE(incomplete.message.contains("\n\nUso: zentix-host --batch ")) << incomplete.message.toStdString();

    const Parsed value = ParseBatch({"--where", "COD_CONC = uno"});
    EXPECT_FALSE(value.ok);
    EXPECT_EQ(value.exitCode, 1);
    // The service's sentence is passed on word for word, with neither the option's name in front
    // nor the usage after it.
    EXPECT_EQ(value.message, QStringLiteral("El valor \"uno\" no es válido para el campo \"Cód. Concepto\"..."));

    // Without the report there is nobody to read them: refused with the reason, as a run would be.
    const Parsed alone = ParseWith({"--batch", "--out", "r.xlsx", "--where", "COD_CONC = 1"}, QProcessEnvironment(), {},
                                   [](const QString&, QString& error) {
                                       // Behaves like a plug-in that cannot be loaded: it fills in
                                       // the reason and returns null. The parser has to show this
                                       // very text and end with status 1.
                                       error = QStringLiteral("No se pudo cargar el módulo del reporte (x.so): falta.");
                                       return static_cast<ReportService::TService*>(nullptr);
                                   });
    EXPECT_FALSE(alone.ok);
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_EQ(alone.message, QStringLiteral("No se pudo cargar el módulo del reporte (x.so): falta."));
}

// A value that must be one of a list, an unknown option and a single-value option given twice are
// usage errors, each named with its dashes as it was typed; --where alone is repeatable.
TEST(HostOptions, ListValuesUnknownOptionsAndRepeatedOnesAreUsageErrorsNamedWithTheirDashes)
{
    // Each message is the text expected before the usage. "--verbose=3" is named without its
    // value, and a word after a single dash, such as "-verbose", gets a hint that "-x" does not.
    // "--company 1" and "--company=2" count as the same option given twice, and the number of
    // times is counted, as the three --out show.
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"--protocol", "mysql"}, "--protocol: \"mysql\" no es un protocolo válido; use SQLITE o POSTGRESQL."},
        {{"--protocol", ""}, "--protocol: \"\" no es un protocolo válido; use SQLITE o POSTGRESQL."},
        {{"--sslmode", "tls"}, "--sslmode: \"tls\" no es un modo válido; use disable, allow, prefer, require, verify-ca o verify-full."},
        {{"--batch", "--out", "r.csv", "--csv-format", "tsv"}, "La forma de --csv-format \"tsv\" no es válida; use rfc4180 o excel."},
        {{"--verbose"}, "Opción desconocida: --verbose"},
        {{"--verbose=3"}, "Opción desconocida: --verbose"},
        {{"-x"}, "Opción desconocida: -x"},
        {{"-verbose"}, "Opción desconocida: -verbose (las opciones de más de una letra llevan dos guiones: --verbose)"},
        {{"--batch", "--out", "r.xlsx", "--month", "01/2024", "--month", "02/2024"},
         "La opción --month se dio 2 veces; dé una sola (solo --where se puede repetir)."},
        {{"--batch", "--out", "a.xlsx", "--out", "b.xlsx", "--out", "c.xlsx"},
         "La opción --out se dio 3 veces; dé una sola (solo --where se puede repetir)."},
        {{"--server", "a.db", "--server", "b.db"}, "La opción --server se dio 2 veces; dé una sola (solo --where se puede repetir)."},
        {{"--company", "1", "--company=2"}, "La opción --company se dio 2 veces; dé una sola (solo --where se puede repetir)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.ok);
        // These are all faults in how the line was typed, so the status is 2 in each case, with or
        // without --batch.
        EXPECT_EQ(parsed.exitCode, 2);
        // A batch run is told its short usage, a window run the whole help.
        const QString usage = c.arguments.contains("--batch") ? QStringLiteral("Uso: zentix-host --batch ") : QStringLiteral("Uso: zentix-host [");
        // The start is compared, not just any part, so nothing may come before the message; an
        // empty line and the matching usage have to follow it.
        EXPECT_TRUE(parsed.message.startsWith(QString::fromUtf8(c.message) + "\n\n" + usage)) << parsed.message.toStdString();
    }

    const Parsed read = ParseBatch({"--protocol", " postgresql ", "--where", "COD_CONC = 1", "--where", "COD_CONC = 2"});
    ASSERT_TRUE(read.ok) << read.message.toStdString();
    // The blanks around the protocol are dropped and the name is put in capitals. In the table
    // above "mysql" is quoted back just as it was typed.
    EXPECT_EQ(read.options.Protocol, "POSTGRESQL");
    EXPECT_EQ(read.options.BatchRun.Conditions.size(), 2u);
}

// Settings files of the test's own, each in a folder of its own: QSettings keeps what it read of
// a path for the life of the process.
class HostSettingsFilesTest : public ::testing::Test {
protected:
    // Writes the bytes unchanged, so a case can hold a NUL or broken UTF-8, and returns the path.
    // Each call makes a new folder, so no path is used twice within the process. The QFile closes
    // when the function returns, which puts the text on disk before the parser opens it.
    QString File(const QByteArray& lines)
    {
        FDirs.push_back(std::make_unique<QTemporaryDir>());
        const QString path = FDirs.back()->filePath(QStringLiteral("zentix-host.conf"));
        QFile file(path);
        // EXPECT and not ASSERT, because GoogleTest's fatal checks can be used only in functions
        // that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
        return path;
    }

    // Owns the folders until the test ends. Each one deletes itself when destroyed, so dropping an
    // entry earlier would take away a file that a parse still needs.
    std::vector<std::unique_ptr<QTemporaryDir>> FDirs;
};

TEST_F(HostSettingsFilesTest, TheCommandLineOverridesTheVariablesWhichOverrideTheUsersFileWhichOverridesTheSystems)
{
    // One entry per setting, with a value for each of the four places it can come from. given and
    // read have the same order, from the weakest place to the strongest, and highest is used as
    // the index into both.
    const struct {
        const char* key;
        const char* variable;
        const char* option;
        std::array<const char*, 4> given; // the system's file, the user's, the variable, the command line
        std::array<const char*, 4> read;  // what the options hold when that level is the highest one given
        // The value expected when no place gives one: a real default for the protocol and the
        // company, an empty text or 0 for the rest.
        const char* none;                 // with none given
        // Turns the option into text, numbers included, so that one comparison serves all the
        // settings.
        std::function<QString(const HostOptions&)> field;
    } cases[] = {
        {"protocol", "ZENTIX_PROTOCOL", "--protocol", {"postgresql", "SQLite", "POSTGRESQL", "sqlite"},
         {"POSTGRESQL", "SQLITE", "POSTGRESQL", "SQLITE"}, "SQLITE", [](const HostOptions& o) { return o.Protocol; }},
        {"server", "ZENTIX_SERVER", "--server", {"sistema.example:5432", "usuario.example", "entorno.example", "linea.example"},
         {"sistema.example:5432", "usuario.example", "entorno.example", "linea.example"}, "", [](const HostOptions& o) { return o.Server; }},
        {"alias", "ZENTIX_ALIAS", "--alias", {"nomina_s", "nomina_u", "nomina_e", "nomina_l"},
         {"nomina_s", "nomina_u", "nomina_e", "nomina_l"}, "", [](const HostOptions& o) { return o.Alias; }},
        {"user", "ZENTIX_USER", "--user", {"rrhh_s", "rrhh_u", "rrhh_e", "rrhh_l"}, {"rrhh_s", "rrhh_u", "rrhh_e", "rrhh_l"}, "",
         [](const HostOptions& o) { return o.User; }},
        {"company", "ZENTIX_COMPANY", "--company", {"11", "12", "13", "14"}, {"11", "12", "13", "14"}, "1",
         [](const HostOptions& o) { return o.Company; }},
        {"sslmode", "ZENTIX_PG_SSLMODE", "--sslmode", {"disable", "Allow", "prefer", "REQUIRE"}, {"disable", "allow", "prefer", "require"},
         "", [](const HostOptions& o) { return o.SslMode; }},
        {"max-connections", "ZENTIX_MAX_CONNECTIONS", "--max-connections", {"1", " 7 ", "64", "2"}, {"1", "7", "64", "2"}, "0",
         [](const HostOptions& o) { return QString::number(o.MaxConnections); }},
        {"query-timeout", "ZENTIX_QUERY_TIMEOUT", "--query-timeout", {"86400", "1", "600", "30"}, {"86400", "1", "600", "30"}, "0",
         [](const HostOptions& o) { return QString::number(o.QueryTimeoutSeconds); }},
    };
    for (const auto& c : cases) {
        // -1 gives the setting nowhere, 0 in the system's file alone, and 3 in all four places at
        // once. Lower levels stay filled in, so each step shows the new level winning over those
        // below; the 8 settings at 5 levels make 40 parses.
        for (int highest = -1; highest < 4; ++highest) {
            SCOPED_TRACE(std::string(c.key) + ", highest level " + std::to_string(highest));
            const QByteArray key = QByteArray(c.key) + '=';
            // Each file holds another setting too, so that a level is read whole.
            const QString system = File("export-dir=/srv/otro\n" + (highest >= 0 ? key + c.given[0] + '\n' : QByteArray()));
            const QString user = File("# del usuario\n" + (highest >= 1 ? key + c.given[1] + '\n' : QByteArray()));
            QProcessEnvironment environment;
            // Below its level the variable is present but empty, so this also checks that an empty
            // variable counts as not given and lets the files through.
            environment.insert(QLatin1String(c.variable), highest >= 2 ? QLatin1String(c.given[2]) : QLatin1String(""));
            const QStringList line = highest >= 3 ? QStringList{QLatin1String(c.option), QLatin1String(c.given[3])} : QStringList{};
            const Parsed parsed = ParseWith(line, environment, {user, {system}});
            ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
            // With the protocol at level 1, for example, the user's "SQLite" wins over the
            // system's "postgresql" and is read as SQLITE.
            EXPECT_EQ(c.field(parsed.options), QLatin1String(highest < 0 ? c.none : c.read[highest]));
            // Each setting keeps where it came from, as its messages name it.
            const QString from[] = {system + ", clave " + c.key, user + ", clave " + c.key, c.variable, c.option};
            // Finds the setting's entry by comparing keys. It stays empty when the value is the
            // default, which has no origin to name.
            std::optional<SettingValue> kept;
            for (std::size_t i = 0; i < kHostSettingCount; ++i)
                if (SettingKey(HostSetting(i)) == QLatin1String(c.key))
                    kept = parsed.options.Settings.Values[i];
            EXPECT_EQ(kept ? kept->Origin.Name : QString(), highest < 0 ? QString() : from[highest]);
            // The company's origin is kept a second time in CompanyFrom, and both have to agree.
            if (QLatin1String(c.key) == QLatin1String("company")) {
                EXPECT_EQ(parsed.options.CompanyFrom, highest < 0 ? QString() : from[highest]);
            }
        }
    }
    // The export folder has no option: a file's is handed to the window's exporter, the variable
    // itself is the exporter's as it is.
    const struct {
        const char* system;
        const char* user;
        const char* variable;
        // The folder passed on to the exporter; an empty text means that nothing is passed on. A
        // path is tidied on the way, so /srv/informes/../sistema becomes /srv/sistema, and a
        // leading ~ becomes the home folder.
        QString handed;
    } folders[] = {
        {"/srv/informes/../sistema", "", "", "/srv/sistema"},
        {"/srv/sistema", "~/Informes", "", QDir::homePath() + "/Informes"},
        {"/srv/sistema", "~/Informes", "/srv/del-entorno", QString()},
        {"", "", "", QString()},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(std::string(f.system) + " | " + f.user + " | " + f.variable);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ZENTIX_EXPORT_DIR"), QLatin1String(f.variable));
        // Both files have the key in each case, sometimes with nothing after the equals sign. An
        // empty value in the user's file does not hide the system's, as the first case shows.
        const Parsed parsed = ParseWith({}, environment, {File(QByteArray("export-dir=") + f.user + '\n'),
                                                          {File(QByteArray("export-dir=") + f.system + '\n')}});
        ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
        EXPECT_EQ(parsed.options.ExportFolder, f.handed);
    }
}

// A password has no place in a settings file, nor with the server: the refusal names the file and
// the key, says where a password goes and never shows it.
TEST_F(HostSettingsFilesTest, APasswordInAFileOrWithTheServerIsRefusedSayingWhereItGoes)
{
    // A text that appears in no message by chance, so finding it in one means that the password
    // was shown.
    const QString secret = QStringLiteral("s3cr3t-8812");
    // Shared by each refusal below: the message must name the places where a password can go and
    // must not contain the password itself. The status differs with the origin, so each caller
    // checks that.
    const auto expectWhereItGoes = [&](const Parsed& parsed) {
        EXPECT_FALSE(parsed.ok);
        for (const char* where : {"ZENTIX_PASSWORD", "PGPASSWORD", "~/.pgpass", "se escribe cuando el programa la pide"})
            EXPECT_TRUE(parsed.message.contains(QLatin1String(where))) << where << ": " << parsed.message.toStdString();
        EXPECT_FALSE(parsed.message.contains(secret)) << parsed.message.toStdString();
    };
    // The key is recognised in capitals or small letters, in Spanish with or without the ñ, as
    // part of a longer name such as db_pass, and inside a section.
    for (const char* key : {"password", "Password", "contraseña", "Contrasena", "CLAVE", "db_pass", "passwd", "pwd",
                            "conexion/password", "secreto"}) {
        for (const bool inUsers : {true, false}) {
            SCOPED_TRACE(std::string(key) + (inUsers ? " in the user's file" : " in the system's file"));
            // "conexion/password" becomes a section header with the key below it, which the
            // message names again as section and key joined by a slash.
            const QByteArray lines = "server=db.example\n" + QByteArray(key).replace("conexion/", "[conexion]\n") + '=' + secret.toUtf8() + '\n';
            const QString file = File(lines);
            const QString other = File("user=rrhh\n");
            // The command line gives the server as well, so the file's own server is not needed.
            // The file is still refused, whichever of the two it is, while the other one is
            // harmless.
            const Parsed parsed = ParseWith({"--batch", "--out", "r.xlsx", "--server", "db.example"}, {},
                                            inUsers ? HostSettingsFiles{file, {other}} : HostSettingsFiles{other, {file}});
            expectWhereItGoes(parsed);
            EXPECT_EQ(parsed.exitCode, 1);
            EXPECT_TRUE(parsed.message.startsWith(QStringLiteral("El archivo de configuración %1 tiene la clave \"%2\", que parece "
                                                                 "una contraseña: las contraseñas no van en ese archivo.")
                                                      .arg(file, QString::fromUtf8(key))))
                << parsed.message.toStdString();
        }
    }
    // Five ways to carry a password in a connection text: in the user part of a URL, with and
    // without a port, as a keyword, as a parameter of a URL, and as a keyword in capitals with
    // blanks around the equals sign.
    const QString servers[] = {"postgresql://rrhh:" + secret + "@db.example/nomina", "postgres://rrhh:" + secret + "@db.example:5432",
                               "host=db.example password=" + secret, "postgresql://db.example/nomina?user=rrhh&password=" + secret,
                               "host=db.example PASSWORD = " + secret};
    // The same texts as a database or a user name: libpq reads a database name that looks like a
    // connection text as one.
    const struct {
        const char* key;
        const char* variable;
        const char* named;
    } settings[] = {{"server", "ZENTIX_SERVER", "el servidor"}, {"alias", "ZENTIX_ALIAS", "la base de datos"},
                    {"user", "ZENTIX_USER", "el usuario"}};
    // Each of the 5 texts is tried for the 3 settings from 3 origins, 45 refusals in all. The
    // sentence is the same each time; just the origin in front of it and the status change.
    for (const auto& setting : settings) {
        for (const QString& server : servers) {
            SCOPED_TRACE(std::string(setting.key) + ": " + server.toStdString());
            const QString says = QStringLiteral(": %1 lleva una contraseña, que aquí no se muestra").arg(QString::fromUtf8(setting.named));
            const Parsed given = Parse({"--batch", "--out", "r.xlsx", "--protocol", "POSTGRESQL", QStringLiteral("--") + setting.key, server});
            expectWhereItGoes(given);
            // Status 2 because it was typed on the command line. The same text from a variable or
            // from a file gives 1 below.
            EXPECT_EQ(given.exitCode, 2);
            EXPECT_TRUE(given.message.startsWith(QStringLiteral("--") + setting.key + says)) << given.message.toStdString();

            QProcessEnvironment environment;
            environment.insert(QLatin1String(setting.variable), server);
            const Parsed variable = ParseWith({}, environment, {});
            expectWhereItGoes(variable);
            EXPECT_EQ(variable.exitCode, 1);
            EXPECT_TRUE(variable.message.startsWith(QLatin1String(setting.variable) + says)) << variable.message.toStdString();

            // The value is written in quotes so that the blanks some of the texts contain are read
            // as part of one value.
            const QString file = File(setting.key + QByteArray("=\"") + server.toUtf8() + "\"\n");
            const Parsed filed = ParseWith({}, {}, {file, {}});
            expectWhereItGoes(filed);
            EXPECT_EQ(filed.exitCode, 1);
            EXPECT_TRUE(filed.message.startsWith(file + ", clave " + setting.key + says)) << filed.message.toStdString();
        }
    }
    // A server with a user and no password is no refusal of this kind.
    for (const char* server : {"postgresql://rrhh@db.example/nomina", "db.example:5432", "/var/run/postgresql", "[::1]:5433"}) {
        // A user before the @ with no colon and password after it is accepted, and so is the IPv6
        // address, whose colons must not be taken for one.
        SCOPED_TRACE(server);
        EXPECT_TRUE(Parse({"--server", server}).ok);
    }
    // "dbname=nomina" has the form of a connection text but carries no password, so the form alone
    // is no reason to refuse.
    for (const char* name : {"nomina", "rrhh", "dbname=nomina", "Ana María"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Parse({"--alias", name, "--user", name}).ok);
    }
}

// A value a file gives is checked as the command line's is, and its refusal names the file and the
// key; a file that is no list of known keys is refused before any value is used. None is a usage
// error: the usage would not help.
TEST_F(HostSettingsFilesTest, AMalformedFileOrValueIsRefusedNamingTheFileAndTheKey)
{
    // Several cases differ just in where decoding happens. A control character may stand in the
    // file as a raw byte or as an escape like \x1b, and both are refused with its code. C2 85 is
    // valid UTF-8 for U+0085 and is refused as a control character, whereas a lone E9 is no UTF-8
    // at all and is refused by line. The NUL case needs QByteArrayLiteral, which keeps the bytes
    // after it.
    const struct {
        QByteArray lines; // NULs and all
        const char* says; // after the file's name
    } cases[] = {
        {"company=abc\n", ", clave company: \"abc\" no es un código de empresa válido; escriba un número entero entre -32768 y 32767."},
        {"company=70000\n", ", clave company: \"70000\" no es un código de empresa válido;"},
        {"protocol=mysql\n", ", clave protocol: \"mysql\" no es un protocolo válido; use SQLITE o POSTGRESQL."},
        {"sslmode=tls\n", ", clave sslmode: \"tls\" no es un modo válido; use disable, allow, prefer, require, verify-ca o verify-full."},
        {"export-dir=informes\n", ", clave export-dir: \"informes\" no es una carpeta válida; escriba su ruta completa"},
        {"max-connections=0\n", ", clave max-connections: \"0\" no es un número de conexiones válido; escriba un número entero entre 1 y 64."},
        {"query-timeout=30s\n", ", clave query-timeout: \"30s\" no es un tiempo límite válido; escriba los segundos"},
        {"[General\nserver=db.example\n", " no se pudo leer: debe tener líneas clave=valor"},
        {"server=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x18)\n", ", clave server: el valor no es un texto;"},
        {"server=a,@Variant(x),b\n", ", clave server: el valor no es un texto;"},
        // A character QSettings would cut the value at, or that would break it further on: the raw
        // byte, or its escape.
        {QByteArrayLiteral("server=db.example\0.evil\n"), ", clave server: el valor contiene un carácter de control (U+0000)"},
        {"user=rrhh\tadmin\n", ", clave user: el valor contiene un carácter de control (U+0009)"},
        {"alias=\"nomina\\nDROP\"\n", ", clave alias: el valor contiene un carácter de control (U+000A)"},
        {"alias=nomina\\x1b[2J\n", ", clave alias: el valor contiene un carácter de control (U+001B)"},
        {"company=1\x7f\n", ", clave company: el valor contiene un carácter de control (U+007F)"},
        {"server=db\xc2\x85x\n", ", clave server: el valor contiene un carácter de control (U+0085)"},
        {"server=caf\xe9.example\n", " no es texto UTF-8 válido (línea 1); guárdelo en UTF-8."},
        {"# bien\nserver=\"db.example\n", ", clave server: falta la comilla (\") que cierra el valor (línea 2)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        // Each file is tried with a window run and with a batch run, which must refuse it alike.
        for (const QStringList& line : {QStringList{}, QStringList{"--batch", "--out", "r.xlsx"}}) {
            const QString file = File(c.lines);
            const Parsed parsed = ParseWith(line, {}, {{}, {file}});
            EXPECT_FALSE(parsed.ok);
            EXPECT_EQ(parsed.exitCode, 1);
            // Two shapes are allowed: a bad value starts with the file and its key, and a file
            // that cannot be read as a whole starts with the words for a settings file.
            EXPECT_TRUE(parsed.message.startsWith(file + QString::fromUtf8(c.says)) || parsed.message.startsWith(
                            QStringLiteral("El archivo de configuración ") + file + QString::fromUtf8(c.says)))
                << parsed.message.toStdString();
            EXPECT_FALSE(parsed.message.contains("Uso:")) << parsed.message.toStdString();
        }
    }
    // The command line's own value for the same setting wins, but the file is still read whole.
    EXPECT_TRUE(ParseWith({"--company", "2"}, {}, {File("company=abc\n"), {}}).ok) << "a value overridden is not checked";
    // A variable's value is refused naming the variable, an option's as a usage error.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ZENTIX_COMPANY"), QStringLiteral("uno"));
    const Parsed variable = ParseWith({}, environment, {});
    EXPECT_EQ(variable.exitCode, 1);
    // The same sentence as for the file's company, with the variable's name in the place of the
    // file and key.
    EXPECT_EQ(variable.message, "ZENTIX_COMPANY: \"uno\" no es un código de empresa válido; escriba un número entero entre -32768 y 32767.");
    QProcessEnvironment broken;
    broken.insert(QStringLiteral("ZENTIX_SERVER"), QStringLiteral("db.example\nsegunda"));
    const Parsed line = ParseWith({}, broken, {});
    EXPECT_EQ(line.exitCode, 1);
    EXPECT_TRUE(line.message.startsWith("ZENTIX_SERVER: el valor contiene un carácter de control (U+000A)")) << line.message.toStdString();
    const Parsed option = Parse({"--user", "rrhh\tadmin"});
    // An option's value with a control character is a usage error, 2, while the same kind of fault
    // in a variable gave 1 just above.
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_TRUE(option.message.startsWith("--user: el valor contiene un carácter de control (U+0009)")) << option.message.toStdString();
    // --help and --version read no file: a broken one does not hide them.
    for (const char* asked : {"--help", "--version"}) {
        // The key clave is one of those refused as a password, so this file would stop any run
        // that read it.
        const Parsed parsed = ParseWith({asked}, {}, {File("clave=x\n"), {}});
        EXPECT_EQ(parsed.exitCode, 0) << asked;
    }
}

// The files people have, many written by QSettings: its quoting, escapes, lists and sections, and
// comments with ; or #.
TEST_F(HostSettingsFilesTest, TheTextQSettingsWroteIsReadAsItWas)
{
    // An unquoted comma makes a list, which is joined again without the blank after the comma; a
    // quoted text keeps its commas and outer blanks. %73 is the letter s in a key, and \xe9 in a
    // value is the character é, although the raw byte E9 would be refused. A leading @@ stands for
    // one @. Of a repeated key the last line counts, even when it is empty.
    const struct {
        QByteArray lines;
        const char* server;
    } cases[] = {
        {"server=db.example\n", "db.example"},
        {"  Server \t=  db.example  \n", "db.example"},
        {"server=\"  db.example \"\n", "  db.example "},
        {"server=a.example, b.example:5433\n", "a.example,b.example:5433"},
        {"server=\"a.example,b.example\"\n", "a.example,b.example"},
        {"server=db.example ; el de producción\n", "db.example"},
        {"server=\"db;1\"\n", "db;1"},
        {"; comentario\n# otro = comentario\nserver=db.example\n", "db.example"},
        {"[General]\nserver=db.example\n", "db.example"},
        {"%73erver=db.example\n", "db.example"},
        {"server=caf\xc3\xa9.example\n", "café.example"},
        {"server=caf\\xe9.example\n", "café.example"},
        {"server=\"a\\\"b\"\n", "a\"b"},
        {"server=@@db\n", "@db"},
        {"server=@db\n", "@db"},
        {"\xEF\xBB\xBFserver=db.example\r\ncompany=2\r\n", "db.example"},
        {"server=uno\nserver=dos\n", "dos"},
        {"server=uno\nserver=\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        const Parsed parsed = ParseWith({}, {}, {File(c.lines), {}});
        ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
        EXPECT_EQ(parsed.options.Server, QString::fromUtf8(c.server));
        // Comments, a [General] header, a byte-order mark and CRLF line ends are all ordinary
        // here, so none of them may give a notice.
        EXPECT_TRUE(parsed.options.Settings.Notices.isEmpty()) << parsed.options.Settings.Notices.join('\n').toStdString();
    }
}

// What a file holds that the program does not know is passed over with a notice that names the
// file, the line, the key and the known key it most likely meant; the rest of the file counts.
TEST_F(HostSettingsFilesTest, AnUnknownKeyOrALineThatIsNoKeyValueGivesANoticeAndTheRunGoesOn)
{
    // The good company line comes first in each file, which puts the odd line at 2, or at 3 when a
    // section header comes before it. The suggestion covers slips of the finger (sever), other
    // separators (max_connections), joined words (QueryTimeout) and Spanish names (usuario).
    const struct {
        QByteArray lines;
        const char* says; // after "Aviso: "
    } cases[] = {
        {"company=2\nsever=db.example\n", "el archivo de configuración %1 tiene en la línea 2 la clave \"sever\", que el programa no "
                                         "conoce; se pasa por alto. ¿Quiso decir \"server\"?"},
        {"company=2\n[conexion]\nserver=db.example\n", "el archivo de configuración %1 tiene en la línea 3 la clave "
                                                      "\"conexion/server\", que el programa no conoce; se pasa por alto. ¿Quiso decir "
                                                      "\"server\"? Las claves van al principio del archivo, fuera de toda sección."},
        {"company=2\nmax_connections=3\n", "la clave \"max_connections\", que el programa no conoce; se pasa por alto. ¿Quiso "
                                          "decir \"max-connections\"?"},
        {"company=2\nQueryTimeout=3\n", "¿Quiso decir \"query-timeout\"?"},
        {"company=2\nexport_dir=/srv\n", "¿Quiso decir \"export-dir\"?"},
        {"company=2\nusuario=rrhh\n", "¿Quiso decir \"user\"?"},
        // Its value is never looked at: a NUL in it is no refusal.
        {QByteArrayLiteral("company=2\nservidor=a\0b\n"), "¿Quiso decir \"server\"?"},
        {"company=2\nserver db.example\n", "la línea 2 del archivo de configuración %1 no es una línea clave=valor; se pasa por alto."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        // The window, a batch run and --check all have to go on in spite of the notice.
        for (const QStringList& line : {QStringList{}, QStringList{"--batch", "--out", "r.xlsx"}, QStringList{"--check"}}) {
            const QString file = File(c.lines);
            const Parsed parsed = ParseWith(line, {}, {{}, {file}});
            ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
            EXPECT_EQ(parsed.options.Company, "2");
            // The suggestion is just a suggestion: the value under the misspelt key must not be
            // used as the server.
            EXPECT_TRUE(parsed.options.Server.isEmpty());
            ASSERT_EQ(parsed.options.Settings.Notices.size(), 1);
            const QString notice = parsed.options.Settings.Notices.first();
            EXPECT_TRUE(notice.startsWith("Aviso: ")) << notice.toStdString();
            // The file's path goes in by plain replacement because several of the texts have no
            // %1, and QString::arg would warn about a missing marker.
            EXPECT_TRUE(notice.contains(QString::fromUtf8(c.says).replace("%1", file))) << notice.toStdString();
        }
    }
    // Each file's notices, the user's first; a known key's bad value stays a refusal.
    const QString user = File("sever=a\n");
    const QString system = File("alais=b\n");
    const Parsed both = ParseWith({}, {}, {user, {system}});
    ASSERT_TRUE(both.ok) << both.message.toStdString();
    // One notice per file, with the user's first although the system's settings are the weaker
    // ones.
    ASSERT_EQ(both.options.Settings.Notices.size(), 2);
    EXPECT_TRUE(both.options.Settings.Notices[0].contains(user + " tiene en la línea 1 la clave \"sever\""));
    EXPECT_TRUE(both.options.Settings.Notices[1].contains(system + " tiene en la línea 1 la clave \"alais\""));
    EXPECT_TRUE(both.options.Settings.Notices[1].contains("¿Quiso decir \"alias\"?"));
    // A notice for one line does not soften the fault in the next: "dos" is no company code, so
    // the run is refused with status 1.
    EXPECT_EQ(ParseWith({}, {}, {File("sever=a\ncompany=dos\n"), {}}).exitCode, 1);
}

// --check is a run of its own: no report options, not with --batch; the connection's options and
// the new limits go with every run, the window's included.
TEST(HostOptions, CheckIsARunOfItsOwnAndTheLimitsGoWithEveryRun)
{
    const Parsed check = Parse({"--check", "--max-connections", "5", "--query-timeout", "60"});
    ASSERT_TRUE(check.ok) << check.message.toStdString();
    EXPECT_TRUE(check.options.Check);
    // Check and Batch are separate flags, so code that looks at Batch alone would take a check for
    // a window run.
    EXPECT_FALSE(check.options.Batch);
    EXPECT_EQ(check.options.MaxConnections, 5);
    EXPECT_EQ(check.options.QueryTimeoutSeconds, 60);
    const Parsed window = Parse({"--query-timeout", "60", "--max-connections", "2"});
    ASSERT_TRUE(window.ok) << window.message.toStdString();
    EXPECT_FALSE(window.options.Check);
    EXPECT_EQ(window.options.QueryTimeoutSeconds, 60) << "kept, though the window sets no limit";
    // 86400 and 64 are the highest values allowed, and both must be accepted; one more of either
    // is refused in the test of bad values.
    const Parsed batch = ParseBatch({"--query-timeout", "86400", "--max-connections", "64"});
    ASSERT_TRUE(batch.ok) << batch.message.toStdString();
    EXPECT_EQ(batch.options.QueryTimeoutSeconds, 86400);
    EXPECT_EQ(batch.options.MaxConnections, 64);
    // 0 means that no limit was given. It cannot be mistaken for a typed value, because a typed 0
    // is refused.
    EXPECT_EQ(Parse({}).options.MaxConnections, 0);
    EXPECT_EQ(Parse({}).options.QueryTimeoutSeconds, 0);

    // The conflict is found whichever of the two options comes first. An option of the report,
    // such as --from, is refused with --check just as in a window run.
    const struct {
        QStringList arguments;
        const char* message;
    } usage[] = {
        {{"--check", "--batch", "--out", "r.xlsx"}, "--batch y --check no van juntas"},
        {{"--batch", "--check"}, "--batch y --check no van juntas"},
        {{"--check", "--from", "01/01/2024"}, "La opción --from solo se usa con --batch."},
        {{"--check", "--out", "r.xlsx"}, "La opción --out solo se usa con --batch."},
        {{"--check=sí"}, "La opción --check no lleva valor."},
    };
    for (const auto& c : usage) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Parsed parsed = Parse(c.arguments);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.exitCode, 2);
        // Just the start is compared, because the usage text follows the message.
        EXPECT_TRUE(parsed.message.startsWith(QString::fromUtf8(c.message))) << parsed.message.toStdString();
        EXPECT_TRUE(parsed.message.contains("\n\nUso: zentix-host")) << parsed.message.toStdString();
    }
}

// A bad number of connections or time limit is refused (status 1) wherever it came from, naming
// where; a good one from a lower level does not hide it.
TEST_F(HostSettingsFilesTest, ABadConnectionCountOrTimeLimitIsRefusedFromEveryOrigin)
{
    const struct {
        const char* key;
        const char* variable;
        // Covers both ends of the range, 0 and 65 or 86401, as well as signs, decimals, exponents,
        // units and a number too large for an int. Even "+3" is refused, so the text has to be
        // plain digits.
        std::vector<const char*> bad;
        const char* says;
    } settings[] = {
        {"max-connections", "ZENTIX_MAX_CONNECTIONS", {"0", "65", "tres", "3.5", "-2", "+3", "1e3", "99999999999"},
         ": \"%1\" no es un número de conexiones válido; escriba un número entero entre 1 y 64."},
        {"query-timeout", "ZENTIX_QUERY_TIMEOUT", {"0", "86401", "30s", "1,5", "-1", "un minuto"},
         ": \"%1\" no es un tiempo límite válido; escriba los segundos, un número entero entre 1 y 86400 (un día)."},
    };
    for (const auto& setting : settings) {
        for (const char* bad : setting.bad) {
            SCOPED_TRACE(std::string(setting.key) + " = " + bad);
            const QString says = QString::fromUtf8(setting.says).arg(QString::fromUtf8(bad));
            // A good value, 7, in a weaker place. If the parser fell back to it after a bad one,
            // the run would go on with a limit the user did not ask for.
            const QString below = File(setting.key + QByteArray("=7\n"));
            const QString option = QStringLiteral("--") + setting.key;
            const Parsed given = ParseWith({"--check", option, bad}, {}, {{}, {below}});
            // Status 1 even on the command line, unlike an unknown protocol or SSL mode, which is
            // a usage error with 2. The message is compared whole, so no usage may follow it.
            EXPECT_EQ(given.exitCode, 1);
            EXPECT_EQ(given.message, option + says);

            QProcessEnvironment environment;
            environment.insert(QLatin1String(setting.variable), QString::fromUtf8(bad));
            const Parsed variable = ParseWith({"--batch", "--out", "r.xlsx"}, environment, {{}, {below}});
            EXPECT_EQ(variable.exitCode, 1);
            EXPECT_EQ(variable.message, QLatin1String(setting.variable) + says);

            const QString file = File(setting.key + QByteArray("=") + bad + '\n');
            // Here the bad value is in the user's file and the good one in the system's, so both
            // levels are files and the message has to name the right one.
            const Parsed filed = ParseWith({}, {}, {file, {below}});
            EXPECT_EQ(filed.exitCode, 1);
            EXPECT_EQ(filed.message, file + ", clave " + setting.key + says);
        }
    }
}

class BatchMonth : public ::testing::Test {
protected:
    // The clock belongs to the whole process. Giving it an empty function takes the test's day
    // away, also after a failed ASSERT, so that later tests do not run on a fixed date.
    void TearDown() override { SetClock({}); }
};

TEST_F(BatchMonth, SetsTheMonthsFirstAndLastDayAndAnteriorIsTheOneBeforeToday)
{
    // The last day follows the calendar: 29 February in 2024, 28 in 2023. A month typed as a
    // number ignores today, so 12/2025 is accepted in June 2025. For the month before, 1 January
    // 2025 goes back to December 2024 and 31 March to a February without a 31st. The 0.99 added to
    // a day is late the same evening and must not move the month.
    const struct {
        TDateTime today;
        const char* month;
        TDateTime from;
        TDateTime to;
    } cases[] = {
        {EncodeDate(2025, 6, 10), "02/2024", EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)},
        {EncodeDate(2025, 6, 10), " 02/2023 ", EncodeDate(2023, 2, 1), EncodeDate(2023, 2, 28)},
        {EncodeDate(2025, 6, 10), "12/2025", EncodeDate(2025, 12, 1), EncodeDate(2025, 12, 31)},
        {EncodeDate(2025, 6, 10) + 0.99, "anterior", EncodeDate(2025, 5, 1), EncodeDate(2025, 5, 31)},
        {EncodeDate(2025, 1, 1), "ANTERIOR", EncodeDate(2024, 12, 1), EncodeDate(2024, 12, 31)},
        {EncodeDate(2024, 3, 31), "Anterior", EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        // A copy is captured by value, so the clock function does not depend on the loop's own
        // variable for as long as it stays set.
        const TDateTime today = c.today;
        SetClock([today] { return today; });
        const Parsed parsed = ParseBatch({"--month", QString::fromUtf8(c.month)});
        ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
        // Both ends are plain days at midnight, the last day included, even when today carried a
        // time.
        EXPECT_EQ(parsed.options.BatchRun.From, c.from);
        EXPECT_EQ(parsed.options.BatchRun.To, c.to);
    }
}

TEST_F(BatchMonth, ABadMonthIsRefusedNamingTheOptionAndOneWithDatesIsAUsageError)
{
    // The form is strict: two digits for the month, a slash and four for the year, with nothing
    // after them. "1/2024" and "01/24" are therefore refused, as are months 00 and 13 and an empty
    // text.
    for (const char* bad : {"13/2024", "00/2024", "1/2024", "1/2024x", "01/2024x", "01-2024", "01/24", "enero", ""}) {
        SCOPED_TRACE(bad);
        const Parsed parsed = ParseBatch({"--month", QString::fromUtf8(bad)});
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.exitCode, 1);
        EXPECT_EQ(parsed.message, QStringLiteral("--month: \"%1\" no es un mes válido. Escriba el mes como mm/aaaa, por "
                                                 "ejemplo 01/2024, o anterior para el mes pasado.").arg(QString::fromUtf8(bad)));
    }
    // Tried with --month first and last, and with just one of the two dates, since either date
    // alone already conflicts.
    for (const QStringList& both : {QStringList{"--month", "01/2024", "--from", "01/01/2024"},
                                    QStringList{"--to", "31/01/2024", "--month", "anterior"}}) {
        SCOPED_TRACE(both.join(' ').toStdString());
        const Parsed parsed = ParseBatch(both);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_TRUE(parsed.message.startsWith("--month ya fija las dos fechas: no se usa con --from ni --to.\n\nUso:"))
            << parsed.message.toStdString();
    }
    const Parsed windowOnly = Parse({"--month", "01/2024"});
    // Without --batch the option itself is out of place, which is a usage error whatever month it
    // names.
    EXPECT_EQ(windowOnly.exitCode, 2);
    EXPECT_TRUE(windowOnly.message.startsWith("La opción --month solo se usa con --batch.")) << windowOnly.message.toStdString();
}

TEST(BatchOptions, APrototypeCodeThatIsNoIntegerIsRefusedNamingTheOption)
{
    // "5x" shows that digits at the start are not enough, and 99999999999 is past what a 32-bit
    // integer can hold.
    for (const char* bad : {"abc", "5x", "1.5", "99999999999"}) {
        SCOPED_TRACE(bad);
        const Parsed parsed = ParseBatch({"--prototype", QString::fromUtf8(bad)});
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.exitCode, 1);
        EXPECT_EQ(parsed.message, QStringLiteral("--prototype: \"%1\" no es un código de prototipo válido; escriba un "
                                                 "número entero.").arg(QString::fromUtf8(bad)));
    }
    const Parsed good = ParseBatch({"--prototype", " 5 "});
    ASSERT_TRUE(good.ok) << good.message.toStdString();
    EXPECT_EQ(good.options.BatchRun.Prototype, 5);
}

TEST(BatchOptions, TheDatesAndThePrototypeAreReadAsValuesAndWhatIsNotGivenStaysUnset)
{
    const Parsed given = ParseBatch({"--from", " 05/01/2024", "--to", "31/12/2024 ", "--prototype", "0"});
    ASSERT_TRUE(given.ok) << given.message.toStdString();
    EXPECT_EQ(given.options.BatchRun.From, EncodeDate(2024, 1, 5));
    EXPECT_EQ(given.options.BatchRun.To, EncodeDate(2024, 12, 31));
    // 0 is a code like any other and has to stay different from no code at all, which is why the
    // option is kept as an optional.
    EXPECT_EQ(given.options.BatchRun.Prototype, 0);

    // A blank --prototype counts as not given, while an empty --month is refused.
    for (const QStringList& without : {QStringList{}, QStringList{"--prototype", "  "}}) {
        SCOPED_TRACE(without.join(' ').toStdString());
        const Parsed parsed = ParseBatch(without);
        ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
        EXPECT_FALSE(parsed.options.BatchRun.From);
        EXPECT_FALSE(parsed.options.BatchRun.To);
        EXPECT_FALSE(parsed.options.BatchRun.Prototype);
    }
}

TEST(HostHelp, IsSpanishAndListsTheOptionsFieldsOperatorsAndEveryExitStatus)
{
    const Parsed parsed = Parse({"--help"});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.exitCode, 0);
    const QString& help = parsed.message;
    // These are the English words of the help that Qt's QCommandLineParser writes by itself; none
    // of them may be left in the Spanish text.
    for (const char* english : {"Usage:", "Options:", "Displays", "Arguments:"})
        EXPECT_FALSE(help.contains(QString::fromUtf8(english))) << english;
    for (const char* spanish : {"Uso: zentix-host", "Opciones:", "Muestra esta ayuda.", "Estado de salida:"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(spanish))) << spanish;
    // The window's options as well as the batch's.
    for (const char* option : {"--version", "--protocol <protocolo>", "--server <servidor>", "--sslmode <modo>", "--batch", "--check",
                               "--max-connections <n>", "--query-timeout <segundos>", "--month <mes>", "--where <condición>",
                               "--out <archivo>"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
    for (const TFieldSpec& field : ReportFields::kDetail) {
        // The label goes into the pattern escaped, since one like "Cód. Concepto" has a dot that
        // would match any character. The line breaks on both sides require the field to have a
        // line to itself.
        const QRegularExpression line(QStringLiteral("\n +%1 +%2\n").arg(field.Name, QRegularExpression::escape(field.DisplayLabel)));
        // An equality, so it checks both ways: a field offered for conditions must be listed, and
        // one that is not offered must be absent.
        EXPECT_EQ(help.contains(line), ReportFields::OfferedForConditions(field)) << field.Name.toStdString();
    }
    // The line breaks around each operator keep "=" from being found inside "<=" or ">=".
    for (const char* op : {"\n  =\n", "\n  <>\n", "\n  >=\n", "\n  empieza por (o begins)\n", "\n  contiene (o contains)\n"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(op))) << op;
    // Where what the line leaves out comes from, each setting with its key, variable and option.
    EXPECT_TRUE(help.contains("\nConfiguración:\n")) << help.toStdString();
    EXPECT_TRUE(help.contains("\n     zentix-host --check [opciones de conexión]\n")) << help.toStdString();
    EXPECT_TRUE(help.contains("\nOtras variables de entorno:\n  ZENTIX_PASSWORD, PGPASSWORD  ")) << help.toStdString();
    // The columns are compared with their exact blanks, so a longer key or variable name that
    // widens the table has to be followed here.
    for (const char* setting : {"\n    protocol         ZENTIX_PROTOCOL         --protocol\n",
                                "\n    sslmode          ZENTIX_PG_SSLMODE       --sslmode\n",
                                "\n    export-dir       ZENTIX_EXPORT_DIR       (la carpeta",
                                "\n    max-connections  ZENTIX_MAX_CONNECTIONS  --max-connections\n",
                                "\n    query-timeout    ZENTIX_QUERY_TIMEOUT    --query-timeout\n"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(setting))) << setting;
    EXPECT_FALSE(help.contains(QDir::homePath() + "/")) << "no path of this machine: the help goes into manual pages";
    for (const char* status : {"\n  0  El archivo quedó escrito", "\n  1  El reporte se rechazó o falló",
                               "\n  2  Error de uso", "\n  3  La consulta no encontró filas",
                               "\n  4  La consulta no encontró filas y la empresa no tiene ningún contrato"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(status))) << status;
    // The width is counted in characters as QString holds them, so an accented letter counts once
    // and not as its two bytes.
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 110) << line.toStdString();
}

// The fields come from the plug-in of --plugin; without it the help is all there but for them, and
// says why.
TEST(HostHelp, WithoutThePluginSaysWhyTheFieldsAreNotListed)
{
    QString asked;
    const Parsed parsed = ParseWith({"--help", "--plugin", "/otra/libDAvEveri.so"}, QProcessEnvironment(), {},
                                    [&](const QString& path, QString& error) {
                                        // Keeps the path the parser asked for, so the test can
                                        // check that the value of --plugin reaches the finder
                                        // unchanged.
                                        asked = path;
                                        error = QStringLiteral("No se pudo cargar el módulo del reporte (%1): no existe.").arg(path);
                                        return static_cast<ReportService::TService*>(nullptr);
                                    });
    // A plug-in that cannot be loaded does not make the help fail, whereas a batch run with a
    // condition ends with 1 for the same reason.
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_EQ(asked, "/otra/libDAvEveri.so");
    // The loader's reason is wrapped to the width of the help, which is why the expected text
    // breaks after the path and goes on with an indent of two blanks.
    EXPECT_TRUE(parsed.message.contains(QStringLiteral(
        "(las mayúsculas y las tildes no cuentan):\n  No se pudieron listar los campos: No se pudo cargar el módulo del reporte "
        "(/otra/libDAvEveri.so):\n  no existe.\n\nOperadores de --where")))
        << parsed.message.toStdString();
    // A label taken from the field list must not appear, so the help does not fall back to fields
    // of its own.
    EXPECT_FALSE(parsed.message.contains("Cód. Concepto"));
    for (const char* still : {"Opciones:", "\n  contiene (o contains)\n", "\nConfiguración:\n", "\n  2  Error de uso"})
        EXPECT_TRUE(parsed.message.contains(QString::fromUtf8(still))) << still;
}

} // namespace

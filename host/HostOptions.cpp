#include "HostOptions.h"
#include "HostCommandLine.h"
#include "HostHelp.h"
#include "HostOptionChecks.h"
#include "HostSettings.h"
#include "PluginLibrary.h"
#include "ReportService.h"
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// An unknown option named as it was typed, dashes and all: the parser keeps only its name, and
// reads "-verbose" as the letters -v -e -r ...
QString UnknownOption(const QString& name, const QStringList& arguments)
{
    const qsizetype end = arguments.indexOf(QStringLiteral("--")); // what follows is no option
    const QStringList options = arguments.mid(1, end < 0 ? -1 : end - 1);
    for (const QString& argument : options) {
        const QString option = argument.section(QLatin1Char('='), 0, 0);
        if (option == QStringLiteral("--") + name || (name.size() == 1 && option == QStringLiteral("-") + name))
            return QStringLiteral("Opción desconocida: %1").arg(option);
    }
    for (const QString& argument : options) {
        const QString letters = argument.section(QLatin1Char('='), 0, 0);
        if (name.size() == 1 && letters.size() > 2 && letters.startsWith(QLatin1Char('-')) && !letters.startsWith(QLatin1String("--"))
            && letters.contains(name))
            return QStringLiteral("Opción desconocida: %1 (las opciones de más de una letra llevan dos guiones: -%1)").arg(letters);
    }
    return QStringLiteral("Opción desconocida: %1%2").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
}

// The parser's own error texts are English: the same errors, said in Spanish.
QString ParseError(const QCommandLineParser& parser, const QStringList& arguments)
{
    if (!parser.unknownOptionNames().isEmpty())
        return UnknownOption(parser.unknownOptionNames().first(), arguments);
    const QString text = parser.errorText();
    const qsizetype open = text.indexOf(QLatin1Char('\''));
    const qsizetype close = text.lastIndexOf(QLatin1Char('\''));
    const QString option = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
    if (text.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("Falta el valor de la opción %1.").arg(option);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("La opción %1 no lleva valor.").arg(option);
    return text;
}

// A connection value: the command line's, else the one of the variables or the files.
std::optional<SettingValue> Given(const QCommandLineParser& parser, const HostCommandLine& line, const HostSettings& settings,
                                  HostSetting setting)
{
    const QCommandLineOption* option = line.OptionOf(setting);
    if (option && parser.isSet(*option))
        return SettingValue{parser.value(*option), {QStringLiteral("--") + option->names().first(), ValueOrigin::Source::CommandLine, {}}};
    return settings.Of(setting);
}

// The connection and host parameters: a window run's as well as a batch run's.
OptionCheck ReadConnection(const QCommandLineParser& parser, const HostCommandLine& line, const HostSettings& settings,
                           HostOptions& options)
{
    options.Settings.Notices = settings.Notices;
    for (std::size_t i = 0; i < kHostSettingCount; ++i) {
        const std::optional<SettingValue> given = Given(parser, line, settings, HostSetting(i));
        if (given)
            if (OptionCheck error = CheckPlainText(given->Origin, given->Value))
                return error;
        options.Settings.Values[i] = given;
    }
    const HostSettings& given = options.Settings;
    if (const auto& protocol = given.Of(HostSetting::Protocol))
        if (OptionCheck error = CheckProtocol(protocol->Origin, protocol->Value, options.Protocol))
            return error;
    if (const auto& server = given.Of(HostSetting::Server)) {
        if (OptionCheck error = CheckServer(server->Origin, server->Value))
            return error;
        options.Server = server->Value;
    }
    if (const auto& alias = given.Of(HostSetting::Alias)) {
        if (OptionCheck error = CheckAlias(alias->Origin, alias->Value))
            return error;
        options.Alias = alias->Value;
    }
    if (const auto& user = given.Of(HostSetting::User)) {
        if (OptionCheck error = CheckUser(user->Origin, user->Value))
            return error;
        options.User = user->Value;
    }
    if (const auto& company = given.Of(HostSetting::Company)) {
        if (OptionCheck error = CheckCompany(company->Origin, company->Value))
            return error;
        options.Company = company->Value;
        options.CompanyFrom = company->Origin.Name;
    }
    if (const auto& mode = given.Of(HostSetting::SslMode))
        if (OptionCheck error = CheckSslMode(mode->Origin, mode->Value, options.SslMode))
            return error;
    // ZENTIX_EXPORT_DIR itself is the exporter's: only a file's folder is handed to the window's exporter.
    if (const auto& folder = given.Of(HostSetting::ExportFolder); folder && folder->Origin.From == ValueOrigin::Source::SettingsFile)
        if (OptionCheck error = CheckExportFolder(folder->Origin, folder->Value, options.ExportFolder))
            return error;
    if (const auto& count = given.Of(HostSetting::MaxConnections))
        if (OptionCheck error = CheckMaxConnections(count->Origin, count->Value, options.MaxConnections))
            return error;
    // The window has no time limit, but a limit given to it is no error: the same settings serve
    // every run.
    if (const auto& seconds = given.Of(HostSetting::QueryTimeout))
        if (OptionCheck error = CheckQueryTimeout(seconds->Origin, seconds->Value, options.QueryTimeoutSeconds))
            return error;
    options.Hpv = parser.value(line.Hpv);
    options.VersionDate = parser.value(line.VersionDate);
    options.PluginPath = parser.value(line.Plugin);
    return std::nullopt;
}

// The file of --out from the root, as the system reaches it: from the current folder, with only
// "." and repeated slashes left out. A ".." stays: after a link it leads to the folder above the
// link's target, not to the one the text before it names.
QString OutputPath(const QString& file)
{
    const QString current = QDir::currentPath();
    if (!QDir::isAbsolutePath(file) && current.isEmpty())
        return file; // no current folder to name: the exporter takes the path from "." as it is
    const QString absolute = QDir::isAbsolutePath(file) ? file : current + QLatin1Char('/') + file;
    QStringList names;
    for (const QString& name : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (name != QLatin1String("."))
            names << name;
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// Each option takes one value, but --where, which adds a condition each time.
OptionCheck CheckEachGivenOnce(const QCommandLineParser& parser, const HostCommandLine& line)
{
    for (const QCommandLineOption& option : line.All())
        if (!option.valueName().isEmpty() && option.names() != line.Where.names())
            if (OptionCheck error = CheckGivenOnce(QStringLiteral("--") + option.names().first(), parser.values(option).size()))
                return error;
    return std::nullopt;
}

// A window run takes none of the report's options.
OptionCheck CheckWindowRun(const QCommandLineParser& parser, const HostCommandLine& line)
{
    QStringList given;
    for (const QCommandLineOption* option : line.ReportOptions())
        if (parser.isSet(*option))
            given << option->names().first();
    return CheckOnlyInBatch(given);
}

// The report's service, looked for once and only when asked.
class ServiceOnDemand {
public:
    ServiceOnDemand(const ReportServiceFinder& find, QString path) : FFind(find), FPath(std::move(path)) {}

    ReportService::TService* Get()
    {
        if (!FLooked) {
            FLooked = true;
            FService = FFind(FPath, FError);
        }
        return FService;
    }
    const QString& Error() const { return FError; }

private:
    const ReportServiceFinder& FFind;
    QString FPath;
    bool FLooked = false;
    ReportService::TService* FService = nullptr;
    QString FError;
};

// The report's parameters of a batch run, in the order their errors are told.
OptionCheck ReadBatch(const QCommandLineParser& parser, const HostCommandLine& line, ServiceOnDemand& report, BatchOptions& run)
{
    if (OptionCheck error = CheckMonthAlone(parser.isSet(line.Month), parser.isSet(line.From) || parser.isSet(line.To)))
        return error;
    if (parser.isSet(line.Month)) {
        TDateTime first = 0, last = 0;
        if (OptionCheck error = CheckMonth(parser.value(line.Month), first, last))
            return error;
        run.From = first;
        run.To = last;
    }
    for (const auto& [option, date] : {std::pair{&line.From, &run.From}, std::pair{&line.To, &run.To}}) {
        if (!parser.isSet(*option))
            continue;
        TDateTime read = 0;
        if (OptionCheck error = CheckDate(QStringLiteral("--") + option->names().first(), parser.value(*option), read))
            return error;
        *date = read;
    }
    if (parser.isSet(line.Types)) {
        run.Types = parser.value(line.Types).toUpper();
        if (OptionCheck error = CheckPayrollTypes(run.Types))
            return error;
    }
    if (OptionCheck error = CheckPrototype(parser.value(line.Prototype), run.Prototype))
        return error;
    if (parser.isSet(line.Where)) {
        // The report reads its own conditions: the fields are its detail's.
        ReportService::TService* service = report.Get();
        if (!service)
            return OptionError{OptionFault::Refusal, report.Error()};
        const ReportService::TConditionsRead read = service->ReadConditions(parser.values(line.Where));
        if (OptionCheck error = CheckConditions(read))
            return error;
        run.Conditions = read.Conditions;
    }
    const QString file = parser.value(line.Out);
    if (OptionCheck error = CheckOutputFile(file))
        return error;
    run.OutputFile = OutputPath(file);
    if (parser.isSet(line.CsvFormat))
        if (OptionCheck error = CheckCsvFormat(parser.value(line.CsvFormat), run.CsvFormat))
            return error;
    return CheckOutputName(run.OutputFile);
}

} // namespace

bool ParseHostOptions(const QStringList& arguments, HostOptions& options, QString& message, int& exitCode)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return ParseHostOptions(arguments, environment, StandardSettingsFiles(environment), options, message, exitCode);
}

bool ParseHostOptions(const QStringList& arguments, const QProcessEnvironment& environment, const HostSettingsFiles& files,
                      HostOptions& options, QString& message, int& exitCode)
{
    return ParseHostOptions(arguments, environment, files, options, message, exitCode, &PluginLibrary::FindService);
}

bool ParseHostOptions(const QStringList& arguments, const QProcessEnvironment& environment, const HostSettingsFiles& files,
                      HostOptions& options, QString& message, int& exitCode, const ReportServiceFinder& findService)
{
    const HostCommandLine line = HostCommandLineOptions();
    QCommandLineParser parser;
    parser.addOptions(line.All());
    // Until --batch is read, a usage error ends with the whole help, or with the batch's usage when
    // the line asks for a batch run; once it is read, a usage error is about the report's options.
    const bool batchRun = arguments.contains(QStringLiteral("--batch"));
    const bool parsed = parser.parse(arguments);
    // The plug-in of --plugin, as far as the line could be read.
    ServiceOnDemand report(findService, parser.value(line.Plugin));
    const auto help = [&] { return HelpText(report.Get(), report.Error()); };
    const auto fail = [&](const OptionError& error, bool wholeHelp) {
        const bool usage = error.Fault == OptionFault::Usage;
        message = usage ? error.Text + QStringLiteral("\n\n") + (wholeHelp ? help() : BatchUsage()) : error.Text;
        exitCode = usage ? 2 : 1;
        return false;
    };
    if (!parsed)
        return fail({OptionFault::Usage, ParseError(parser, arguments)}, !batchRun);
    if (parser.isSet(line.Help) || parser.isSet(line.Version)) {
        message = parser.isSet(line.Help) ? help() : VersionText();
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail({OptionFault::Usage, QStringLiteral("Argumento no reconocido: %1").arg(parser.positionalArguments().first())},
                    !batchRun);
    if (const OptionCheck error = CheckEachGivenOnce(parser, line))
        return fail(*error, !batchRun);
    if (const OptionCheck error = CheckRunMode(parser.isSet(line.Batch), parser.isSet(line.Check)))
        return fail(*error, !batchRun);
    // The settings are read once the line asks for a run: --help and --version need none.
    HostSettings settings;
    if (const OptionCheck error = ReadHostSettings(environment, files, settings))
        return fail(*error, !batchRun);
    if (const OptionCheck error = ReadConnection(parser, line, settings, options))
        return fail(*error, !batchRun);
    options.Batch = parser.isSet(line.Batch);
    options.Check = parser.isSet(line.Check);
    if (const OptionCheck error = options.Batch ? ReadBatch(parser, line, report, options.BatchRun) : CheckWindowRun(parser, line))
        return fail(*error, false);
    return true;
}

TConnectionSettings ConnectionOf(const HostOptions& options)
{
    TConnectionSettings connection;
    connection.Protocol = options.Protocol;
    connection.Server = options.Server;
    connection.Alias = options.Alias;
    connection.User = options.User;
    connection.Password = options.Password;
    connection.SslMode = options.SslMode;
    connection.MaxConnections = options.MaxConnections;
    connection.QueryTimeoutSeconds = options.QueryTimeoutSeconds;
    return connection;
}

QString SslModeFrom(const HostOptions& options)
{
    const std::optional<SettingValue>& mode = options.Settings.Of(HostSetting::SslMode);
    return mode && !options.SslMode.isEmpty() ? mode->Origin.Name : QString();
}

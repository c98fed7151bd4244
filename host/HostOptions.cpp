#include "HostOptions.h"
#include "HostHelp.h"
#include "HostOptionChecks.h"
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// The parser's own error texts are English: the same errors, said in Spanish.
QString ParseError(const QCommandLineParser& parser)
{
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("Opción desconocida: %1").arg(parser.unknownOptionNames().first());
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

// The connection and host parameters: a window run's as well as a batch run's.
OptionCheck ReadConnection(const QCommandLineParser& parser, const HostCommandLine& line, HostOptions& options)
{
    options.Protocol = parser.value(line.Protocol);
    options.Server = parser.value(line.Server);
    options.Alias = parser.value(line.Alias);
    options.User = parser.value(line.User);
    options.Company = parser.value(line.Company);
    options.Hpv = parser.value(line.Hpv);
    options.VersionDate = parser.value(line.VersionDate);
    options.PluginPath = parser.value(line.Plugin);
    if (parser.isSet(line.SslMode))
        if (OptionCheck error = CheckSslMode(parser.value(line.SslMode), options.SslMode))
            return error;
    return CheckCompany(options.Company);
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

// The report's parameters of a batch run, in the order their errors are told.
OptionCheck ReadBatch(const QCommandLineParser& parser, const HostCommandLine& line, BatchOptions& run)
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
    for (const QString& text : parser.values(line.Where)) {
        TCondicionQbe condition;
        if (OptionCheck error = CheckCondition(text, condition))
            return error;
        run.Conditions.push_back(condition);
    }
    const QString file = parser.value(line.Out);
    if (OptionCheck error = CheckOutputFile(file))
        return error;
    run.OutputFile = QFileInfo(file).absoluteFilePath();
    if (parser.isSet(line.CsvFormat))
        if (OptionCheck error = CheckCsvFormat(parser.value(line.CsvFormat), run.CsvFormat))
            return error;
    return CheckOutputName(run.OutputFile);
}

} // namespace

HostCommandLine HostCommandLineOptions()
{
    const HostOptions defaults;
    return HostCommandLine{
        .Help = QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda.")),
        .Protocol = QCommandLineOption(QStringLiteral("protocol"),
            QStringLiteral("Motor de la base de datos: SQLITE (por omisión) o POSTGRESQL."), QStringLiteral("protocolo"), defaults.Protocol),
        .Server = QCommandLineOption(QStringLiteral("server"),
            QStringLiteral("Archivo de la base SQLite, o servidor PostgreSQL como equipo[:puerto]."), QStringLiteral("servidor")),
        .Alias = QCommandLineOption(QStringLiteral("alias"), QStringLiteral("Base de datos PostgreSQL (alias de la conexión)."), QStringLiteral("alias")),
        .User = QCommandLineOption(QStringLiteral("user"), QStringLiteral("Usuario de la base de datos."), QStringLiteral("usuario")),
        .SslMode = QCommandLineOption(QStringLiteral("sslmode"),
            QStringLiteral("Cifrado (TLS) de la conexión PostgreSQL: disable, allow, prefer, require, verify-ca o verify-full. "
                           "Por omisión require para un servidor de otro equipo (verify-full con un certificado raíz "
                           "configurado) y el de libpq para este equipo; también ZENTIX_PG_SSLMODE."), QStringLiteral("modo")),
        .Company = QCommandLineOption(QStringLiteral("company"), QStringLiteral("Código de la empresa (entero; por omisión 1)."), QStringLiteral("empresa"), defaults.Company),
        .Hpv = QCommandLineOption(QStringLiteral("hpv"), QStringLiteral("Línea de parámetros adicionales para el módulo."), QStringLiteral("línea")),
        .VersionDate = QCommandLineOption(QStringLiteral("version-date"),
            QStringLiteral("Versión y fecha del cliente, separadas por \";\" (por ejemplo 7.3.2;20/02/2018)."), QStringLiteral("versión;fecha")),
        .Plugin = QCommandLineOption(QStringLiteral("plugin"), QStringLiteral("Ruta del módulo del reporte (por omisión el instalado junto al programa)."), QStringLiteral("ruta")),
        .Batch = QCommandLineOption(QStringLiteral("batch"),
            QStringLiteral("Genera el reporte sin ventana ni pantalla: con las opciones siguientes consulta el detalle y "
                           "los valores agrupados y escribe el archivo de --out (hoja de cálculo o texto separado por comas).")),
        .From = QCommandLineOption(QStringLiteral("from"),
            QStringLiteral("Fecha inicial, dd/mm/aaaa (día y mes de dos cifras, año de cuatro); por omisión el primer día del mes."), QStringLiteral("fecha")),
        .To = QCommandLineOption(QStringLiteral("to"),
            QStringLiteral("Fecha final, dd/mm/aaaa; el reporte incluye todo ese día. Por omisión el último día del mes."), QStringLiteral("fecha")),
        .Month = QCommandLineOption(QStringLiteral("month"),
            QStringLiteral("Mes del reporte, mm/aaaa (por ejemplo 01/2025), o anterior: el mes antes del actual. La fecha "
                           "inicial es su primer día y la final el último; no se usa con --from ni --to."), QStringLiteral("mes")),
        .Types = QCommandLineOption(QStringLiteral("types"),
            QStringLiteral("Tipos de nómina a marcar, letras de NVDACXEP (Normal, Vacaciones, Definitiva, Adicional, "
                           "Cesantías, Primas Extralegales, Extranómina, Primas); por omisión todos."), QStringLiteral("letras")),
        .Prototype = QCommandLineOption(QStringLiteral("prototype"),
            QStringLiteral("Código del prototipo de pago; por omisión ninguno."), QStringLiteral("código")),
        .Where = QCommandLineOption(QStringLiteral("where"),
            QStringLiteral("Condición de la consulta por ejemplo, \"CAMPO OPERADOR VALOR\" (por ejemplo \"Nombre del "
                           "Concepto contiene básico\" o \"COD_CONC = 1\"; los campos y los operadores están más abajo); "
                           "se puede repetir y se cumplen todas. Los números se escriben como en la pantalla, con coma "
                           "decimal y puntos de miles (\"Valor >= 1.234.567,89\"), o con punto decimal y sin miles "
                           "(\"Valor >= 1234567.89\"); \"1.000\", un punto seguido de tres cifras y sin coma, se rechaza "
                           "porque se lee de dos maneras, salvo en un campo entero, donde es mil."), QStringLiteral("condición")),
        .Out = QCommandLineOption(QStringLiteral("out"),
            QStringLiteral("Hoja de cálculo (.xlsx) o texto separado por comas (.csv, UTF-8) a escribir; un archivo "
                           "existente se reemplaza solo cuando el nuevo está completo."), QStringLiteral("archivo")),
        .CsvFormat = QCommandLineOption(QStringLiteral("csv-format"),
            QStringLiteral("Forma del archivo .csv: rfc4180 (por omisión; comas y punto decimal, para programas) o excel "
                           "(\";\", coma decimal y marca de orden de bytes, para abrirlo con doble clic en una hoja de "
                           "cálculo configurada para Colombia)."), QStringLiteral("forma")),
    };
}

QList<QCommandLineOption> HostCommandLine::All() const
{
    return {Help, Protocol, Server, Alias, User, SslMode, Company, Hpv, VersionDate, Plugin, Batch,
            From, To, Month, Types, Prototype, Where, Out, CsvFormat};
}

QList<const QCommandLineOption*> HostCommandLine::ReportOptions() const
{
    return {&From, &To, &Month, &Types, &Prototype, &Where, &Out, &CsvFormat};
}

bool ParseHostOptions(const QStringList& arguments, HostOptions& options, QString& message, int& exitCode)
{
    const HostCommandLine line = HostCommandLineOptions();
    QCommandLineParser parser;
    parser.addOptions(line.All());
    // Until --batch is read, a usage error ends with the whole help, or with the batch's usage when
    // the line asks for a batch run; once it is read, a usage error is about the report's options.
    const bool batchRun = arguments.contains(QStringLiteral("--batch"));
    const auto fail = [&](const OptionError& error, bool wholeHelp) {
        const bool usage = error.Fault == OptionFault::Usage;
        message = usage ? error.Text + QStringLiteral("\n\n") + (wholeHelp ? HelpText() : BatchUsage()) : error.Text;
        exitCode = usage ? 2 : 1;
        return false;
    };
    if (!parser.parse(arguments))
        return fail({OptionFault::Usage, ParseError(parser)}, !batchRun);
    if (parser.isSet(line.Help)) {
        message = HelpText();
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail({OptionFault::Usage, QStringLiteral("Argumento no reconocido: %1").arg(parser.positionalArguments().first())},
                    !batchRun);
    if (const OptionCheck error = ReadConnection(parser, line, options))
        return fail(*error, !batchRun);
    options.Batch = parser.isSet(line.Batch);
    if (const OptionCheck error = options.Batch ? ReadBatch(parser, line, options.BatchRun) : CheckWindowRun(parser, line))
        return fail(*error, false);
    return true;
}

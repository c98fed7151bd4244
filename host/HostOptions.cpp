#include "HostOptions.h"
#include "BatchCondition.h"
#include "HostHelp.h"
#include <QCommandLineParser>
#include <QFileInfo>
#include <appserver/PostgresLogin.h>
#include <QRegularExpression>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/SysUtils.h>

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

// A batch date is taken only whole: the text, blanks around it aside, is two digits of day, two of
// month and four of year with the format settings' separator, and a real calendar day.
bool ReadBatchDate(const QString& option, const QString& text, TDateTime& date, QString& error)
{
    const QString separator = QString(FormatSettings.DateSeparator);
    const QString whole = text.trimmed();
    const QRegularExpression form(QStringLiteral("^([0-9]{2})%1([0-9]{2})%1([0-9]{4})$").arg(QRegularExpression::escape(separator)));
    const QRegularExpressionMatch parts = form.match(whole);
    TDateTime value = 0;
    if (parts.hasMatch() && TryEncodeDate(parts.captured(3).toInt(), parts.captured(2).toInt(), parts.captured(1).toInt(), value)) {
        date = value;
        return true;
    }
    const QString expected = QStringList{QStringLiteral("dd"), QStringLiteral("mm"), QStringLiteral("aaaa")}.join(separator);
    const QString example = QStringList{QStringLiteral("31"), QStringLiteral("01"), QStringLiteral("2024")}.join(separator);
    error = QStringLiteral("%1: \"%2\" no es una fecha válida. Escriba la fecha como %3, por ejemplo %4.")
                .arg(option, text, expected, example);
    return false;
}

// --month: mm/aaaa with the dates' separator, or "anterior", the month before today's. The dates
// are its first and last day.
bool ReadBatchMonth(const QString& text, TDateTime& from, TDateTime& to, QString& error)
{
    const QString separator = QString(FormatSettings.DateSeparator);
    const QString whole = text.trimmed();
    int year = 0;
    int month = 0;
    if (whole.compare(QLatin1String("anterior"), Qt::CaseInsensitive) == 0) {
        int day = 0;
        DecodeDate(Date(), year, month, day);
        if (--month == 0) {
            month = 12;
            --year;
        }
    } else {
        const QRegularExpression form(QStringLiteral("^([0-9]{2})%1([0-9]{4})$").arg(QRegularExpression::escape(separator)));
        const QRegularExpressionMatch parts = form.match(whole);
        if (parts.hasMatch()) {
            month = parts.captured(1).toInt();
            year = parts.captured(2).toInt();
        }
    }
    TDateTime first = 0;
    if (month >= 1 && month <= 12 && TryEncodeDate(year, month, 1, first)) {
        from = first;
        to = EncodeDate(year, month, DaysInMonth(year, month));
        return true;
    }
    error = QStringLiteral("--month: \"%1\" no es un mes válido. Escriba el mes como mm%2aaaa, por ejemplo 01%2%3, o "
                           "anterior para el mes pasado.").arg(text, separator, QStringLiteral("2024"));
    return false;
}

// The result line names the file on one line: a name that breaks it, or that the terminal or a
// script would read as other bytes than the ones written to the disk, is refused.
bool CheckOutputName(const QString& path, QString& error)
{
    // The arguments were read as UTF-8: a byte sequence that is not one arrives as U+FFFD.
    if (path.contains(QChar::ReplacementCharacter)) {
        error = QStringLiteral("La ruta del archivo de --out no es texto UTF-8 válido; escriba un nombre de archivo en UTF-8.");
        return false;
    }
    for (const QChar c : path) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            error = QStringLiteral("La ruta del archivo de --out contiene un carácter de control (U+%1), que partiría la "
                                   "línea del resultado; escriba un nombre sin saltos de línea ni tabuladores.")
                        .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            return false;
        }
        // Invisible characters that reorder or hide what the line shows (U+202E turns the rest of
        // it around): the name read would not be the file's.
        if (category == QChar::Other_Format) {
            error = QStringLiteral("La ruta del archivo de --out contiene un carácter de formato invisible (U+%1), que "
                                   "cambiaría lo que muestra la línea del resultado; escriba el nombre sin él.")
                        .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            return false;
        }
    }
    return true;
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
            QStringLiteral("Genera el reporte sin ventana: llena la pantalla del reporte con las opciones siguientes, "
                           "consulta, acepta y escribe el archivo de --out (hoja de cálculo o texto separado por comas).")),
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
    QCommandLineParser parser;
    const HostCommandLine line = HostCommandLineOptions();
    parser.addOptions(line.All());

    const bool batchRun = arguments.contains(QStringLiteral("--batch"));
    if (!parser.parse(arguments)) {
        message = ParseError(parser) + QStringLiteral("\n\n") + (batchRun ? BatchUsage() : HelpText());
        exitCode = 2;
        return false;
    }
    if (parser.isSet(line.Help)) {
        message = HelpText();
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        message = QStringLiteral("Argumento no reconocido: %1\n\n").arg(parser.positionalArguments().first())
            + (batchRun ? BatchUsage() : HelpText());
        exitCode = 2;
        return false;
    }
    options.Protocol = parser.value(line.Protocol);
    options.Server = parser.value(line.Server);
    options.Alias = parser.value(line.Alias);
    options.User = parser.value(line.User);
    options.Company = parser.value(line.Company);
    options.Hpv = parser.value(line.Hpv);
    options.VersionDate = parser.value(line.VersionDate);
    options.PluginPath = parser.value(line.Plugin);
    options.SslMode = parser.value(line.SslMode).trimmed().toLower();
    if (parser.isSet(line.SslMode) && !appserver::IsSslMode(options.SslMode)) {
        message = QStringLiteral("El modo de --sslmode \"%1\" no es válido; use disable, allow, prefer, require, verify-ca o "
                                 "verify-full.\n\n").arg(parser.value(line.SslMode))
            + (batchRun ? BatchUsage() : HelpText());
        exitCode = 2;
        return false;
    }
    bool ok = false;
    const qlonglong companyCode = options.Company.trimmed().toLongLong(&ok);
    if (!ok || !IsCompanyCode(companyCode)) {
        message = (ok ? CompanyCodeOutOfRangeMessage(options.Company)
                      : QStringLiteral("El código de empresa debe ser un número entero: %1").arg(options.Company))
            + QStringLiteral("\n\n") + (batchRun ? BatchUsage() : HelpText());
        exitCode = 2;
        return false;
    }

    options.Batch = parser.isSet(line.Batch);
    auto usage = [&](const QString& text) {
        message = text + QStringLiteral("\n\n") + BatchUsage();
        exitCode = 2;
        return false;
    };
    if (!options.Batch) {
        for (const QCommandLineOption* only : line.ReportOptions())
            if (parser.isSet(*only))
                return usage(QStringLiteral("La opción --%1 solo se usa con --batch.").arg(only->names().first()));
        return true;
    }
    BatchOptions& run = options.BatchRun;
    if (parser.isSet(line.Month) && (parser.isSet(line.From) || parser.isSet(line.To)))
        return usage(QStringLiteral("--month ya fija las dos fechas: no se usa con --from ni --to."));
    if (parser.isSet(line.Month)) {
        TDateTime first = 0, last = 0;
        if (!ReadBatchMonth(parser.value(line.Month), first, last, message)) {
            exitCode = 1;
            return false;
        }
        run.From = first;
        run.To = last;
    }
    // A date that does not read whole is a refusal of the run (status 1), not a usage error.
    for (const auto& [option, date] : {std::pair{&line.From, &run.From}, std::pair{&line.To, &run.To}}) {
        if (!parser.isSet(*option))
            continue;
        TDateTime read = 0;
        QString error;
        if (!ReadBatchDate(QStringLiteral("--") + option->names().first(), parser.value(*option), read, error)) {
            message = error;
            exitCode = 1;
            return false;
        }
        *date = read;
    }
    if (parser.isSet(line.Types)) {
        run.Types = parser.value(line.Types).toUpper();
        for (QChar letter : run.Types)
            if (!QLatin1String(ReportNames::kPayrollTypeLetters.data()).contains(letter))
                return usage(QStringLiteral("Tipo de nómina desconocido en --types: \"%1\". Use letras de %2.")
                                 .arg(letter).arg(QLatin1String(ReportNames::kPayrollTypeLetters.data())));
    }
    const QString prototype = parser.value(line.Prototype).trimmed();
    int prototypeCode = 0;
    if (!prototype.isEmpty() && !TryStrToInt(prototype, prototypeCode)) {
        message = QStringLiteral("--prototype: \"%1\" no es un código de prototipo válido; escriba un número entero.")
                      .arg(parser.value(line.Prototype));
        exitCode = 1;
        return false;
    }
    if (!prototype.isEmpty())
        run.Prototype = prototypeCode;
    for (const QString& text : parser.values(line.Where)) {
        TCondicionQbe condition;
        QString error;
        switch (ReadCondition(text, condition, error)) {
        case ConditionReading::Read:
            run.Conditions.push_back(condition);
            break;
        case ConditionReading::Incomplete:
            return usage(error);
        case ConditionReading::UnknownField:
        case ConditionReading::UnknownOperator:
            // Refused as the report refuses a field or an operator it does not have (status 1).
            message = error;
            exitCode = 1;
            return false;
        }
    }
    const QString file = parser.value(line.Out);
    if (file.isEmpty())
        return usage(QStringLiteral("Falta --out: el archivo .xlsx o .csv a escribir."));
    if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) && !file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return usage(QStringLiteral("El archivo de --out debe terminar en .xlsx o .csv: %1").arg(file));
    run.OutputFile = QFileInfo(file).absoluteFilePath();
    const QString form = parser.value(line.CsvFormat).trimmed().toLower();
    if (form == QLatin1String("excel"))
        run.CsvFormat = TncExcelExport::TCsvFormat::Excel;
    else if (parser.isSet(line.CsvFormat) && form != QLatin1String("rfc4180"))
        return usage(QStringLiteral("La forma de --csv-format \"%1\" no es válida; use rfc4180 o excel.").arg(parser.value(line.CsvFormat)));
    // Refused as the run's failure (status 1), as a folder name the exporter cannot write is.
    if (!CheckOutputName(run.OutputFile, message)) {
        exitCode = 1;
        return false;
    }
    return true;
}

#include "HostOptionChecks.h"
#include "PayrollTypes.h"
#include <appserver/PostgresLogin.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/SysUtils.h>
#include <QDir>
#include <QRegularExpression>
#include <cstdint>

namespace {

OptionCheck Usage(const QString& text)
{
    return OptionError{OptionFault::Usage, text};
}

OptionCheck Refused(const QString& text)
{
    return OptionError{OptionFault::Refusal, text};
}

// A bad connection value, told as the place it came from names it.
OptionCheck BadValue(const ValueOrigin& origin, const QString& text)
{
    const QString named = origin.Name + QStringLiteral(": ") + text;
    return origin.From == ValueOrigin::Source::CommandLine ? Usage(named) : Refused(named);
}

QString CodePoint(QChar c)
{
    return QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

OptionCheck CheckGivenOnce(const QString& option, qsizetype times)
{
    if (times <= 1)
        return std::nullopt;
    return Usage(QStringLiteral("La opción %1 se dio %2 veces; dé una sola (solo --where se puede repetir).").arg(option).arg(times));
}

OptionCheck CheckProtocol(const ValueOrigin& origin, const QString& given, QString& protocol)
{
    protocol = given.trimmed().toUpper();
    if (protocol == QLatin1String("SQLITE") || protocol == QLatin1String("POSTGRESQL"))
        return std::nullopt;
    return BadValue(origin, QStringLiteral("\"%1\" no es un protocolo válido; use SQLITE o POSTGRESQL.").arg(given));
}

OptionCheck CheckSslMode(const ValueOrigin& origin, const QString& given, QString& mode)
{
    mode = given.trimmed().toLower();
    if (appserver::IsSslMode(mode))
        return std::nullopt;
    return BadValue(origin, QStringLiteral("\"%1\" no es un modo válido; use disable, allow, prefer, require, verify-ca o "
                                           "verify-full.").arg(given));
}

OptionCheck CheckCompany(const ValueOrigin& origin, const QString& given)
{
    bool ok = false;
    const qlonglong code = given.trimmed().toLongLong(&ok);
    if (ok && IsCompanyCode(code))
        return std::nullopt;
    return BadValue(origin, QStringLiteral("\"%1\" no es un código de empresa válido; escriba un número entero entre %2 y %3.")
                                .arg(given).arg(INT16_MIN).arg(INT16_MAX));
}

QString WherePasswordsGo()
{
    return QStringLiteral("La contraseña va en la variable de entorno ZENTIX_PASSWORD (o PGPASSWORD) o en el archivo de "
                          "contraseñas de PostgreSQL (~/.pgpass), o se escribe cuando el programa la pide.");
}

namespace {

// A URI's user information with a colon holds a password; so does a password keyword, in a
// connection text or in a URI's query.
bool HoldsPassword(const QString& given)
{
    static const QRegularExpression userInformation(QStringLiteral("://[^/@?#]*:[^/@?#]*@"));
    static const QRegularExpression keyword(QStringLiteral("password\\s*="), QRegularExpression::CaseInsensitiveOption);
    return userInformation.match(given).hasMatch() || keyword.match(given).hasMatch();
}

// A whole number within [low, high], blanks around it aside; nothing else reads as one.
std::optional<int> WholeNumber(const QString& given, int low, int high)
{
    const QString text = given.trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    return value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

} // namespace

OptionCheck CheckServer(const ValueOrigin& origin, const QString& given)
{
    if (!HoldsPassword(given))
        return std::nullopt;
    return BadValue(origin, QStringLiteral("el servidor lleva una contraseña, que aquí no se muestra; la contraseña no va con el "
                                           "servidor. Escriba solo el equipo y el puerto (equipo[:puerto]). %1").arg(WherePasswordsGo()));
}

OptionCheck CheckAlias(const ValueOrigin& origin, const QString& given)
{
    if (!HoldsPassword(given))
        return std::nullopt;
    return BadValue(origin, QStringLiteral("la base de datos lleva una contraseña, que aquí no se muestra; la contraseña no va con "
                                           "la base de datos. Escriba solo su nombre (por ejemplo nomina). %1").arg(WherePasswordsGo()));
}

OptionCheck CheckUser(const ValueOrigin& origin, const QString& given)
{
    if (!HoldsPassword(given))
        return std::nullopt;
    return BadValue(origin, QStringLiteral("el usuario lleva una contraseña, que aquí no se muestra; la contraseña no va con el "
                                           "usuario. Escriba solo su nombre (por ejemplo rrhh). %1").arg(WherePasswordsGo()));
}

OptionCheck CheckPlainText(const ValueOrigin& origin, const QString& given)
{
    for (const QChar c : given) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return BadValue(origin, QStringLiteral("el valor contiene un carácter de control (U+%1), que no puede ir en él; escríbalo "
                                                   "en una sola línea, sin tabuladores ni caracteres invisibles.").arg(CodePoint(c)));
    }
    return std::nullopt;
}

OptionCheck CheckMaxConnections(const ValueOrigin& origin, const QString& given, int& count)
{
    if (const std::optional<int> value = WholeNumber(given, 1, 64)) {
        count = *value;
        return std::nullopt;
    }
    return Refused(origin.Name + QStringLiteral(": \"%1\" no es un número de conexiones válido; escriba un número entero entre 1 "
                                                "y 64.").arg(given));
}

OptionCheck CheckQueryTimeout(const ValueOrigin& origin, const QString& given, int& seconds)
{
    if (const std::optional<int> value = WholeNumber(given, 1, 86400)) {
        seconds = *value;
        return std::nullopt;
    }
    return Refused(origin.Name + QStringLiteral(": \"%1\" no es un tiempo límite válido; escriba los segundos, un número entero "
                                                "entre 1 y 86400 (un día).").arg(given));
}

OptionCheck CheckRunMode(bool batch, bool check)
{
    if (batch && check)
        return Usage(QStringLiteral("--batch y --check no van juntas: --check revisa la configuración y la conexión sin escribir "
                                    "ningún reporte."));
    return std::nullopt;
}

OptionCheck CheckExportFolder(const ValueOrigin& origin, const QString& given, QString& folder)
{
    const QString text = given.trimmed();
    folder = text == QLatin1String("~") || text.startsWith(QLatin1String("~/")) ? QDir::homePath() + text.mid(1) : text;
    if (QDir::isAbsolutePath(folder)) {
        folder = QDir::cleanPath(folder);
        return std::nullopt;
    }
    return BadValue(origin, QStringLiteral("\"%1\" no es una carpeta válida; escriba su ruta completa (/srv/informes) o a partir de "
                                           "la carpeta personal (~/Informes).").arg(given));
}

OptionCheck CheckOnlyInBatch(const QStringList& given)
{
    if (given.isEmpty())
        return std::nullopt;
    return Usage(QStringLiteral("La opción --%1 solo se usa con --batch.").arg(given.first()));
}

OptionCheck CheckMonthAlone(bool month, bool dates)
{
    if (month && dates)
        return Usage(QStringLiteral("--month ya fija las dos fechas: no se usa con --from ni --to."));
    return std::nullopt;
}

OptionCheck CheckMonth(const QString& given, TDateTime& first, TDateTime& last)
{
    const QString separator = QString(FormatSettings.DateSeparator);
    const QString whole = given.trimmed();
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
    if (month >= 1 && month <= 12 && TryEncodeDate(year, month, 1, first)) {
        last = EncodeDate(year, month, DaysInMonth(year, month));
        return std::nullopt;
    }
    // A month that does not read is refused as a date that does not read is (status 1).
    return Refused(QStringLiteral("--month: \"%1\" no es un mes válido. Escriba el mes como mm%2aaaa, por ejemplo 01%2%3, o "
                                  "anterior para el mes pasado.").arg(given, separator, QStringLiteral("2024")));
}

OptionCheck CheckDate(const QString& option, const QString& given, TDateTime& date)
{
    const QString separator = QString(FormatSettings.DateSeparator);
    const QRegularExpression form(QStringLiteral("^([0-9]{2})%1([0-9]{2})%1([0-9]{4})$").arg(QRegularExpression::escape(separator)));
    const QRegularExpressionMatch parts = form.match(given.trimmed());
    if (parts.hasMatch() && TryEncodeDate(parts.captured(3).toInt(), parts.captured(2).toInt(), parts.captured(1).toInt(), date))
        return std::nullopt;
    const QString expected = QStringList{QStringLiteral("dd"), QStringLiteral("mm"), QStringLiteral("aaaa")}.join(separator);
    const QString example = QStringList{QStringLiteral("31"), QStringLiteral("01"), QStringLiteral("2024")}.join(separator);
    // A date that does not read whole is a refusal of the run, not a usage error.
    return Refused(QStringLiteral("%1: \"%2\" no es una fecha válida. Escriba la fecha como %3, por ejemplo %4.")
                       .arg(option, given, expected, example));
}

OptionCheck CheckPayrollTypes(const QString& letters)
{
    const QLatin1String known(ReportRun::kPayrollTypeLetters.data());
    for (QChar letter : letters)
        if (!known.contains(letter))
            return Usage(QStringLiteral("Tipo de nómina desconocido en --types: \"%1\". Use letras de %2.").arg(letter).arg(known));
    return std::nullopt;
}

OptionCheck CheckPrototype(const QString& given, std::optional<int>& code)
{
    const QString text = given.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    if (!TryStrToInt(text, value))
        return Refused(QStringLiteral("--prototype: \"%1\" no es un código de prototipo válido; escriba un número entero.").arg(given));
    code = value;
    return std::nullopt;
}

OptionCheck CheckConditions(const ReportService::TConditionsRead& read)
{
    using TFault = ReportService::TConditionsRead::TFault;
    switch (read.Fault) {
    case TFault::None:
        return std::nullopt;
    case TFault::Incomplete:
        return Usage(read.Refusal);
    case TFault::UnknownField:
    case TFault::UnknownOperator:
    case TFault::Value:
        break;
    }
    // Refused as the report refuses a field, an operator or a value it does not take.
    return Refused(read.Refusal);
}

OptionCheck CheckOutputFile(const QString& given)
{
    if (given.isEmpty())
        return Usage(QStringLiteral("Falta --out: el archivo .xlsx o .csv a escribir."));
    if (!given.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) && !given.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return Usage(QStringLiteral("El archivo de --out debe terminar en .xlsx o .csv: %1").arg(given));
    return std::nullopt;
}

OptionCheck CheckCsvFormat(const QString& given, TncExcelExport::TCsvFormat& form)
{
    const QString name = given.trimmed().toLower();
    if (name == QLatin1String("excel"))
        form = TncExcelExport::TCsvFormat::Excel;
    else if (name == QLatin1String("rfc4180"))
        form = TncExcelExport::TCsvFormat::Rfc4180;
    else
        return Usage(QStringLiteral("La forma de --csv-format \"%1\" no es válida; use rfc4180 o excel.").arg(given));
    return std::nullopt;
}

// Refused as the run's failure, as a folder name the exporter cannot write is.
OptionCheck CheckOutputName(const QString& path)
{
    // The arguments were read as UTF-8: a byte sequence that is not one arrives as U+FFFD.
    if (path.contains(QChar::ReplacementCharacter))
        return Refused(QStringLiteral("La ruta del archivo de --out no es texto UTF-8 válido; escriba un nombre de archivo en UTF-8."));
    for (const QChar c : path) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return Refused(QStringLiteral("La ruta del archivo de --out contiene un carácter de control (U+%1), que partiría la "
                                          "línea del resultado; escriba un nombre sin saltos de línea ni tabuladores.")
                               .arg(CodePoint(c)));
        // Invisible characters that reorder or hide what the line shows (U+202E turns the rest of
        // it around): the name read would not be the file's.
        if (category == QChar::Other_Format)
            return Refused(QStringLiteral("La ruta del archivo de --out contiene un carácter de formato invisible (U+%1), que "
                                          "cambiaría lo que muestra la línea del resultado; escriba el nombre sin él.")
                               .arg(CodePoint(c)));
    }
    return std::nullopt;
}

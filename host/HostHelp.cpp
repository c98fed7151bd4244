/*
 * Builds the texts the host prints about itself: the version, the short usage of a batch run and
 * the full help. The help joins fixed Spanish blocks with lists made when it is asked for, so that
 * options, settings, condition fields and operators come from the same tables the program uses.
 * The fields are known only to the report's service, so the help needs the plug-in for that one
 * list and is still complete in the rest without it. Functions here return text and print nothing.
 */
#include "HostHelp.h"
#include "HostCommandLine.h"
#include "HostSettings.h"
#include "HostVersion.h"
#include "ReportService.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <algorithm>

namespace {

// Neither this usage nor the next ends in a line break; whoever prints or joins them adds it.
// These texts are built during static initialisation, so BatchUsage must not be called from
// another file's static initialiser.
const QString kBatchUsage = QStringLiteral(
    "Uso: zentix-host --batch [--from FECHA] [--to FECHA] [--month MES] [--types LETRAS] [--prototype CÓDIGO]\n"
    "                 [--where \"CAMPO OPERADOR VALOR\"]... --out ARCHIVO.xlsx|.csv [opciones de conexión]\n"
    "\"zentix-host --help\" describe todas las opciones, los campos y los operadores.");

const QString kHelpUsage = QStringLiteral(
    "Uso: zentix-host [opciones de conexión]\n"
    "     zentix-host --batch [opciones del reporte] --out ARCHIVO.xlsx|.csv [opciones de conexión]\n"
    "     zentix-host --check [opciones de conexión]");

// What the host is, and where the password comes from.
const QString kDescription = QStringLiteral(
    "Aplicación anfitriona del Reporte DANE Minavel: carga el módulo del reporte y lo muestra.\n"
    "La contraseña se toma de la variable de entorno ZENTIX_PASSWORD (o PGPASSWORD), del archivo de\n"
    "contraseñas de PostgreSQL (~/.pgpass) o se pide: en la ventana, con un diálogo; con --batch, por la\n"
    "terminal. Nunca se pasa en la línea de órdenes.");

// Keep this in step with the status constants in BatchRun.h: 0 is kBatchWritten, 1 kBatchFailed, 3
// kBatchNoRows and 4 kBatchNoContracts. RunCheck's 0 and 1 are described under the same numbers.
const QString kExitStatuses = QStringLiteral(
    "Estado de salida:\n"
    "  0  El archivo quedó escrito; la salida estándar dice dónde y cuántas filas tiene. Con --check: todo\n"
    "     está bien.\n"
    "  1  El reporte se rechazó o falló: una fecha, un mes, un prototipo, un campo, un operador o un valor no\n"
    "     válidos, un número de conexiones o un tiempo límite no válidos, un error de la base de datos o de\n"
    "     la exportación, un archivo de configuración o una variable con un valor no válido o con una\n"
    "     contraseña, un archivo de configuración que otros pueden cambiar, o no hay pantalla para la\n"
    "     ventana. El mensaje va a la salida de errores y no se escribe nada. Con --check: algo no está\n"
    "     bien, y su informe en la salida estándar dice qué.\n"
    "  2  Error de uso: falta --out, una opción desconocida o sin valor, una opción dada dos veces (solo\n"
    "     --where se repite), un valor de --protocol, --sslmode o --csv-format que no es de su lista, una\n"
    "     opción del reporte sin --batch, --batch junto con --check, --month junto con --from o --to, una\n"
    "     condición incompleta. Se muestra un resumen del uso.\n"
    "  3  La consulta no encontró filas: no hay nada que exportar y no se escribe nada.\n"
    "  4  La consulta no encontró filas y la empresa no tiene ningún contrato en la base de datos: lo más\n"
    "     probable es un código de empresa equivocado. No se escribe nada.\n");

// Where the options a command line leaves out come from. No path of this machine: the help is
// printed into manual pages.
const QString kSettings = QStringLiteral(
    "Configuración:\n"
    "  Lo que la línea de órdenes no da se toma de las variables de entorno de abajo; luego del archivo del\n"
    "  usuario, zentix/zentix-host.conf en $XDG_CONFIG_HOME (por omisión ~/.config), y luego de los del\n"
    "  sistema, zentix/zentix-host.conf en cada carpeta de $XDG_CONFIG_DIRS en su orden (por omisión\n"
    "  /etc/xdg); el primero que da un valor manda. Los archivos tienen líneas clave=valor; las que empiezan\n"
    "  por ; o # son comentarios. Una clave desconocida da un aviso y se pasa por alto. Un archivo que otros\n"
    "  usuarios pueden cambiar (él o una carpeta de su camino, salvo una de root con el bit pegajoso como\n"
    "  /tmp), que es de otro usuario que no es root, o que no es un archivo común, se rechaza. El servidor,\n"
    "  la base y el usuario que ninguno da quedan para las variables de libpq. Ni los archivos ni el\n"
    "  servidor llevan la contraseña. Claves, variables y opciones:\n");

// Every other variable the host, the report or the exporter reads, one line each.
const QString kOtherVariables = QStringLiteral(
    "Otras variables de entorno:\n"
    "  ZENTIX_PASSWORD, PGPASSWORD    la contraseña de la base de datos; se quitan del entorno al empezar\n"
    "  ZENTIX_QUERY_THREADS           partes de la consulta que se leen a la vez, dentro de max-connections\n"
    "  ZENTIX_EXPORT_THREADS          hilos que escriben la hoja de cálculo (por omisión, uno por núcleo)\n"
    "  ZENTIX_OPEN_COMMAND            orden que abre el archivo que exporta la ventana; none: no abrirlo\n"
    "  ZENTIX_SQLITE_BUSY_TIMEOUT_MS  milisegundos de espera a una base SQLite ocupada (por omisión 5000)\n"
    "  PGHOST, PGHOSTADDR, PGPORT     los de libpq: el servidor, su dirección y el puerto que nada más da\n"
    "  PGDATABASE, PGSERVICEFILE      los de libpq: la base que nada más da y el archivo de servicios\n"
    "  PGUSER, PGSERVICE, PGSSLMODE   los de libpq: el usuario, el servicio y el modo de TLS que nada más da\n"
    "  PGSSLROOTCERT                  certificado raíz de libpq (por omisión ~/.postgresql/root.crt)\n"
    "  PGPASSFILE                     archivo de contraseñas de libpq (por omisión ~/.pgpass)\n");

// The width to which descriptions and the missing-service message are wrapped, indentation
// included. The fixed blocks are broken by hand and do not follow it.
constexpr qsizetype kHelpWidth = 100;

// The words of `text` in lines of at most `width` characters (a longer word stands alone).
QStringList Wrap(const QString& text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space that would join the word. With a width of 10, "abcd" and "efghi"
        // share a line (4 + 1 + 5 = 10), while "efghij" starts a new one. The test for an empty
        // line keeps a word longer than the width from leaving a blank line before it.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // Text without words gives no lines at all, not one empty line.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Each setting: its key in the files, its variable and the option that overrides both.
QString SettingsList(const QString& indent)
{
    // Kept in a variable because OptionOf returns pointers into it.
    const HostCommandLine line = HostCommandLineOptions();
    QString list;
    for (std::size_t i = 0; i < kHostSettingCount; ++i) {
        const QCommandLineOption* option = line.OptionOf(HostSetting(i));
        // leftJustified pads but does not cut: a key of 17 characters or more would run into the
        // variable beside it, and a variable of 24 or more into the option. A longer name needs
        // wider columns here.
        list += indent + SettingKey(HostSetting(i)).leftJustified(17) + SettingVariable(HostSetting(i)).leftJustified(24)
                + (option ? QStringLiteral("--") + option->names().first()
                          : QStringLiteral("(la carpeta de los archivos que exporta la ventana)")) + QLatin1Char('\n');
    }
    return list;
}

// The conditions' fields, name and label, one a line; without the service, why they are not listed.
QString ConditionFieldsList(ReportService::TService* service, const QString& whyNoService, const QString& indent)
{
    // A missing service does not stop the help: the reason takes the place of the list, wrapped to
    // the width left after the indentation, 98 characters for the two spaces HelpText passes.
    if (!service) {
        QString why;
        for (const QString& line : Wrap(QStringLiteral("No se pudieron listar los campos: %1").arg(whyNoService),
                                        kHelpWidth - indent.size()))
            why += indent + line + QLatin1Char('\n');
        return why;
    }
    const std::vector<ReportService::TConditionField> fields = service->FieldList();
    // A first pass finds the longest name, so that the labels line up two spaces after it whatever
    // fields the service has.
    qsizetype width = 0;
    for (const ReportService::TConditionField& field : fields)
        width = std::max(width, field.Name.size());
    QString list;
    for (const ReportService::TConditionField& field : fields)
        list += indent + field.Name.leftJustified(width + 2) + field.Label + QLatin1Char('\n');
    return list;
}

// The operators, as the criteria dialog shows them and in their short form, one a line.
QString ConditionOperatorsList(const QString& indent)
{
    QString list;
    // The two lists are read by the same index, so they must have the same length and order. Where
    // the dialog's text and the short form are equal, the operator is shown once; otherwise the
    // short form follows in brackets.
    for (qsizetype i = 0; i < OperadoresQbe().size(); ++i)
        list += indent + (OperadoresQbe()[i] == TextosOperadoresQbe()[i]
                              ? OperadoresQbe()[i]
                              : QStringLiteral("%1 (o %2)").arg(TextosOperadoresQbe()[i], OperadoresQbe()[i]))
            + QLatin1Char('\n');
    return list;
}

} // namespace

QString VersionText()
{
    const QString version = QStringLiteral("zentix-host %1").arg(QLatin1String(kHostVersion));
    // An empty revision leaves the brackets out, so the text ends with the version.
    return kHostRevision[0] ? version + QStringLiteral(" (revisión %1)").arg(QLatin1String(kHostRevision)) : version;
}

QString BatchUsage()
{
    return kBatchUsage;
}

// QCommandLineParser's help is English ("Usage:", "Options:"): this one says the same in Spanish,
// from the same options, and adds what a batch run needs to know.
QString HelpText(ReportService::TService* service, const QString& whyNoService)
{
    const QList<QCommandLineOption> options = HostCommandLineOptions().All();
    QStringList names;
    qsizetype width = 0;
    for (const QCommandLineOption& option : options) {
        QStringList forms;
        // A name of one character takes one hyphen and a longer one two, which gives "-h, --help".
        for (const QString& name : option.names())
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString text = forms.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            text += QStringLiteral(" <%1>").arg(option.valueName());
        names << text;
        width = std::max(width, text.size());
    }
    // The longest name would set the column, but 28 is the most it may take from the descriptions.
    // "--version-date <versión;fecha>" has 30 characters, so the cap applies: descriptions start
    // after 2 + 28 + 2 = 32 characters and have 68 left of the 100.
    width = std::min<qsizetype>(width, 28);
    const QString hanging(2 + width + 2, QLatin1Char(' '));
    QString help = kHelpUsage + QStringLiteral("\n\n") + kDescription + QStringLiteral("\n\nOpciones:\n");
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QStringList lines = Wrap(options[i].description(), kHelpWidth - hanging.size());
        QString first = QStringLiteral("  ") + names[i].leftJustified(width) + QStringLiteral("  ");
        // The name then stands alone on its line, and its description starts below with the same
        // indentation as its continuation lines.
        if (names[i].size() > width) { // a long name has its text on the next line
            help += QStringLiteral("  ") + names[i] + QLatin1Char('\n');
            first = hanging;
        }
        // The name is printed with the first line of its description, so an option with an empty
        // description and a short name would not appear at all.
        for (qsizetype l = 0; l < lines.size(); ++l)
            help += (l == 0 ? first : hanging) + lines[l] + QLatin1Char('\n');
    }
    // The blocks and lists from here on end in their own line break, so the single one added
    // between them makes a blank line. A new block must end the same way. The settings list
    // follows kSettings directly because that text closes by introducing it.
    help += QStringLiteral("\nCampos de --where, por su nombre o por su título en la grilla (las mayúsculas y las tildes no "
                           "cuentan):\n")
        + ConditionFieldsList(service, whyNoService, QStringLiteral("  "))
        + QStringLiteral("\nOperadores de --where, como los muestra el diálogo de la consulta o en su forma corta:\n")
        + ConditionOperatorsList(QStringLiteral("  "))
        + QLatin1Char('\n') + kSettings + SettingsList(QStringLiteral("    "))
        + QLatin1Char('\n') + kOtherVariables
        + QLatin1Char('\n') + kExitStatuses;
    return help;
}

/*
 * Defines each command-line option once, so that the parser and the help work from the same names
 * and descriptions. HostCommandLineOptions builds a fresh set on each call, and the methods give
 * views of that set: copies of them all, pointers to those of a batch run, and the link from a
 * setting to the option that overrides it. Nothing is parsed or checked here: the ranges, defaults
 * and lists of values in the descriptions are text for the user, and changing one changes only the
 * help.
 */
#include "HostCommandLine.h"

HostCommandLine HostCommandLineOptions()
{
    // The initialisers must follow the order in which the header declares the members, and none
    // can be left out, as QCommandLineOption has no default constructor. An option with a value
    // name as its last argument takes a value and is shown with it, as in "--company <empresa>";
    // help, version, batch and check have none and are plain switches. No default value is handed
    // to Qt, so an option the user leaves out reads as empty, and the "por omisión" values in the
    // texts have to be supplied by the code that reads the options.
    return HostCommandLine{
        .Help = QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda.")),
        .Version = QCommandLineOption(QStringLiteral("version"), QStringLiteral("Muestra el nombre y la versión del programa.")),
        .Protocol = QCommandLineOption(QStringLiteral("protocol"),
            QStringLiteral("Motor de la base de datos: SQLITE (por omisión) o POSTGRESQL."), QStringLiteral("protocolo")),
        .Server = QCommandLineOption(QStringLiteral("server"),
            QStringLiteral("Archivo de la base SQLite, o servidor PostgreSQL como equipo[:puerto]."), QStringLiteral("servidor")),
        .Alias = QCommandLineOption(QStringLiteral("alias"), QStringLiteral("Base de datos PostgreSQL (alias de la conexión)."), QStringLiteral("alias")),
        .User = QCommandLineOption(QStringLiteral("user"), QStringLiteral("Usuario de la base de datos."), QStringLiteral("usuario")),
        .SslMode = QCommandLineOption(QStringLiteral("sslmode"),
            QStringLiteral("Cifrado (TLS) de la conexión PostgreSQL: disable, allow, prefer, require, verify-ca o verify-full. "
                           "Por omisión require para un servidor de otro equipo (verify-full con un certificado raíz "
                           "configurado) y el de libpq para este equipo; también ZENTIX_PG_SSLMODE."), QStringLiteral("modo")),
        .Company = QCommandLineOption(QStringLiteral("company"), QStringLiteral("Código de la empresa (entero; por omisión 1)."), QStringLiteral("empresa")),
        .MaxConnections = QCommandLineOption(QStringLiteral("max-connections"),
            QStringLiteral("Conexiones a la base de datos que la ejecución tiene a la vez, de 1 a 64 (por omisión 3 para un "
                           "servidor PostgreSQL de otro equipo; sin límite en los demás casos)."), QStringLiteral("n")),
        .QueryTimeout = QCommandLineOption(QStringLiteral("query-timeout"),
            QStringLiteral("Segundos, de 1 a 86400, que puede durar una consulta de --batch o --check; la que dura más se termina "
                           "con un mensaje. Por omisión, sin límite; la ventana no tiene límite."), QStringLiteral("segundos")),
        .Hpv = QCommandLineOption(QStringLiteral("hpv"), QStringLiteral("Línea de parámetros adicionales para el módulo."), QStringLiteral("línea")),
        .VersionDate = QCommandLineOption(QStringLiteral("version-date"),
            QStringLiteral("Versión y fecha del cliente, separadas por \";\" (por ejemplo 7.3.2;20/02/2018)."), QStringLiteral("versión;fecha")),
        .Plugin = QCommandLineOption(QStringLiteral("plugin"), QStringLiteral("Ruta del módulo del reporte (por omisión el instalado con el programa, en su carpeta de bibliotecas propia)."), QStringLiteral("ruta")),
        .Batch = QCommandLineOption(QStringLiteral("batch"),
            QStringLiteral("Genera el reporte sin ventana ni pantalla: con las opciones siguientes consulta el detalle y "
                           "los valores agrupados y escribe el archivo de --out (hoja de cálculo o texto separado por comas).")),
        .Check = QCommandLineOption(QStringLiteral("check"),
            QStringLiteral("Revisa la configuración y la conexión sin ventana y sin escribir nada: muestra cada valor en uso y de "
                           "dónde viene, abre la base de datos, dice si la conexión va cifrada, lee las tablas del reporte y "
                           "cuenta los contratos de la empresa. Sale con 0 si todo está bien y con 1 si no. No va con --batch.")),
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
    // This order is the order of the help. A new member has to be added here as well: the compiler
    // insists on its initialiser above but not on this entry, and without it the option would be
    // missing from the list. The options are returned as copies, so the list may outlive the
    // object, and calling this on a temporary is fine, as HelpText does.
    return {Help, Version, Protocol, Server, Alias, User, SslMode, Company, MaxConnections, QueryTimeout, Hpv, VersionDate, Plugin,
            Batch, Check, From, To, Month, Types, Prototype, Where, Out, CsvFormat};
}

QList<const QCommandLineOption*> HostCommandLine::ReportOptions() const
{
    // These are pointers to this object's members, not copies: they are valid only while the
    // object lives, so it must be kept in a variable and not be a temporary. An option that makes
    // sense only in a batch run belongs in this list as well as in All().
    return {&From, &To, &Month, &Types, &Prototype, &Where, &Out, &CsvFormat};
}

const QCommandLineOption* HostCommandLine::OptionOf(HostSetting setting) const
{
    // The result points into this object and shares its lifetime. There is no default label, so a
    // compiler that checks switches over enumerations can point out a setting added without its
    // case. An option returned here should have its long name first, because SettingsList puts
    // "--" before the first name.
    switch (setting) {
    case HostSetting::Protocol:
        return &Protocol;
    case HostSetting::Server:
        return &Server;
    case HostSetting::Alias:
        return &Alias;
    case HostSetting::User:
        return &User;
    case HostSetting::Company:
        return &Company;
    case HostSetting::SslMode:
        return &SslMode;
    case HostSetting::ExportFolder:
        // Null is a regular answer, so callers must test for it. SettingsList takes it to mean the
        // export folder and prints that folder's explanation; a second setting without an option
        // would get the same text there.
        return nullptr;
    case HostSetting::MaxConnections:
        return &MaxConnections;
    case HostSetting::QueryTimeout:
        return &QueryTimeout;
    }
    // Reached only by a value that matches none of the cases, which is possible because
    // SettingsList casts plain indexes to HostSetting.
    return nullptr;
}

// zentix-demodb: builds the demo payroll database the report plug-in is tried and measured on.
#include "Error.h"
#include "Generator.h"
#include "Targets.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demodb {
namespace {

// The three limits are checked by Integer when Run reads --scale and --year. kHelp spells the same
// ranges out as plain text, so a change here needs the matching edit there.
constexpr int kMaxScale = 1000;
constexpr int kMinYear = 1990;
constexpr int kMaxYear = 2100;

// A raw string: line breaks and spacing reach the user exactly as typed, and the text ends at the
// first closing parenthesis followed by a double quote, so that pair cannot appear inside it.
constexpr const char* kHelp = R"(Uso:
  zentix-demodb --sqlite ARCHIVO [--scale N] [--year AAAA] [--force] [--quiet]
  zentix-demodb --postgresql --server SERVIDOR[:PUERTO] --alias BASE --user USUARIO
                [--replace] [--scale N] [--year AAAA] [--quiet]

Crea la base de nómina de demostración del reporte de acumulados: las tablas BI_EMPLE,
NM_TNOMI, GN_NIVEL, NM_CONTR, NM_CONCE, NM_TPROT, NM_PROTO y NM_ACUMU, sus datos, los
índices y las estadísticas (ANALYZE). El esquema va incluido en el programa.

Destino (uno de los dos):
  --sqlite ARCHIVO     Archivo SQLite. Se construye en un archivo temporal de la misma
                       carpeta y se renombra al terminar: una construcción interrumpida no
                       deja una base a medias con el nombre final. Un archivo existente se
                       conserva, salvo con --force.
  --force              Reemplaza el archivo SQLite si ya existe.
  --postgresql         Base PostgreSQL existente. Crea las ocho tablas en el esquema donde
                       la conexión crea lo nuevo (el primero de su search_path que exista),
                       en una sola transacción (carga con COPY), y marca cada una con el
                       comentario «zentix-demodb». Las tablas con esa marca que ya estén las
                       reemplaza; si en ese esquema hay alguna de las ocho sin la marca, o una
                       vista u otro objeto con uno de esos nombres, se niega, los nombra y no
                       cambia nada. El resto de la base no se toca.
  --replace            Con --postgresql: reemplaza también, a propósito y con todos sus
                       datos, las tablas y objetos de esos nombres que no llevan la marca, y
                       dice cuáles eran. Las bases de demostración hechas por versiones
                       anteriores no llevan la marca: reconstruir una pide --replace una vez.
  --server SERVIDOR[:PUERTO]
                       Servidor PostgreSQL (nombre, dirección, [IPv6]:puerto o carpeta del
                       socket). Sin puerto se usa el de libpq (5432).
  --alias BASE         Nombre de la base de datos.
  --user USUARIO       Usuario. La contraseña se lee de la variable de entorno
                       ZENTIX_PASSWORD (sin ella, libpq usa sus medios habituales, p. ej.
                       ~/.pgpass); nunca se muestra.

Datos:
  --year AAAA          Último año de los datos: los pagos van de enero de AAAA-1 a
                       diciembre de AAAA. Por omisión, el año de la fecha actual; fíjelo
                       para pruebas y mediciones reproducibles (entre 1990 y 2100).
  --scale N            Multiplica los empleados (1 a 1000; por omisión 1). Escala 1: 22
                       empleados en 3 empresas, unos 5.600 valores acumulados (menos de
                       1 MB). --scale 200: 4.400 empleados, unos 1,1 millones de valores
                       acumulados (unos 170 MB en SQLite, pocos segundos de construcción).
  Los datos son deterministas: las mismas opciones (con --year) dan siempre el mismo
  contenido de las tablas.
  Contenido: 3 empresas (la 1 la más grande); nombres con tildes, ñ y apóstrofos; contratos
  activos (IND_ACTI 'A') e inactivos ('I') y empleados con dos contratos; nóminas quincenales
  y mensuales con los tipos N V D A C X E P y también Z (provisiones) y L (simulaciones),
  que el reporte no selecciona; fechas de pago a medianoche salvo algunas con hora (ajustes,
  bonificaciones, viáticos y el cierre de la empresa 3 en marzo y septiembre); nulos en
  COD_INTE, COD_CCOS, VAL_ACUM y CAN_ACUM; un mismo concepto dos veces en una fecha.

Otras:
  --quiet              No muestra el resumen final.
  --help, -h           Muestra esta ayuda.

Las opciones aceptan también la forma --opcion=valor.
Código de salida: 0 si la base quedó creada, 1 si falló la construcción o se negó a
reemplazar lo que no hizo, 2 si la línea de órdenes es incorrecta. Los errores se escriben en la salida de errores.
)";

// What the user typed, before it is judged. An empty optional means the option was not given,
// which Run needs to tell apart from a given value when it looks for missing or misplaced options.
// scale and year stay as text until Run converts them.
struct CommandLine {
    std::optional<std::string> sqlite;
    bool postgresql = false;
    std::optional<std::string> server, alias, user;
    std::optional<std::string> scale, year;
    bool force = false;
    bool replace = false;
    bool quiet = false;
    bool help = false;
};

// Checks each argument on its own: known name, value present or absent as required, no valued
// option given twice. Which options may go together is left to Run. Parsing does not stop at
// --help, so an unknown option after it still ends in a UsageError.
CommandLine Parse(int argc, char** argv)
{
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only, so "--sqlite=a=b.db" gives the name "--sqlite" and the
        // value "a=b.db". Once cut, arg holds just the name, which is what the comparisons and
        // messages below use.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // For options without a value. Even "--force=" is refused, because inlineValue is set
        // although its text is empty. Repeating a flag is accepted and changes nothing.
        auto flag = [&](bool& target) {
            if (inlineValue)
                throw UsageError("La opción " + arg + " no lleva valor.");
            target = true;
        };
        // For options that need a value, inline or in the next argument. Taking the next one
        // advances the loop's own i through the reference capture, so it is not read again as an
        // option. It is taken whatever it looks like, even with a leading dash.
        auto value = [&](std::optional<std::string>& target) {
            if (target)
                throw UsageError("La opción " + arg + " se indicó más de una vez.");
            if (inlineValue)
                target = *inlineValue;
            else if (i + 1 < argc)
                target = argv[++i];
            else
                throw UsageError("Falta el valor de la opción " + arg + ".");
            // Covers both forms, "--alias=" and an empty separate argument, so an optional that is
            // set in the result holds non-empty text.
            if (target->empty())
                throw UsageError("El valor de la opción " + arg + " está vacío.");
        };
        if (arg == "--help" || arg == "-h")
            flag(cl.help);
        else if (arg == "--sqlite")
            value(cl.sqlite);
        else if (arg == "--postgresql")
            flag(cl.postgresql);
        else if (arg == "--server")
            value(cl.server);
        else if (arg == "--alias")
            value(cl.alias);
        else if (arg == "--user")
            value(cl.user);
        else if (arg == "--scale")
            value(cl.scale);
        else if (arg == "--year")
            value(cl.year);
        else if (arg == "--force")
            flag(cl.force);
        else if (arg == "--replace")
            flag(cl.replace);
        else if (arg == "--quiet")
            flag(cl.quiet);
        else
            throw UsageError("Opción desconocida: " + arg + ".");
    }
    return cl;
}

// WHAT names the value at the start of the message: "El valor de --scale", "El puerto".
int Integer(const std::string& text, const std::string& what, int low, int high)
{
    size_t used = 0;
    long v = 0;
    try {
        // std::stol throws when there is no number or it does not fit a long. It also stops
        // quietly at the first character it cannot use, so for "12x" used is 2 while the text has
        // 3 characters, and the test below refuses it.
        v = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The first character must be a digit because std::stol would also accept leading spaces and
    // signs. The empty test comes before text[0] is read, and it is needed since an empty text has
    // used equal to its size, both 0.
    if (used != text.size() || text.empty() || !(text[0] >= '0' && text[0] <= '9') || v < low || v > high)
        throw UsageError(what + " debe ser un número entero entre " + std::to_string(low) +
                         " y " + std::to_string(high) + " (se indicó «" + text + "»).");
    return static_cast<int>(v);
}

// The default for --year, taken in the local time zone. Without --year the same command line
// therefore builds other data once the year changes.
int CurrentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// "host", "host:5432", "[::1]:5432" or a socket folder.
void SplitServer(const std::string& server, PostgresTarget& target)
{
    std::string host = server, port;
    // Brackets separate an address that has colons of its own from the port. For "[::1]:5432"
    // close is 4, so the host is "::1" and the port starts at position 6. "[::1]" alone leaves the
    // port empty.
    if (!server.empty() && server[0] == '[') {
        const size_t close = server.find(']');
        if (close == std::string::npos || (close + 1 < server.size() && server[close + 1] != ':'))
            throw UsageError("El servidor «" + server + "» no tiene la forma [DIRECCIÓN]:PUERTO.");
        host = server.substr(1, close - 1);
        if (close + 1 < server.size())
            port = server.substr(close + 2);
    } else if (const size_t colon = server.rfind(':'); colon != std::string::npos && server.find(':') == colon) {
        // Reached only when the first and last colon are the same one. A bare "::1" has several,
        // so it stays whole as the host with no port.
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    if (host.empty())
        throw UsageError("Falta el nombre del servidor en «" + server + "».");
    // The test on the last character catches "db:", where port is empty: Integer then refuses the
    // empty text instead of the default port being used silently. server is not empty here, since
    // an empty one would have failed the host check above. Going through a number also drops
    // leading zeros, so "05432" becomes "5432".
    if (!port.empty() || server.back() == ':')
        port = std::to_string(Integer(port, "El puerto", 1, 65535));
    // Assigned only after every check has passed, so a UsageError leaves target as it was.
    target.host = host;
    target.port = port;
}

// Puts a dot wherever the number of digits still to come is a multiple of three: 1234567 has 7
// digits, so dots go before positions 1 and 4, giving "1.234.567". The test on i keeps "123456"
// from starting with a dot. n must be zero or more, as a minus sign would count as a digit.
std::string Thousands(int64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

// Carries out one command line and returns 0 on success. Failures leave as exceptions, which main
// turns into messages and exit codes. Usage checks for the chosen destination come before its
// build call, so a wrong command line is refused before any backend starts.
int Run(int argc, char** argv)
{
    const CommandLine cl = Parse(argc, argv);
    // Answered before the destination checks, so --help works without --sqlite or --postgresql.
    if (cl.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (cl.sqlite && cl.postgresql)
        throw UsageError("Indique un solo destino: --sqlite o --postgresql.");
    if (!cl.sqlite && !cl.postgresql)
        throw UsageError("Falta el destino: --sqlite ARCHIVO o --postgresql.");

    GeneratorOptions options;
    options.scale = cl.scale ? Integer(*cl.scale, "El valor de --scale", 1, kMaxScale) : 1;
    options.year = cl.year ? Integer(*cl.year, "El valor de --year", kMinYear, kMaxYear) : CurrentYear();

    // A steady clock, so adjusting the system time during a long build cannot distort the reported
    // duration.
    const auto started = std::chrono::steady_clock::now();
    std::vector<TableCount> counts;
    std::string where;
    if (cl.sqlite) {
        // Options of the other destination are refused rather than ignored, so nobody believes
        // that --replace had an effect on a SQLite file. The PostgreSQL branch does the same with
        // --force.
        if (cl.server || cl.alias || cl.user || cl.replace)
            throw UsageError("--server, --alias, --user y --replace solo se usan con --postgresql"
                             " (un archivo SQLite existente se reemplaza con --force).");
        counts = BuildSqlite({*cl.sqlite, cl.force}, options);
        where = "Creada la base SQLite «" + *cl.sqlite + "»";
    } else {
        if (cl.force)
            throw UsageError("--force solo se usa con --sqlite (en PostgreSQL, --replace reemplaza las tablas que no"
                             " creó zentix-demodb).");
        if (!cl.server || !cl.alias || !cl.user)
            throw UsageError("Con --postgresql hay que indicar --server, --alias y --user.");
        PostgresTarget target;
        SplitServer(*cl.server, target);
        target.database = *cl.alias;
        target.user = *cl.user;
        target.replace = cl.replace;
        // std::getenv returns null when the variable is not set, and a std::string must not be
        // assigned from null. In that case password stays empty.
        if (const char* password = std::getenv("ZENTIX_PASSWORD"))
            target.password = password;
        std::vector<std::string> replaced;
        counts = BuildPostgres(target, options, replaced);
        where = "Creadas las tablas de la base PostgreSQL «" + *cl.alias + "» en «" + *cl.server + "»";
        // Said even with --quiet: what was dropped is gone.
        if (!replaced.empty()) {
            // Written to the error output, which keeps the standard output for the help and the
            // summary.
            std::string list;
            for (const std::string& r : replaced)
                list += (list.empty() ? "" : ", ") + r;
            std::fprintf(stderr, "zentix-demodb: reemplazados con --replace, sin la marca «%s»: %s.\n", kPostgresMark,
                         list.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!cl.quiet) {
        // where contains text typed by the user, so it is passed as an argument and not as the
        // format: a percent sign in a file name is printed as it is.
        std::printf("%s en %.2f s (escala %d, pagos de %d y %d).\n", where.c_str(), seconds, options.scale,
                    options.year - 1, options.year);
        for (const TableCount& c : counts)
            std::printf("  %-9s %12s filas\n", c.table.c_str(), Thousands(c.rows).c_str());
    }
    return 0;
}

} // namespace
} // namespace demodb

int main(int argc, char** argv)
{
    // The handler for std::exception has to stay last. std::bad_alloc derives from it and would
    // otherwise never reach its own message about the scale.
    try {
        return demodb::Run(argc, argv);
    } catch (const demodb::UsageError& e) {
        // The only case with exit code 2 and a pointer to --help, so a calling script can tell a
        // mistyped command from a build that failed.
        std::fprintf(stderr, "zentix-demodb: %s\nUse zentix-demodb --help para ver las opciones.\n", e.what());
        return 2;
    } catch (const demodb::BuildError& e) {
        std::fprintf(stderr, "zentix-demodb: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zentix-demodb: no hay memoria suficiente; pruebe con una escala menor.\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentix-demodb: error inesperado: %s\n", e.what());
        return 1;
    }
}

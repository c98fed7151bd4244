/*
 * Replaces the demo tables of a PostgreSQL database with freshly generated ones, in a single
 * transaction. BuildPostgres looks up what already bears the eight names, refuses or drops it,
 * creates and marks the new tables, then has Generate push its rows through a CopySink. The sink
 * and the builder share one Connection, and between BeginTable and EndTable that session is in
 * COPY mode, so no other statement may run on it. A failure surfaces as a BuildError; unwinding
 * closes the session, and the server then rolls back whatever was not committed.
 */
#include "Calendar.h"
#include "Error.h"
#include "SchemaText.h"
#include "Targets.h"
#include <libpq-fe.h>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace demodb {
namespace {

// Parents last, so the list reads as the order in which nothing refers to a dropped table.
constexpr std::string_view kTables = "NM_ACUMU, NM_PROTO, NM_TPROT, NM_CONCE, NM_CONTR, GN_NIVEL, NM_TNOMI, BI_EMPLE";
// Upper case matters: ExistingTables compares these with upper(relname). Their order is also the
// order in which found relations are listed in messages.
constexpr std::array<std::string_view, 8> kTableNames = {"NM_ACUMU", "NM_PROTO", "NM_TPROT", "NM_CONCE",
                                                        "NM_CONTR", "GN_NIVEL", "NM_TNOMI", "BI_EMPLE"};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Owns one libpq session, closed by the destructor; a copy would close it twice, hence none is
// allowed.
class Connection {
public:
    explicit Connection(const PostgresTarget& target) : FPassword(target.password)
    {
        // Seven settings at most plus the closing null: one more `set` below needs larger arrays.
        const char* keywords[8];
        const char* values[8];
        int n = 0;
        // An empty setting is left out, so libpq falls back to its own environment variables and
        // defaults for it.
        auto set = [&](const char* k, const std::string& v) {
            if (!v.empty())
                keywords[n] = k, values[n++] = v.c_str();
        };
        // Named variables, because the arrays keep only pointers to the characters until the
        // connection call has read them.
        const std::string encoding = "UTF8", application = "zentix-demodb";
        set("host", target.host);
        set("port", target.port);
        set("dbname", target.database);
        set("user", target.user);
        set("password", target.password);
        set("client_encoding", encoding);
        set("application_name", application);
        keywords[n] = values[n] = nullptr;
        // The final 0 has the database name taken literally, even if it looks like a connection
        // string.
        FConn = PQconnectdbParams(keywords, values, 0);
        if (PQstatus(FConn) != CONNECTION_OK) {
            // Copied before PQfinish, which frees the connection that holds the message.
            std::string detail = Detail();
            if (detail.find("no password supplied") != std::string::npos)
                detail += " (defina la contraseña en la variable de entorno ZENTIX_PASSWORD)";
            // An IPv6 address has colons of its own, so it goes in brackets: "::1" with port 5432
            // is shown as "[::1]:5432".
            const bool ipv6 = target.host.find(':') != std::string::npos;
            const std::string host = ipv6 ? "[" + target.host + "]" : target.host;
            const std::string where = host + (target.port.empty() ? "" : ":" + target.port);
            PQfinish(FConn); // the destructor does not run for a constructor that throws
            FConn = nullptr;
            throw BuildError("No se pudo conectar a PostgreSQL en «" + where + "», base «" + target.database +
                             "», usuario «" + target.user + "»: " + detail);
        }
    }
    ~Connection() { PQfinish(FConn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* Handle() const { return FConn; }

    // The server's message, trimmed, and with the password masked should it ever be echoed.
    std::string Detail() const
    {
        std::string s = PQerrorMessage(FConn);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        if (!FPassword.empty())
            for (size_t at = s.find(FPassword); at != std::string::npos; at = s.find(FPassword, at))
                s.replace(at, FPassword.size(), "********");
        return s;
    }

    [[noreturn]] void Fail(const std::string& what) const { throw BuildError("Falló " + what + " en PostgreSQL: " + Detail()); }

    // For statements that return rows; an empty result is a success too. The unique_ptr frees the
    // result even when Fail throws.
    Result Query(std::string_view sql, const std::string& what)
    {
        Result r(PQexec(FConn, std::string(sql).c_str()), &PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            Fail(what);
        return r;
    }

    // Quotes a name for use inside SQL, so that capitals or spaces survive: Demo becomes "Demo"
    // with its quotes, where the bare word would be folded to demo.
    std::string Identifier(std::string_view name) const
    {
        std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeIdentifier(FConn, name.data(), name.size()), &PQfreemem);
        if (!quoted)
            Fail("la preparación del nombre «" + std::string(name) + "»");
        return quoted.get();
    }

    // Takes a script of several statements as well; PQexec stops at the first that fails and
    // returns the last result. A script that ends in a SELECT therefore gives PGRES_TUPLES_OK,
    // which counts as success when a plain command was expected.
    void Exec(std::string_view sql, const std::string& what, ExecStatusType expected = PGRES_COMMAND_OK)
    {
        PGresult* r = PQexec(FConn, std::string(sql).c_str());
        const bool ok = PQresultStatus(r) == expected || (expected == PGRES_COMMAND_OK && PQresultStatus(r) == PGRES_TUPLES_OK);
        // Cleared before Fail, which throws; the status was already taken into `ok`.
        PQclear(r);
        if (!ok)
            Fail(what);
    }

private:
    std::string FPassword;
    PGconn* FConn = nullptr;
};

// COPY ... FROM STDIN in text format, sent in chunks of about a megabyte.
class CopySink : public RowSink {
public:
    // Keeps a reference: the connection must outlive the sink.
    explicit CopySink(Connection& c) : FConn(c) {}

    // Names go in unquoted, so the server folds them to lower case. From here the session accepts
    // only COPY data until EndTable.
    void BeginTable(std::string_view table, std::span<const std::string_view> columns) override
    {
        FTable = std::string(table);
        std::string sql = "COPY " + FTable + " (";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + std::string(columns[i]);
        sql += ") FROM STDIN";
        FConn.Exec(sql, "el inicio de la carga de " + FTable, PGRES_COPY_IN);
        FBuffer.clear();
    }

    // Appends one line of COPY text; the fields must match in number and order the columns given
    // to BeginTable.
    void Row(std::span<const Field> fields) override
    {
        // FormatStamp fills 19 bytes and writes no terminator; the view it returns carries the
        // length.
        char stamp[20];
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                FBuffer += '\t';
            const Field& f = fields[i];
            switch (f.kind) {
            case Field::Kind::Null: FBuffer += "\\N"; break;
            case Field::Kind::Integer: FBuffer += std::to_string(f.number); break;
            case Field::Kind::Fixed2: {
                // The number counts hundredths. The sign is written apart because the division
                // would lose it: -5 gives a = 5 and the text "-0.05", while -5 / 100 is plain 0.
                const int64_t a = f.number < 0 ? -f.number : f.number;
                char text[32];
                std::snprintf(text, sizeof text, "%s%lld.%02lld", f.number < 0 ? "-" : "", static_cast<long long>(a / 100),
                              static_cast<long long>(a % 100));
                FBuffer += text;
                break;
            }
            case Field::Kind::Text:
                // Tab and newline delimit COPY text and the backslash starts an escape. Doubling
                // it also keeps a text that reads \N from being loaded as NULL.
                for (char c : f.text) {
                    switch (c) {
                    case '\\': FBuffer += "\\\\"; break;
                    case '\t': FBuffer += "\\t"; break;
                    case '\n': FBuffer += "\\n"; break;
                    case '\r': FBuffer += "\\r"; break;
                    default: FBuffer += c;
                    }
                }
                break;
            case Field::Kind::Stamp: FBuffer += FormatStamp(f.number, stamp); break;
            }
        }
        FBuffer += '\n';
        // Checked after a whole row, so a chunk passes 1,048,576 bytes by less than one row.
        if (FBuffer.size() >= (1u << 20))
            Flush();
    }

    // Sends the rest and ends the COPY. Errors in the rows themselves, such as a broken
    // constraint, may only be reported here.
    void EndTable() override
    {
        Flush();
        if (PQputCopyEnd(FConn.Handle(), nullptr) != 1)
            FConn.Fail("el cierre de la carga de " + FTable);
        bool ok = true;
        // Read until null, even after a failed result: libpq accepts the next command only once
        // all results are taken.
        while (PGresult* r = PQgetResult(FConn.Handle())) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok)
            FConn.Fail("la carga de " + FTable);
    }

private:
    void Flush()
    {
        if (!FBuffer.empty() && PQputCopyData(FConn.Handle(), FBuffer.data(), static_cast<int>(FBuffer.size())) != 1)
            FConn.Fail("el envío de datos de " + FTable);
        FBuffer.clear();
    }

    Connection& FConn;
    std::string FTable;
    std::string FBuffer;
};

// A relation in the schema the tables go into that has the name of one of the eight.
struct Existing {
    std::string table; // as the tool names it: NM_ACUMU
    char kind = 'r';   // pg_class.relkind
    // True when the relation's comment is exactly kPostgresMark.
    bool marked = false;
};

// How DROP names a relation kind, and how a message does.
struct Kind {
    char relkind;
    std::string_view drop, shown;
};
// Views first and tables before what may belong to them, so one kind's drop leaves the next its objects.
constexpr Kind kKinds[] = {
    {'v', "VIEW", "vista"},
    {'m', "MATERIALIZED VIEW", "vista materializada"},
    {'f', "FOREIGN TABLE", "tabla foránea"},
    {'r', "TABLE", "tabla"},
    {'p', "TABLE", "tabla particionada"},
    {'i', "INDEX IF EXISTS", "índice"},
    {'I', "INDEX IF EXISTS", "índice particionado"},
    {'S', "SEQUENCE IF EXISTS", "secuencia"},
    {'c', "TYPE IF EXISTS", "tipo compuesto"},
};

// Null for a kind outside the table: BuildPostgres then refuses to go on, and Shown prints the
// bare letter.
const Kind* KindOf(char relkind)
{
    for (const Kind& k : kKinds)
        if (k.relkind == relkind)
            return &k;
    return nullptr;
}

// An ordinary table is shown by name alone, other kinds with their description: a view gives
// "NM_CONCE (vista)".
std::string Shown(const Existing& e)
{
    if (e.kind == 'r')
        return e.table;
    const Kind* kind = KindOf(e.kind);
    return e.table + " (" + (kind ? std::string(kind->shown) : "objeto de tipo «" + std::string(1, e.kind) + "»") + ")";
}

std::string JoinShown(const std::vector<Existing>& list)
{
    std::string out;
    for (const Existing& e : list)
        out += (out.empty() ? "" : ", ") + Shown(e);
    return out;
}

// The schema CREATE TABLE puts unqualified names into: the first one of the search path that exists.
std::string CreationSchema(Connection& conn, const PostgresTarget& target)
{
    const Result r = conn.Query("SELECT current_schema(), current_setting('search_path')", "la consulta del esquema");
    // current_schema() is null when no schema of the search path exists.
    if (PQgetisnull(r.get(), 0, 0))
        throw BuildError("La base «" + target.database + "» no tiene ninguno de los esquemas de la ruta de búsqueda («" +
                         PQgetvalue(r.get(), 0, 1) + "»): no hay dónde crear las tablas.");
    return PQgetvalue(r.get(), 0, 0);
}

// Only that schema counts: a same-named table further along the search path is left alone (the new
// ones come first in the path), and an unqualified DROP could reach it.
std::vector<Existing> ExistingTables(Connection& conn)
{
    std::string names;
    for (std::string_view t : kTableNames) {
        // The catalog holds unquoted names in lower case, so NM_ACUMU is looked up as 'nm_acumu'.
        // A relation created with quoted capitals is a different name and is not found.
        std::string lower(t);
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        names += (names.empty() ? "'" : ", '") + lower + "'";
    }
    // IS NOT DISTINCT FROM yields false, not null, for a relation without a comment, so the third
    // column is 't' or 'f'.
    const Result r = conn.Query("SELECT upper(c.relname), c.relkind, obj_description(c.oid, 'pg_class') IS NOT DISTINCT FROM '" +
                                    std::string(kPostgresMark) +
                                    "' FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                    "WHERE n.nspname = current_schema() AND c.relname IN (" + names + ")",
                                "la consulta de las tablas existentes");
    // The query has no ORDER BY; going through kTableNames gives the result a fixed order.
    std::vector<Existing> found;
    for (std::string_view t : kTableNames)
        for (int row = 0; row < PQntuples(r.get()); ++row)
            if (t == PQgetvalue(r.get(), row, 0))
                found.push_back({std::string(t), PQgetvalue(r.get(), row, 1)[0], PQgetvalue(r.get(), row, 2)[0] == 't'});
    return found;
}

} // namespace

// `replaced` receives the unmarked relations that were dropped, and is touched only after
// everything has succeeded. Marked tables of an earlier run are replaced without being listed.
std::vector<TableCount> BuildPostgres(const PostgresTarget& target, const GeneratorOptions& options,
                                      std::vector<std::string>& replaced)
{
    Connection conn(target);
    // Silences notices, such as the one DROP ... IF EXISTS gives for an object already gone.
    conn.Exec("SET client_min_messages = warning", "la configuración de la sesión");
    // One transaction: until COMMIT other sessions keep seeing the previous tables, and a failure
    // or a refusal leaves them untouched.
    conn.Exec("BEGIN", "el inicio de la transacción");
    const std::string schemaName = CreationSchema(conn, target);
    const std::string qualifier = conn.Identifier(schemaName) + ".";
    const std::vector<Existing> existing = ExistingTables(conn);
    std::vector<Existing> foreign;
    // Only an ordinary table with the mark counts as the tool's own; a view of the same name is
    // foreign even if it carries the mark.
    for (const Existing& e : existing)
        if (!(e.kind == 'r' && e.marked))
            foreign.push_back(e);
    if (!foreign.empty() && !target.replace)
        throw BuildError("La base «" + target.database + "» ya tiene en el esquema «" + schemaName +
                         "» tablas u objetos con los nombres de la demostración que no creó zentix-demodb (no llevan "
                         "su marca, el comentario «" + kPostgresMark + "»): " + JoinShown(foreign) +
                         ". No se cambió nada. Para reemplazarlos a propósito, con todos sus datos, repita la orden con "
                         "--replace. Una base de demostración hecha por una versión anterior no lleva la marca: "
                         "reconstruirla pide --replace una vez.");
    // Applies with --replace too: without an entry in kKinds there is no DROP to write, and the
    // name would still be taken at creation.
    for (const Existing& e : existing)
        if (!KindOf(e.kind))
            throw BuildError("La base «" + target.database + "» tiene en el esquema «" + schemaName + "» " + Shown(e) +
                             ", que zentix-demodb no sabe borrar. No se cambió nada: bórrelo usted y repita la orden.");
    // Exactly what was seen, by kind and schema: no IF EXISTS on a table, so one that appeared since
    // makes the creation fail instead of being dropped unseen.
    for (const Kind& kind : kKinds) {
        // One DROP per kind names all its relations together, so tables that refer to each other
        // can go in one statement. There is no CASCADE: if something outside the list depends on
        // them, the statement fails and the transaction is lost.
        std::string list;
        for (const Existing& e : existing)
            if (e.kind == kind.relkind)
                list += (list.empty() ? "" : ", ") + qualifier + e.table;
        if (!list.empty())
            conn.Exec("DROP " + std::string(kind.drop) + " " + list, "el borrado de las tablas anteriores");
    }
    // The script with the CREATE statements, not the list of names above.
    conn.Exec(schema::kTables, "la creación de las tablas");
    // These comments let the next run recognize the tables and replace them without --replace.
    std::string marks;
    for (std::string_view t : kTableNames)
        marks += "COMMENT ON TABLE " + qualifier + std::string(t) + " IS '" + kPostgresMark + "';\n";
    conn.Exec(marks, "el marcado de las tablas");
    std::vector<TableCount> counts;
    {
        CopySink sink(conn);
        counts = Generate(options, sink);
    }
    // Built after the load, which is faster than updating them row by row.
    conn.Exec(schema::kIndexes, "la creación de los índices");
    conn.Exec("COMMIT", "la confirmación de la transacción");
    // Gives the planner statistics on the new rows at once instead of waiting for autovacuum.
    conn.Exec("ANALYZE " + std::string(kTables), "el análisis de estadísticas");
    replaced.clear();
    for (const Existing& e : foreign)
        replaced.push_back(Shown(e));
    return counts;
}

} // namespace demodb

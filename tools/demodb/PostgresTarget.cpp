/*
 * Loads the demo tables into an existing PostgreSQL database through libpq. BuildPostgres opens a
 * Connection, drops and recreates the tables, hands a CopySink to Generate, builds the indexes and
 * commits; the statistics come afterwards. While a table is loading, the connection is in COPY
 * mode and takes row data instead of commands, so BeginTable, Row and EndTable must follow one
 * another in that order. A failed step throws BuildError, and unwinding closes the connection,
 * which makes the server roll back whatever was not yet committed.
 */
#include "Calendar.h"
#include "Error.h"
#include "SchemaText.h"
#include "Targets.h"
#include <libpq-fe.h>
#include <cstdio>
#include <string>

namespace demodb {
namespace {

// Parents last, so the list reads as the order in which nothing refers to a dropped table.
constexpr std::string_view kTables = "NM_ACUMU, NM_PROTO, NM_TPROT, NM_CONCE, NM_CONTR, GN_NIVEL, NM_TNOMI, BI_EMPLE";

// Sole owner of the PGconn, which the destructor finishes; copying is disabled because two copies
// would finish the same handle twice.
class Connection {
public:
    explicit Connection(const PostgresTarget& target) : FPassword(target.password)
    {
        // Room for the seven parameters set below plus the null terminator; one more parameter
        // needs larger arrays.
        const char* keywords[8];
        const char* values[8];
        int n = 0;
        // Keeps the pointer from c_str(), not a copy, so the string passed in must live until
        // PQconnectdbParams returns. Empty values are left out, which lets libpq apply its own
        // default for the port or look elsewhere for the password.
        auto set = [&](const char* k, const std::string& v) {
            if (!v.empty())
                keywords[n] = k, values[n++] = v.c_str();
        };
        // Named strings, because a literal passed to set would become a temporary std::string that
        // is gone before the connection is made.
        const std::string encoding = "UTF8", application = "zentix-demodb";
        set("host", target.host);
        set("port", target.port);
        set("dbname", target.database);
        set("user", target.user);
        set("password", target.password);
        set("client_encoding", encoding);
        set("application_name", application);
        // libpq reads the pairs until it meets a null keyword.
        keywords[n] = values[n] = nullptr;
        // The final 0 turns off expansion of dbname, so a database name containing "=" is taken
        // literally and not parsed as a connection string.
        FConn = PQconnectdbParams(keywords, values, 0);
        if (PQstatus(FConn) != CONNECTION_OK) {
            std::string detail = Detail();
            if (detail.find("no password supplied") != std::string::npos)
                detail += " (defina la contraseña en la variable de entorno ZENTIX_PASSWORD)";
            // An address with colons gets brackets so the port stays distinguishable: host ::1
            // with port 5432 is shown as [::1]:5432.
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

    // A null result from PQexec also counts as a failure, since PQresultStatus reports it as a
    // fatal error. When a plain command is expected, a result with rows is accepted too. The
    // result can be cleared before Fail, because Detail reads the message from the connection.
    void Exec(std::string_view sql, const std::string& what, ExecStatusType expected = PGRES_COMMAND_OK)
    {
        PGresult* r = PQexec(FConn, std::string(sql).c_str());
        const bool ok = PQresultStatus(r) == expected || (expected == PGRES_COMMAND_OK && PQresultStatus(r) == PGRES_TUPLES_OK);
        PQclear(r);
        if (!ok)
            Fail(what);
    }

private:
    // Kept after connecting so that Detail can mask it in later messages as well.
    std::string FPassword;
    PGconn* FConn = nullptr;
};

// COPY ... FROM STDIN in text format, sent in chunks of about a megabyte.
class CopySink : public RowSink {
public:
    explicit CopySink(Connection& c) : FConn(c) {}

    // Success here is PGRES_COPY_IN, not the usual command status. The column list fixes the order
    // in which Row must receive its fields.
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

    // Appends one line of COPY text: fields separated by tabs, a newline at the end, and \N for
    // null.
    void Row(std::span<const Field> fields) override
    {
        char stamp[20];
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                FBuffer += '\t';
            const Field& f = fields[i];
            switch (f.kind) {
            case Field::Kind::Null: FBuffer += "\\N"; break;
            case Field::Kind::Integer: FBuffer += std::to_string(f.number); break;
            case Field::Kind::Fixed2: {
                // The sign is written apart because the integer division loses it for small
                // amounts: -50 gives a = 50 and the text "-0.50", while -50 / 100 alone would be
                // 0.
                const int64_t a = f.number < 0 ? -f.number : f.number;
                char text[32];
                std::snprintf(text, sizeof text, "%s%lld.%02lld", f.number < 0 ? "-" : "", static_cast<long long>(a / 100),
                              static_cast<long long>(a % 100));
                FBuffer += text;
                break;
            }
            case Field::Kind::Text:
                // These four characters have a meaning in the COPY format. Unescaped, a tab would
                // start a new column and a newline a new row; doubling the backslash also keeps a
                // literal text \N from being read as null.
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
        // Tested after a complete row, so the buffer can pass 1,048,576 bytes by part of one row.
        if (FBuffer.size() >= (1u << 20))
            Flush();
    }

    void EndTable() override
    {
        Flush();
        // A return of 1 only means that the end marker was accepted for sending. The server's
        // verdict on the rows comes with the results below.
        if (PQputCopyEnd(FConn.Handle(), nullptr) != 1)
            FConn.Fail("el cierre de la carga de " + FTable);
        bool ok = true;
        // Read until null even after an error, so that the connection is idle again for the next
        // command. Rejected values and violated constraints show up here, not in Row.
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

} // namespace

std::vector<TableCount> BuildPostgres(const PostgresTarget& target, const GeneratorOptions& options)
{
    Connection conn(target);
    // Silences the notices that DROP TABLE IF EXISTS gives for tables that are not there.
    conn.Exec("SET client_min_messages = warning", "la configuración de la sesión");
    // One transaction: until COMMIT other sessions keep seeing the previous tables, and a failure
    // leaves them untouched.
    conn.Exec("BEGIN", "el inicio de la transacción");
    // This kTables is the list of names above, while schema::kTables in the next step is the SQL
    // that creates them. There is no CASCADE: if another object in the database depends on one of
    // these tables, the drop fails and the build stops.
    conn.Exec("DROP TABLE IF EXISTS " + std::string(kTables), "el borrado de las tablas anteriores");
    conn.Exec(schema::kTables, "la creación de las tablas");
    std::vector<TableCount> counts;
    {
        CopySink sink(conn);
        counts = Generate(options, sink);
    }
    // Indexes are built once over the loaded rows, which costs less than updating them row by row
    // during COPY.
    conn.Exec(schema::kIndexes, "la creación de los índices");
    conn.Exec("COMMIT", "la confirmación de la transacción");
    // Runs outside the transaction: if it fails, the build reports an error but the new tables are
    // already committed.
    conn.Exec("ANALYZE " + std::string(kTables), "el análisis de estadísticas");
    return counts;
}

} // namespace demodb

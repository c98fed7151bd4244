/*
 * Builds the SQLite database under a temporary name beside the target and renames it once it is
 * complete. BuildSqlite checks the target, then TemporaryFile guards the name, Database holds the
 * handle and SqliteSink turns the rows from Generate into inserts. The lifetimes are nested on
 * purpose: the statement must be finalized before the database closes, and the database closed
 * before the rename. TemporaryFile shares its path with the signal handler through one global
 * buffer, so only one can be active at a time.
 */
#include "Error.h"
#include "SchemaText.h"
#include "Targets.h"
#include "Calendar.h"
#include <sqlite3.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace demodb {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& p) { return "«" + p.string() + "»"; }

// Messages name the target file, not the temporary one the build writes to.
class Database {
public:
    // Opens path, but remembers shownAs for the messages.
    Database(const fs::path& path, const fs::path& shownAs) : FPath(shownAs)
    {
        const int rc = sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and it carries the
            // detailed message; it is null only if memory ran out. The handle must be closed here,
            // since the destructor does not run after a throwing constructor.
            const std::string detail = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
            sqlite3_close(FDb);
            FDb = nullptr;
            throw BuildError("No se pudo crear la base SQLite " + Quoted(shownAs) + ": " + detail);
        }
    }
    ~Database() { sqlite3_close(FDb); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Handle() const { return FDb; }

    void Exec(std::string_view sql, const std::string& what)
    {
        char* message = nullptr;
        const std::string text(sql);
        if (sqlite3_exec(FDb, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The text is copied before sqlite3_free releases it, and released before Fail throws.
            const std::string detail = message ? message : sqlite3_errmsg(FDb);
            sqlite3_free(message);
            Fail(what, detail);
        }
    }

    [[noreturn]] void Fail(const std::string& what, const std::string& detail) const
    {
        throw BuildError("Falló " + what + " en " + Quoted(FPath) + ": " + detail);
    }

    // Closing explicitly lets a failure be reported, which the destructor cannot do. FDb becomes
    // null so that the destructor's own close has no effect.
    void Close()
    {
        const int rc = sqlite3_close(FDb);
        FDb = nullptr;
        if (rc != SQLITE_OK)
            throw BuildError("No se pudo cerrar la base SQLite " + Quoted(FPath) + ": " + sqlite3_errstr(rc));
    }

private:
    fs::path FPath;
    sqlite3* FDb = nullptr;
};

// One prepared INSERT per table, rebound for every row.
class SqliteSink : public RowSink {
public:
    explicit SqliteSink(Database& db) : FDb(db) {}
    // Covers an exception between BeginTable and EndTable. After a normal EndTable the pointer is
    // null and finalizing it does nothing.
    ~SqliteSink() override { sqlite3_finalize(FStatement); }

    // For a table T with columns A and B the text becomes INSERT INTO T (A, B) VALUES (?, ?). The
    // previous statement must already be finalized by EndTable, because preparing overwrites
    // FStatement.
    void BeginTable(std::string_view table, std::span<const std::string_view> columns) override
    {
        FTable = std::string(table);
        std::string sql = "INSERT INTO " + FTable + " (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", " : "") + std::string(columns[i]);
            marks += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(FDb.Handle(), sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK)
            FDb.Fail("la preparación de la carga de " + FTable, sqlite3_errmsg(FDb.Handle()));
    }

    void Row(std::span<const Field> fields) override
    {
        char stamp[20];
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            // SQLite numbers its parameters from 1, the span from 0.
            const int n = static_cast<int>(i) + 1;
            switch (f.kind) {
            case Field::Kind::Null: sqlite3_bind_null(FStatement, n); break;
            case Field::Kind::Integer: sqlite3_bind_int64(FStatement, n, f.number); break;
            // Hundredths become a floating-point value: 1234 is stored as 12.34.
            case Field::Kind::Fixed2: sqlite3_bind_double(FStatement, n, static_cast<double>(f.number) / 100.0); break;
            case Field::Kind::Text:
                sqlite3_bind_text(FStatement, n, f.text.data(), static_cast<int>(f.text.size()), SQLITE_TRANSIENT);
                break;
            case Field::Kind::Stamp: {
                const std::string_view s = FormatStamp(f.number, stamp);
                // SQLITE_TRANSIENT makes SQLite copy the text at once. That is required here: a
                // second Stamp field in the same row reuses the buffer before the insert runs.
                sqlite3_bind_text(FStatement, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (sqlite3_step(FStatement) != SQLITE_DONE)
            FDb.Fail("la carga de " + FTable, sqlite3_errmsg(FDb.Handle()));
        // Without the reset, the statement would refuse new bindings for the next row. Old
        // bindings survive a reset, so Row relies on receiving a field for each column.
        sqlite3_reset(FStatement);
    }

    void EndTable() override
    {
        sqlite3_finalize(FStatement);
        FStatement = nullptr;
    }

private:
    Database& FDb;
    std::string FTable;
    sqlite3_stmt* FStatement = nullptr;
};

// The temporary file's name for the signal handler, which may only call async-signal-safe code.
char gTemporaryName[4096];

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent can see so.
extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (gTemporaryName[0] != '\0')
        ::unlink(gTemporaryName);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the temporary file unless the build got as far as renaming it, also when the user
// interrupts the build with Ctrl+C or it is terminated.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : FPath(std::move(path))
    {
        const std::string name = FPath.string();
        // A path that does not fit leaves the handlers uninstalled; then only the destructor
        // removes the file. When it fits, the name is copied before the handlers are set, so they
        // cannot see half a path.
        if (name.size() < sizeof gTemporaryName) {
            std::memcpy(gTemporaryName, name.c_str(), name.size() + 1);
            for (int s : {SIGINT, SIGTERM, SIGHUP})
                std::signal(s, RemoveTemporaryAndDie);
        }
    }
    ~TemporaryFile()
    {
        Release();
        // Errors are dropped because a destructor must not throw, perhaps while another exception
        // is already unwinding. An empty FPath means Keep was called.
        std::error_code ignored;
        if (!FPath.empty())
            fs::remove(FPath, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& Path() const { return FPath; }
    // The file now has its final name: nothing left to remove.
    void Keep()
    {
        Release();
        FPath.clear();
    }

private:
    static void Release()
    {
        // Handlers are taken down before the name is cleared. The signals go back to their default
        // action, not to whatever was installed earlier.
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            std::signal(s, SIG_DFL);
        gTemporaryName[0] = '\0';
    }

    fs::path FPath;
};

} // namespace

std::vector<TableCount> BuildSqlite(const SqliteTarget& target, const GeneratorOptions& options)
{
    const fs::path path(target.path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status))
        throw BuildError("El destino " + Quoted(path) + " es una carpeta; indique el nombre del archivo de la base.");
    if (fs::exists(status) && !target.force)
        throw BuildError("El archivo " + Quoted(path) + " ya existe; se conserva. Use --force para reemplazarlo.");
    // A bare name such as demo.db has no parent path, so the current folder stands in.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw BuildError("La carpeta " + Quoted(folder) + " no existe.");

    // Built beside the target and renamed at the end, so an interrupted build never leaves a
    // half-written database under the real name.
    TemporaryFile temporary(folder / ("." + path.filename().string() + ".part-" + std::to_string(::getpid())));
    // For data/demo.db and process 4321 the name is data/.demo.db.part-4321. A leftover from an
    // earlier process with the same number would otherwise be opened as an existing database, and
    // creating the tables would fail.
    fs::remove(temporary.Path(), ec);

    std::vector<TableCount> counts;
    {
        Database db(temporary.Path(), path);
        // Speed is bought with durability: with no journal and no syncing, a crash can ruin the
        // file, but it is still the temporary one. These settings precede BEGIN because
        // journal_mode and synchronous cannot be changed within a transaction. The negative cache
        // size is in KiB, so 262144 means 256 MiB.
        db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                " PRAGMA cache_size = -262144; PRAGMA temp_store = MEMORY;",
                "la configuración de la carga");
        db.Exec("BEGIN", "el inicio de la transacción");
        db.Exec(schema::kTables, "la creación de las tablas");
        {
            // The inner block ends the sink, and with it its statement, before the database is
            // closed.
            SqliteSink sink(db);
            counts = Generate(options, sink);
        }
        db.Exec(schema::kIndexes, "la creación de los índices");
        db.Exec("ANALYZE", "el análisis de estadísticas");
        db.Exec("COMMIT", "la confirmación de la transacción");
        db.Close();
    }
    // Both names are in the same folder, so the rename stays within one file system and replaces
    // an existing target in one step. With force, the old database therefore remains in place
    // until this point.
    fs::rename(temporary.Path(), path, ec);
    if (ec)
        throw BuildError("No se pudo renombrar la base temporal a " + Quoted(path) + ": " + ec.message());
    // Reached only after a successful rename; on the error path above the destructor still deletes
    // the temporary file.
    temporary.Keep();
    return counts;
}

} // namespace demodb

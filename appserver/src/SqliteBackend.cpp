// SQLite through its C API: the file is opened read-only and an authorizer lets through nothing but
// reads, so a client-sent statement can never change the database.
#include "Backend.h"
#include "appserver/SqlText.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include "SqliteFile.h"
#include "SqliteFunctions.h"
#include "PartPlan.h"
#include "PartRunner.h"
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace appserver {
namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// SQLite counts the memory it holds under one mutex of the process, taken on every allocation:
// parts read on threads of their own would wait on it most of their time. Set as the library
// loads, before any connection; a program that started SQLite before keeps its count.
const bool MemoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

constexpr int DefaultBusyTimeoutMs = 5000;

int BusyTimeoutMs()
{
    if (const char* text = std::getenv("ZENTIX_SQLITE_BUSY_TIMEOUT_MS")) {
        int value = 0;
        const char* end = text + std::strlen(text);
        const auto [ptr, ec] = std::from_chars(text, end, value);
        if (ec == std::errc() && ptr == end && value >= 0)
            return value;
    }
    return DefaultBusyTimeoutMs;
}

int SortThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : int(std::min(cores - 1, 4u));
}

// A part's connection sorts on helper threads only with the cores the other parts leave.
int PartSortThreads(std::size_t parts)
{
    const unsigned share = std::thread::hardware_concurrency() / unsigned(std::max<std::size_t>(parts, 1));
    return share <= 1 ? 0 : int(std::min(share - 1, 4u));
}

// How often the parts' connections begin again when a commit came between them or a writer kept
// them out, before the statement runs whole.
constexpr int SessionAttempts = 3;

QString Utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Pragmas that only report; they may name an object ("table_info(NM_ACUMU)").
bool IsQueryPragma(const char* name)
{
    static const char* const names[] = {
        "table_info", "table_xinfo", "table_list", "index_list", "index_info", "index_xinfo",
        "foreign_key_list", "foreign_key_check", "database_list", "collation_list", "function_list",
        "module_list", "pragma_list", "compile_options", "integrity_check", "quick_check",
    };
    for (const char* n : names)
        if (sqlite3_stricmp(name, n) == 0)
            return true;
    return false;
}

// Pragmas that read a setting when given no value, and change it when given one.
bool IsSettingPragma(const char* name)
{
    static const char* const names[] = {
        "user_version", "schema_version", "application_id", "page_size", "page_count", "freelist_count",
        "data_version", "encoding", "journal_mode", "foreign_keys", "cache_size", "auto_vacuum",
    };
    for (const char* n : names)
        if (sqlite3_stricmp(name, n) == 0)
            return true;
    return false;
}

QString DescribeAction(int action, const char* arg1, const char* arg2)
{
    const QString a = Utf8(arg1);
    const bool schemaTable = a.compare(QLatin1String("sqlite_master"), Qt::CaseInsensitive) == 0
        || a.compare(QLatin1String("sqlite_temp_master"), Qt::CaseInsensitive) == 0;
    if (schemaTable && (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE))
        return QStringLiteral("la sentencia cambiaría el esquema de la base de datos");
    switch (action) {
    case SQLITE_INSERT: return QStringLiteral("la sentencia insertaría filas en %1").arg(a);
    case SQLITE_UPDATE: return QStringLiteral("la sentencia modificaría %1.%2").arg(a, Utf8(arg2));
    case SQLITE_DELETE: return QStringLiteral("la sentencia borraría filas de %1").arg(a);
    case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_TABLE: case SQLITE_CREATE_VTABLE:
        return QStringLiteral("la sentencia crearía la tabla %1").arg(a);
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TEMP_INDEX:
        return QStringLiteral("la sentencia crearía el índice %1").arg(a);
    case SQLITE_CREATE_VIEW: case SQLITE_CREATE_TEMP_VIEW:
        return QStringLiteral("la sentencia crearía la vista %1").arg(a);
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_TEMP_TRIGGER:
        return QStringLiteral("la sentencia crearía el disparador %1").arg(a);
    case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_TABLE: case SQLITE_DROP_VTABLE:
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TEMP_INDEX: case SQLITE_DROP_VIEW: case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER: case SQLITE_DROP_TEMP_TRIGGER:
        return QStringLiteral("la sentencia eliminaría %1").arg(a);
    case SQLITE_ALTER_TABLE: return QStringLiteral("la sentencia alteraría la tabla %1").arg(Utf8(arg2));
    case SQLITE_ATTACH: return QStringLiteral("no se puede adjuntar otra base de datos");
    case SQLITE_DETACH: return QStringLiteral("no se puede separar una base de datos");
    case SQLITE_TRANSACTION: return QStringLiteral("no se permiten órdenes de transacción (%1)").arg(a);
    case SQLITE_SAVEPOINT: return QStringLiteral("no se permiten puntos de salvaguarda");
    case SQLITE_PRAGMA:
        return arg2 ? QStringLiteral("el PRAGMA %1 con valor cambiaría la configuración").arg(a)
                    : QStringLiteral("el PRAGMA %1 no está permitido").arg(a);
    case SQLITE_REINDEX: return QStringLiteral("no se permite REINDEX");
    case SQLITE_ANALYZE: return QStringLiteral("no se permite ANALYZE");
    default: return QStringLiteral("la operación %1 no está permitida").arg(action);
    }
}

// How a column's values are read: by its declared type, or from the values themselves when the
// column is an expression without one.
enum class TReadKind { Integer, Float, String, DateTime, Inferred };

TReadKind KindFromDeclaredType(const char* declared, TFieldType& type, int& size)
{
    size = 0;
    if (!declared || !*declared)
        return TReadKind::Inferred;
    std::string upper(declared);
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    auto has = [&](const char* word) { return upper.find(word) != std::string::npos; };
    if (has("INT")) {
        type = has("SMALLINT") ? TFieldType::ftSmallint
            : has("BIGINT")    ? TFieldType::ftLargeint
                               : TFieldType::ftInteger;
        return TReadKind::Integer;
    }
    if (has("CHAR") || has("TEXT") || has("CLOB")) {
        type = TFieldType::ftString;
        const auto open = upper.find('(');
        if (open != std::string::npos)
            std::from_chars(upper.data() + open + 1, upper.data() + upper.size(), size);
        return TReadKind::String;
    }
    if (has("DOUBLE") || has("FLOAT") || has("REAL") || has("NUMERIC") || has("DECIMAL")) {
        type = TFieldType::ftFloat;
        return TReadKind::Float;
    }
    if (has("TIMESTAMP") || has("DATETIME") || has("DATE")) {
        type = TFieldType::ftDateTime;
        return TReadKind::DateTime;
    }
    return TReadKind::Inferred;
}

std::string NumberText(double value)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// A column typed by its values: integers give Largeint, a real promotes the column to Float, text
// makes it String; a column with nothing but nulls ends as Float.
class TInferredColumn {
public:
    explicit TInferredColumn(TColumnData& column) : FColumn(column) {}

    void Append(sqlite3_stmt* statement, int index)
    {
        const int storage = sqlite3_column_type(statement, index);
        if (storage == SQLITE_NULL) {
            if (FColumn.DataType == TFieldType::ftUnknown)
                ++FPendingNulls;
            else
                FColumn.AppendNull();
            return;
        }
        if (FColumn.DataType == TFieldType::ftUnknown)
            Settle(storage == SQLITE_INTEGER ? TFieldType::ftLargeint
                   : storage == SQLITE_FLOAT ? TFieldType::ftFloat
                                             : TFieldType::ftString);
        if (storage == SQLITE_FLOAT && FColumn.DataType == TFieldType::ftLargeint)
            PromoteToFloat();
        if ((storage == SQLITE_TEXT || storage == SQLITE_BLOB) && FColumn.DataType != TFieldType::ftString)
            PromoteToString();

        switch (FColumn.DataType) {
        case TFieldType::ftLargeint:
            FColumn.AppendInt(sqlite3_column_int64(statement, index));
            break;
        case TFieldType::ftFloat:
            FColumn.AppendFloat(sqlite3_column_double(statement, index));
            break;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            FColumn.AppendString(std::string_view(text ? text : "", sqlite3_column_bytes(statement, index)));
        }
        }
    }

    void Finish()
    {
        if (FColumn.DataType == TFieldType::ftUnknown)
            Settle(TFieldType::ftFloat);
    }

private:
    void Settle(TFieldType type)
    {
        FColumn.DataType = type;
        for (; FPendingNulls > 0; --FPendingNulls)
            FColumn.AppendNull();
    }

    void PromoteToFloat() { FColumn.ChangeType(TFieldType::ftFloat); }

    void PromoteToString()
    {
        const bool integers = FColumn.DataType == TFieldType::ftLargeint;
        FColumn.ChangeType(TFieldType::ftString, [integers](const TColumnData& column, std::size_t row) {
            return integers ? std::to_string(column.IntAt(row)) : NumberText(column.FloatAt(row));
        });
    }

    TColumnData& FColumn;
    std::size_t FPendingNulls = 0;
};

// The cause of a failure in the user's terms where SQLite's own text would mislead: a read-only
// connection told to "write" when the file needs a recovery only a writer can make.
QString FailureCause(sqlite3* db, int rc)
{
    switch (rc) {
    case SQLITE_READONLY_ROLLBACK:
        return QStringLiteral("quedó a medias una transacción de otro programa (hay un archivo -journal) y la base "
                              "necesita una recuperación que requiere permiso de escritura; este reporte solo lee. "
                              "Ábrala una vez con el programa de su dueño.");
    case SQLITE_READONLY_RECOVERY:
    case SQLITE_READONLY_CANTINIT:
        return QStringLiteral("sus archivos -wal y -shm quedaron de un programa que terminó sin cerrarla y necesitan "
                              "una recuperación que requiere permiso de escritura; este reporte solo lee. "
                              "Ábrala una vez con el programa de su dueño.");
    default:
        break;
    }
    // Limits of the engine a statement can meet, in the user's terms.
    const QString engine = Utf8(sqlite3_errmsg(db));
    if (engine.startsWith(QLatin1String("Expression tree is too large")))
        return QStringLiteral("la sentencia tiene demasiadas condiciones anidadas para SQLite (%1); use menos condiciones").arg(engine);
    if (engine.startsWith(QLatin1String("too many SQL variables")))
        return QStringLiteral("la sentencia tiene demasiados valores para SQLite (%1); use menos condiciones").arg(engine);
    if (engine.startsWith(QLatin1String("string or blob too big")))
        return QStringLiteral("un texto o un valor es demasiado largo para SQLite (%1)").arg(engine);
    return engine;
}

// Each statement runs under the readers' shared lock, taken before the file is looked at: the
// -wal and -shm seen then cannot vanish before SQLite uses them (it would create them anew). A WAL
// database no connection has open is read without creating them, through a connection that takes
// the file as unchanging, opened for that one statement; its result counts only if no writer
// appeared meanwhile.
constexpr int QuietWalAttempts = 3;

// A -shm that SQLite may only read and finds not set up: a writer may be creating it this very
// moment, or one that crashed left it, which only a writer can recover.
class ESqliteRecoveryPending : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

class SqliteBackend final : public Backend {
public:
    explicit SqliteBackend(const TConnectionSettings& settings)
        : FFileName(settings.Server), FConnectionCap(std::size_t(std::max(0, settings.MaxConnections))),
          FQueryTimeoutSeconds(std::max(settings.QueryTimeoutSeconds, 0))
    {
    }

    std::size_t ConnectionCap() const override { return FConnectionCap; }
    // The main connection keeps its own lock and looks at the file's version while the readers begin.
    bool MainConnectionReads() const override { return false; }

    QString DescribeConnection() const override
    {
        return QStringLiteral("base SQLite \"%1\", un archivo de este equipo (sin red ni TLS)").arg(FFileName);
    }

    TDataPacketPtr Query(const QString& sql, const TParams& params) override
    {
        if (FFileName.trimmed().isEmpty())
            throw EDatabaseError(QStringLiteral("No se indicó el archivo de la base de datos SQLite."));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs());
        for (int attempt = 0; attempt < QuietWalAttempts || std::chrono::steady_clock::now() < deadline; ++attempt) {
            CheckSqliteFileExists(FFileName); // a missing or special file is refused before it is opened to lock
            const TSharedDatabaseLock lock(FFileName, BusyTimeoutMs());
            if (!lock.Held())
                throw EDatabaseError(QStringLiteral("La base de datos SQLite \"%1\" está bloqueada por otro proceso y se agotó la espera.")
                                         .arg(FFileName));
            if (InspectSqliteFile(FFileName) == TSqliteOpening::Plain) {
                // The opening or the statement may meet a -shm a writer is setting up this very
                // moment; it is read again until it is ready or the wait is over.
                try {
                    if (!FDb)
                        FDb = Open(FFileName.toUtf8(), 0);
                    return Run(sql, params);
                } catch (const ESqliteRecoveryPending&) {
                    FDb.reset();
                    if (std::chrono::steady_clock::now() >= deadline)
                        throw;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
            }
            FDb.reset(); // opened before the database went quiet: WAL connections reopen their files
            if (TDataPacketPtr packet = RunWhileWalIsQuiet(sql, params))
                return packet;
        }
        throw EDatabaseError(QStringLiteral("La base de datos SQLite \"%1\" está bloqueada por otro proceso y se agotó la espera: "
                                            "otro programa empezó a escribir en ella mientras se leía.").arg(FFileName));
    }

    // Each reader and side statement on a connection of its own, begun on the state that the main
    // connection, the sentinel, sees unchanged from before the first began to after the last. A
    // commit between begins them again; a writer that keeps new readers out (rollback journal),
    // or commits every time, leaves the statement to run whole.
    bool QueryParts(const TPartPlan& plan) override
    {
        if (FFileName.trimmed().isEmpty())
            return false;
        const std::size_t connections = PlanConnections(plan);
        for (int attempt = 0; attempt < SessionAttempts; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // without the lock: a waiting writer goes first
            TSqliteOpening opening;
            try {
                CheckSqliteFileExists(FFileName);
            } catch (const EDatabaseError&) {
                return false; // told by the statement run whole
            }
            const TSharedDatabaseLock lock(FFileName, BusyTimeoutMs());
            if (!lock.Held())
                return false;
            try {
                opening = InspectSqliteFile(FFileName);
            } catch (const EDatabaseError&) {
                return false;
            }
            std::vector<std::unique_ptr<SqliteBackend>> readers;
            if (opening == TSqliteOpening::Plain) {
                if (!BeginReaders(connections, attempt, readers))
                    continue;
                try {
                    RunReaders(readers, plan, attempt);
                    return true;
                } catch (const EReadersNotStarted&) {
                    return false; // one connection reads it all, without threads
                } catch (const ESqliteRecoveryPending&) {
                    if (plan.HandsOverAsRead)
                        throw; // rows were handed over already: no reading again
                    return false;
                }
            }
            // A WAL database no connection has open: each part reads the file as unchanging, and
            // the result counts only if no writer appeared meanwhile, as for one statement. Rows
            // handed over as they come could not be taken back: no session for them.
            FDb.reset();
            if (plan.HandsOverAsRead)
                return false;
            try {
                const QByteArray uri = QByteArrayLiteral("file:") + QUrl::toPercentEncoding(FFileName, "/") + QByteArrayLiteral("?immutable=1");
                for (std::size_t k = 0; k < connections; ++k) {
                    readers.push_back(std::unique_ptr<SqliteBackend>(new SqliteBackend(FFileName, FQueryTimeoutSeconds)));
                    readers.back()->FDb = readers.back()->Open(uri, SQLITE_OPEN_URI, PartSortThreads(connections), BusyTimeoutMs());
                }
                RunReaders(readers, plan, attempt);
                if (WalIsQuiet(FFileName))
                    return true;
            } catch (const EReadersNotStarted&) {
                return false;
            } catch (const EDatabaseError&) {
                if (WalIsQuiet(FFileName))
                    throw;
            }
            return false;
        }
        return false;
    }

    QString ByteOrderCollation() const override { return QStringLiteral(" COLLATE BINARY"); }

private:
    // A connection of the main one's session: its file and its statement limit.
    SqliteBackend(const QString& fileName, int queryTimeoutSeconds) : FFileName(fileName), FQueryTimeoutSeconds(queryTimeoutSeconds) {}

    // Opens a connection per part and begins its read. False when a commit came between, or a
    // connection could not begin now (the writer of a rollback journal waiting for the file
    // refuses new readers): those begun are closed, so that the writer can go on.
    bool BeginReaders(std::size_t count, int attempt, std::vector<std::unique_ptr<SqliteBackend>>& readers)
    {
        try {
            if (!FDb)
                FDb = Open(FFileName.toUtf8(), 0);
            int64_t before = 0, after = 0;
            if (!DataVersion(before))
                return false;
            for (std::size_t k = 0; k < count; ++k) {
                auto reader = std::unique_ptr<SqliteBackend>(new SqliteBackend(FFileName, FQueryTimeoutSeconds));
                reader->FDb = reader->Open(FFileName.toUtf8(), 0, PartSortThreads(count), 0);
                if (!reader->BeginRead())
                    break;
                readers.push_back(std::move(reader));
                TReadSessionEvent event{TReadSessionEvent::ReaderBegun, attempt, k + 1, {}, 0, 0};
                ObserveReadSession(event);
            }
            if (readers.size() == count && DataVersion(after) && after == before)
                return true;
        } catch (const EDatabaseError&) {
        }
        readers.clear();
        return false;
    }

    // The sentinel's count of the commits other connections made.
    bool DataVersion(int64_t& version)
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(FDb.get(), "PRAGMA data_version", -1, &raw, nullptr) != SQLITE_OK)
            return false;
        const StatementPtr statement(raw);
        if (sqlite3_step(statement.get()) != SQLITE_ROW)
            return false;
        version = sqlite3_column_int64(statement.get(), 0);
        return true;
    }

    // BEGIN and a first read: the read transaction holds its state (in WAL mode) or its shared
    // lock (rollback journal) until the connection closes.
    bool BeginRead()
    {
        FOwnTransaction = true;
        int rc = sqlite3_exec(FDb.get(), "BEGIN", nullptr, nullptr, nullptr);
        FOwnTransaction = false;
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(FDb.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(FDb.get(), BusyTimeoutMs());
        return rc == SQLITE_OK;
    }

    // The first plan.Readers connections read parts in turn, the others a side statement each.
    void RunReaders(std::vector<std::unique_ptr<SqliteBackend>>& readers, const TPartPlan& plan, int attempt)
    {
        TReadSessionEvent ready{TReadSessionEvent::Ready, attempt, plan.Readers, {}, 0, 0};
        ObserveReadSession(ready);
        TPartRunner runner;
        runner.Run(
            readers.size(),
            [&](std::size_t k) {
                sqlite3* db = readers[k]->FDb.get();
                runner.SetInterrupt(k, [db] { sqlite3_interrupt(db); });
                ReadAsPlanned(plan, runner, k, [&](const TPartStatement& statement, TTextRepairs* repairs) {
                    return readers[k]->Run(statement.Sql, statement.Params, repairs);
                });
            },
            plan.Consume, plan.OnStop);
    }

    [[noreturn]] void Fail(const QString& what, int rc) const
    {
        // SQLite's own allocations (its sort included) end as every other failed allocation.
        if ((rc & 0xff) == SQLITE_NOMEM)
            throw EDatabaseError(OutOfMemoryMessage());
        // Interrupted by its own limit, not by a stop of the parts (sqlite3_interrupt).
        if ((rc & 0xff) == SQLITE_INTERRUPT && FTimedOut)
            throw EDatabaseError(QueryTimeoutMessage(FQueryTimeoutSeconds, QStringLiteral("en la base de datos SQLite \"%1\"").arg(FFileName)));
        const QString message = QStringLiteral("%1 (base de datos SQLite \"%2\"): %3").arg(what, FFileName, FailureCause(FDb.get(), rc));
        if (rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTINIT)
            throw ESqliteRecoveryPending(message);
        throw EDatabaseError(message);
    }

    // `repairs`, when given, takes the texts' repairs instead of the packet's notices.
    TDataPacketPtr Run(const QString& sql, const TParams& params, TTextRepairs* repairs = nullptr)
    {
        // The statement's own time, from here to its last row.
        FTimedOut = false;
        FDeadline = FQueryTimeoutSeconds > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(FQueryTimeoutSeconds)
                                             : std::chrono::steady_clock::time_point::max();
        struct Disarm {
            std::chrono::steady_clock::time_point& Deadline;
            ~Disarm() { Deadline = std::chrono::steady_clock::time_point::max(); }
        } disarm{FDeadline};
        StatementPtr statement = Prepare(sql);
        Bind(statement.get(), params);
        return Fetch(statement.get(), repairs);
    }

    // Under the shared lock. Null when a writer appeared around the statement: the caller reads
    // again the usual way.
    TDataPacketPtr RunWhileWalIsQuiet(const QString& sql, const TParams& params)
    {
        struct Closer {
            SqlitePtr& Db;
            ~Closer() { Db.reset(); } // its cache would not see a later writer
        } closer{FDb};
        const QByteArray uri = QByteArrayLiteral("file:") + QUrl::toPercentEncoding(FFileName, "/") + QByteArrayLiteral("?immutable=1");
        // A writer that connects meanwhile may checkpoint pages under this reader, which takes the
        // file as unchanging: then a failure, like a result, says nothing and the read is repeated.
        TDataPacketPtr packet;
        try {
            FDb = Open(uri, SQLITE_OPEN_URI);
            packet = Run(sql, params);
        } catch (const EDatabaseError&) {
            if (WalIsQuiet(FFileName))
                throw;
            return nullptr;
        }
        return WalIsQuiet(FFileName) ? packet : nullptr;
    }

    SqlitePtr Open(const QByteArray& name, int flags, int sortThreads = SortThreads(), int busyTimeoutMs = BusyTimeoutMs())
    {
        sqlite3* raw = nullptr;
        // Read-only: a missing file is an error, never a new empty database.
        const int rc = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | flags, nullptr);
        SqlitePtr db(raw);
        if (rc != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("No se pudo abrir la base de datos SQLite \"%1\": %2")
                                     .arg(FFileName, raw ? Utf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc))));
        sqlite3_extended_result_codes(db.get(), 1);
        sqlite3_busy_timeout(db.get(), busyTimeoutMs);
        sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
        // The grouped statement's sort is most of its time; SQLite sorts on helper threads when
        // allowed. Four take about a quarter off it for a few MB; more add little.
        sqlite3_limit(db.get(), SQLITE_LIMIT_WORKER_THREADS, sortThreads);
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // The statement limit: looked at every few thousand steps of the engine, only while a
        // statement of Run is under way.
        if (FQueryTimeoutSeconds > 0)
            sqlite3_progress_handler(db.get(), kStepsBetweenLooks, &SqliteBackend::PastDeadline, this);
        RegisterSqliteFunctions(db.get(), FFileName);

        // Opening is lazy in SQLite; reading the schema now tells a foreign file apart at once.
        const int probe = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (probe != SQLITE_OK) {
            const QString message = FailureCause(db.get(), probe);
            if ((probe & 0xff) == SQLITE_BUSY)
                throw EDatabaseError(QStringLiteral("La base de datos SQLite \"%1\" está bloqueada por otro proceso y se agotó la espera: %2").arg(FFileName, message));
            if (probe == SQLITE_READONLY_RECOVERY || probe == SQLITE_READONLY_CANTINIT)
                throw ESqliteRecoveryPending(QStringLiteral("No se pudo leer la base de datos SQLite \"%1\": %2").arg(FFileName, message));
            if ((probe & 0xff) == SQLITE_NOTADB)
                throw EDatabaseError(QStringLiteral("El archivo \"%1\" no es una base de datos SQLite: %2").arg(FFileName, message));
            throw EDatabaseError(QStringLiteral("No se pudo leer la base de datos SQLite \"%1\": %2").arg(FFileName, message));
        }
        sqlite3_set_authorizer(db.get(), &SqliteBackend::Authorize, this);
        return db;
    }

    static constexpr int kStepsBetweenLooks = 4096;

    // Nonzero ends the statement with SQLITE_INTERRUPT.
    static int PastDeadline(void* self)
    {
        auto* backend = static_cast<SqliteBackend*>(self);
        if (backend->FDeadline == std::chrono::steady_clock::time_point::max() || std::chrono::steady_clock::now() < backend->FDeadline)
            return 0;
        backend->FTimedOut = true;
        return 1;
    }

    static int Authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*)
    {
        switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_TRANSACTION:
            if (static_cast<SqliteBackend*>(self)->FOwnTransaction)
                return SQLITE_OK; // the backend's own BEGIN of a part's read
            break;
        case SQLITE_PRAGMA:
            if (arg1 && (IsQueryPragma(arg1) || (!arg2 && IsSettingPragma(arg1))))
                return SQLITE_OK;
            break;
        default:
            break;
        }
        auto* backend = static_cast<SqliteBackend*>(self);
        if (backend->FRefusal.isEmpty())
            backend->FRefusal = DescribeAction(action, arg1, arg2);
        return SQLITE_DENY;
    }

    StatementPtr Prepare(const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        FRefusal.clear();
        const int rc = sqlite3_prepare_v2(FDb.get(), text.constData(), static_cast<int>(text.size()), &raw, &tail);
        StatementPtr statement(raw);
        if (rc != SQLITE_OK) {
            if (!FRefusal.isEmpty() || (rc & 0xff) == SQLITE_AUTH)
                throw EDatabaseError(ReadOnlyMessage(FRefusal.isEmpty() ? Utf8(sqlite3_errmsg(FDb.get())) : FRefusal));
            Fail(QStringLiteral("Error en la sentencia SQL"), rc);
        }
        if (!statement)
            throw EDatabaseError(QStringLiteral("La sentencia SQL está vacía."));
        const qsizetype rest = text.constData() + text.size() - tail;
        if (rest > 0 && !OnlyBlanksAndComments(QString::fromUtf8(tail, rest)))
            throw EDatabaseError(ReadOnlyMessage(QStringLiteral("se envió más de una sentencia; solo se admite una")));
        if (!sqlite3_stmt_readonly(statement.get()))
            throw EDatabaseError(ReadOnlyMessage(QStringLiteral("la sentencia modificaría la base de datos")));
        return statement;
    }

    void Bind(sqlite3_stmt* statement, const TParams& params) const
    {
        const int count = sqlite3_bind_parameter_count(statement);
        for (int index = 1; index <= count; ++index) {
            const char* rawName = sqlite3_bind_parameter_name(statement, index);
            if (!rawName)
                throw EDatabaseError(QStringLiteral("La sentencia usa parámetros sin nombre (?); use parámetros con nombre (:NOMBRE)."));
            const QString name = QString::fromUtf8(rawName + 1); // without its ':', '@' or '$'
            const TParam* param = params.FindParam(name);
            if (!param)
                throw EDatabaseError(QStringLiteral("Falta el valor del parámetro \"%1\" de la sentencia.").arg(name));
            int rc = SQLITE_OK;
            try {
                rc = BindValue(statement, index, *param);
            } catch (const EConvertError& e) {
                throw EDatabaseError(QStringLiteral("El valor del parámetro \"%1\" no es válido: %2").arg(name, e.Message()));
            }
            if (rc != SQLITE_OK)
                Fail(QStringLiteral("No se pudo asignar el parámetro \"%1\"").arg(name), rc);
        }
    }

    static int BindText(sqlite3_stmt* statement, int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }

    static int BindValue(sqlite3_stmt* statement, int index, const TParam& param)
    {
        if (param.IsNull())
            return sqlite3_bind_null(statement, index);
        const TFieldType type = param.DataType();
        if (IsDateTimeType(type))
            return BindText(statement, index, DateTimeToIsoText(param.AsDateTime()));
        if (type == TFieldType::ftFloat)
            return sqlite3_bind_double(statement, index, param.AsFloat());
        if (IsIntegerType(type))
            return sqlite3_bind_int64(statement, index, param.AsLargeInt());
        if (type == TFieldType::ftString)
            return BindText(statement, index, param.AsString());
        const auto& value = param.Value();
        if (const auto* i = std::get_if<int64_t>(&value))
            return sqlite3_bind_int64(statement, index, *i);
        if (const auto* d = std::get_if<double>(&value))
            return sqlite3_bind_double(statement, index, *d);
        return BindText(statement, index, param.AsString());
    }

    TDataPacketPtr Fetch(sqlite3_stmt* statement, TTextRepairs* partRepairs) const
    {
        auto packet = std::make_shared<TDataPacket>();
        const int columnCount = sqlite3_column_count(statement);
        packet->Columns.resize(columnCount);
        std::vector<TReadKind> kinds(columnCount);
        std::vector<TInferredColumn> inferred;
        std::vector<int> inferredIndex(columnCount, -1);
        inferred.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            TColumnData& column = packet->Columns[c];
            column.Name = Utf8(sqlite3_column_name(statement, c));
            kinds[c] = KindFromDeclaredType(sqlite3_column_decltype(statement, c), column.DataType, column.Size);
            if (kinds[c] == TReadKind::Inferred) {
                inferredIndex[c] = static_cast<int>(inferred.size());
                inferred.emplace_back(column);
            }
        }

        TTextRepairs repairs;
        std::string repaired;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columnCount; ++c) {
                TColumnData& column = packet->Columns[c];
                const TReadKind kind = kinds[c];
                if (kind == TReadKind::Inferred) {
                    // A computed number (a sum) beyond every double: refused with its row named.
                    if (sqlite3_column_type(statement, c) == SQLITE_FLOAT && !std::isfinite(sqlite3_column_double(statement, c)))
                        RefuseComputed(statement, c, *packet);
                    inferred[inferredIndex[c]].Append(statement, c);
                    continue;
                }
                // The storage class of each cell against its column's declared kind: SQLite keeps
                // a text that does not look like a number as text even in a numeric column.
                const int storage = sqlite3_column_type(statement, c);
                if (storage == SQLITE_NULL) {
                    column.AppendNull();
                    continue;
                }
                switch (kind) {
                case TReadKind::Integer:
                    if (storage != SQLITE_INTEGER)
                        RefuseStored(statement, c, TStoredKind::Integer, *packet);
                    column.AppendInt(sqlite3_column_int64(statement, c));
                    break;
                case TReadKind::Float: {
                    if (storage == SQLITE_INTEGER) {
                        column.AppendFloat(double(sqlite3_column_int64(statement, c)));
                        break;
                    }
                    const double value = storage == SQLITE_FLOAT ? sqlite3_column_double(statement, c) : NAN;
                    if (!std::isfinite(value))
                        RefuseStored(statement, c, TStoredKind::Number, *packet);
                    column.AppendFloat(value);
                    break;
                }
                case TReadKind::String: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    const std::string_view stored(text ? text : "", std::size_t(sqlite3_column_bytes(statement, c)));
                    column.AppendString(repairs.Check(stored, storage == SQLITE_BLOB, std::size_t(c), column.Name,
                                                      [&] { return CodeOfRow(statement, EmployeeColumn(*packet), c); }, repaired));
                    break;
                }
                case TReadKind::DateTime: {
                    // Dates are stored as ISO text; a number there is no date.
                    TDateTime value;
                    if (storage != SQLITE_TEXT ||
                        !IsoTextToDateTime(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                           static_cast<std::size_t>(sqlite3_column_bytes(statement, c)), value))
                        RefuseStored(statement, c, TStoredKind::Date, *packet);
                    column.AppendFloat(value);
                    break;
                }
                case TReadKind::Inferred:
                    break;
                }
            }
        }
        if (rc != SQLITE_DONE) {
            if ((rc & 0xff) == SQLITE_BUSY)
                Fail(QStringLiteral("La base de datos está bloqueada por otro proceso y se agotó la espera"), rc);
            Fail(QStringLiteral("Error al leer los datos"), rc);
        }
        for (TInferredColumn& column : inferred)
            column.Finish();
        if (partRepairs)
            *partRepairs = std::move(repairs);
        else
            repairs.AddNotices(*packet);
        return packet;
    }

    // A cell as stored, for the message: text as it is, a blob in SQL's X'..' notation.
    static QString StoredText(sqlite3_stmt* statement, int c)
    {
        if (sqlite3_column_type(statement, c) == SQLITE_BLOB) {
            constexpr int kShownBytes = 32;
            const int bytes = sqlite3_column_bytes(statement, c);
            const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(statement, c)), std::min(bytes, kShownBytes));
            return QStringLiteral("X'%1'%2").arg(QString::fromLatin1(blob.toHex().toUpper()),
                                                  bytes > kShownBytes ? QStringLiteral("…") : QString());
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        return QString::fromUtf8(text ? text : "", sqlite3_column_bytes(statement, c));
    }

    // A code of the current row as the user knows it (an employee's, a concept's); empty when the
    // result has no such column, or it is the column refused.
    static QString CodeOfRow(sqlite3_stmt* statement, int column, int refused)
    {
        if (column < 0 || column == refused)
            return {};
        const int storage = sqlite3_column_type(statement, column);
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return EmployeeText(sqlite3_column_double(statement, column));
        return storage == SQLITE_NULL ? QString() : StoredText(statement, column);
    }

    [[noreturn]] static void RefuseStored(sqlite3_stmt* statement, int c, TStoredKind kind, const TDataPacket& packet)
    {
        throw EDatabaseError(StoredValueRefusal(Utf8(sqlite3_column_name(statement, c)), kind,
                                                CodeOfRow(statement, EmployeeColumn(packet), c), StoredText(statement, c)));
    }

    [[noreturn]] static void RefuseComputed(sqlite3_stmt* statement, int c, const TDataPacket& packet)
    {
        throw EDatabaseError(SumBeyondDoubleRefusal(Utf8(sqlite3_column_name(statement, c)),
                                                    CodeOfRow(statement, EmployeeColumn(packet), c),
                                                    CodeOfRow(statement, ConceptColumn(packet), c)));
    }

    QString FFileName;
    std::size_t FConnectionCap = 0; // 0: none
    SqlitePtr FDb;
    QString FRefusal; // what the authorizer refused during the last prepare
    bool FOwnTransaction = false; // the authorizer lets the backend's own BEGIN through
    int FQueryTimeoutSeconds = 0; // 0: no limit
    // The running statement's end, on its connection's thread; max() when none is under way.
    std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
    bool FTimedOut = false; // the last statement ended at its deadline
};

} // namespace

std::unique_ptr<Backend> CreateSqliteBackend(const TConnectionSettings& settings)
{
    return std::make_unique<SqliteBackend>(settings);
}

} // namespace appserver

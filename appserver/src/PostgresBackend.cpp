// PostgreSQL through libpq. Every call runs inside BEGIN READ ONLY ... ROLLBACK in a session whose
// transactions default to read-only; statements that are not reads are refused before sending.
// Rows arrive one at a time (single-row mode) straight into the columnar packet.
#include "Backend.h"
#include "PartPlan.h"
#include "PartRunner.h"
#include "appserver/PostgresLogin.h"
#include "appserver/SqlText.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include "vcl/Secret.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <libpq-fe.h>
#include <cstring>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace appserver {
namespace {

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ConnectionPtr = std::unique_ptr<PGconn, ConnectionCloser>;
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

// Type oids of the built-in types (pg_type.dat).
enum : Oid {
    BoolOid = 16, NameOid = 19, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, TextOid = 25,
    Float4Oid = 700, Float8Oid = 701, BpcharOid = 1042, VarcharOid = 1043, DateOid = 1082,
    TimestampOid = 1114, TimestamptzOid = 1184, NumericOid = 1700,
};

struct CancelFreer {
    void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};
using CancelPtr = std::unique_ptr<PGcancel, CancelFreer>;

constexpr const char* ConnectTimeoutSeconds = "10";
constexpr const char* RepeatableReadSql = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// A part could not join the snapshot: the statement then runs whole.
class ESessionUnavailable : public std::runtime_error {
public:
    ESessionUnavailable() : std::runtime_error("snapshot") {}
};
constexpr const char* ReadOnlySqlState = "25006";
// A statement cancelled: by the session's statement_timeout, or by PQcancel.
constexpr const char* QueryCanceledSqlState = "57014";

// Sum: a number computed by an exact sum, refused with its row named when no double holds it.
enum class TReadKind { Integer, Boolean, Float, Sum, String, DateTime, DateTimeZone };

TReadKind KindFromOid(Oid type, int typmod, TFieldType& fieldType, int& size)
{
    size = 0;
    switch (type) {
    case Int2Oid: fieldType = TFieldType::ftSmallint; return TReadKind::Integer;
    case Int4Oid: fieldType = TFieldType::ftInteger; return TReadKind::Integer;
    case Int8Oid: fieldType = TFieldType::ftLargeint; return TReadKind::Integer;
    case BoolOid: fieldType = TFieldType::ftBoolean; return TReadKind::Boolean;
    case Float4Oid: case Float8Oid: case NumericOid: fieldType = TFieldType::ftFloat; return TReadKind::Float;
    case TimestampOid: case DateOid: fieldType = TFieldType::ftDateTime; return TReadKind::DateTime;
    case TimestamptzOid: fieldType = TFieldType::ftDateTime; return TReadKind::DateTimeZone;
    case BpcharOid: case VarcharOid:
        fieldType = TFieldType::ftString;
        size = typmod >= 4 ? typmod - 4 : 0; // the typmod counts the 4-byte length header
        return TReadKind::String;
    case NameOid:
        fieldType = TFieldType::ftString;
        size = 63;
        return TReadKind::String;
    default:
        // text and every other type arrive as their text form.
        fieldType = TFieldType::ftString;
        return TReadKind::String;
    }
}

QString TrimmedUtf8(const char* text)
{
    return Trim(QString::fromUtf8(text ? text : ""));
}

QByteArray SqlState(const PGresult* result)
{
    return result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
}

void IgnoreNotice(void*, const char*) {}

// The collation whose upper() is the full Unicode upper case that ZX_UPPER stands for, whatever
// the database's own locale: ICU's root locale ("ß" becomes "SS", as Qt's does). Without ICU, the
// C.UTF-8 locale of the C library maps every letter one to one ("ß" stays). The first one found.
const char* const UpperCaseCollationSql =
    "SELECT c.collname FROM pg_catalog.pg_collation c WHERE c.collnamespace = 'pg_catalog'::regnamespace "
    "AND ((c.collname = 'und-x-icu' AND c.collprovider = 'i') OR (c.collname IN ('C.utf8', 'C.UTF-8') "
    "AND c.collencoding = pg_catalog.pg_char_to_encoding(pg_catalog.getdatabaseencoding()))) "
    "ORDER BY c.collprovider = 'i' DESC, c.collname LIMIT 1";

class PostgresBackend final : public Backend {
public:
    // Named again as it connects, when libpq's variables and service file are read.
    explicit PostgresBackend(const TConnectionSettings& settings)
        : FSettings(settings), FAddress(SplitServer(settings.Server)), FServer(NameServer(settings.Server, TLibpqDefaults()))
    {
    }

    TDataPacketPtr Query(const QString& sql, const TParams& params) override
    {
        const TBoundStatement bound = Bound(sql, params);
        Begin();
        TDataPacketPtr packet;
        try {
            packet = RunBound(bound, nullptr);
        } catch (...) {
            Rollback();
            throw;
        }
        Rollback();
        return packet;
    }

    // The readers and side statements in REPEATABLE READ transactions on one snapshot: the main
    // connection exports its own and is the first reader; each other connection connects as it
    // did (with the password it was given, never asked again) and takes that snapshot. All of
    // them have it before any reads, so that a connection refused late cannot leave rows handed
    // over by a session that is then abandoned.
    bool QueryParts(const TPartPlan& plan) override
    {
        if (!FConnection || PQstatus(FConnection.get()) != CONNECTION_OK)
            return false;
        const std::size_t connections = PlanConnections(plan);
        const std::optional<std::string> snapshot = ExportSnapshot();
        if (!snapshot) {
            Rollback();
            return false;
        }
        std::vector<std::unique_ptr<PostgresBackend>> readers(connections);
        try {
            TPartRunner joining;
            joining.Run(connections - 1, [&](std::size_t k) {
                readers[k + 1] = std::make_unique<PostgresBackend>(FSettings);
                readers[k + 1]->JoinSnapshot(*snapshot);
            });
        } catch (const ESessionUnavailable&) {
            Rollback();
            return false;
        } catch (const EReadersNotStarted&) {
            Rollback();
            return false; // one connection reads it all, without threads
        } catch (...) {
            Rollback();
            throw;
        }
        TReadSessionEvent ready{TReadSessionEvent::Ready, 0, plan.Readers, {}, 0, 0};
        ObserveReadSession(ready);
        std::vector<CancelPtr> cancels(connections);
        TPartRunner runner;
        try {
            runner.Run(
                connections,
                [&](std::size_t k) {
                    PostgresBackend* backend = k == 0 ? this : readers[k].get();
                    cancels[k].reset(PQgetCancel(backend->FConnection.get()));
                    if (PGcancel* cancel = cancels[k].get())
                        runner.SetInterrupt(k, [cancel] {
                            char error[256];
                            PQcancel(cancel, error, int(sizeof error));
                        });
                    ReadAsPlanned(plan, runner, k, [&](const TPartStatement& statement, TTextRepairs* repairs) {
                        return backend->RunBound(Bound(statement.Sql, statement.Params), repairs);
                    });
                },
                plan.Consume, plan.OnStop);
        } catch (const EReadersNotStarted&) {
            Rollback();
            return false;
        } catch (...) {
            Rollback();
            throw;
        }
        Rollback();
        return true;
    }

    QString ByteOrderCollation() const override { return QStringLiteral(" COLLATE pg_catalog.\"C\""); }

private:
    // A read checked, and its parameters as the server takes them, before any connection.
    struct TBoundStatement {
        QString Sql; // parameters numbered
        std::vector<std::optional<std::string>> Values;
    };

    static TBoundStatement Bound(const QString& sql, const TParams& params)
    {
        CheckIsRead(sql);
        const TRewrittenSql rewritten = RewriteNamedParameters(sql);
        TBoundStatement bound{rewritten.Sql, std::vector<std::optional<std::string>>(std::size_t(rewritten.Names.size()))};
        for (qsizetype k = 0; k < rewritten.Names.size(); ++k) {
            const TParam* param = params.FindParam(rewritten.Names[k]);
            if (!param)
                throw EDatabaseError(QStringLiteral("Falta el valor del parámetro \"%1\" de la sentencia.").arg(rewritten.Names[k]));
            if (!param->IsNull())
                bound.Values[std::size_t(k)] = ParamText(*param);
        }
        return bound;
    }

    // Inside the transaction begun. `repairs`, when given, takes the texts' repairs instead of
    // the packet's notices.
    TDataPacketPtr RunBound(const TBoundStatement& bound, TTextRepairs* repairs)
    {
        std::vector<const char*> values;
        for (const std::optional<std::string>& value : bound.Values)
            values.push_back(value ? value->c_str() : nullptr);
        const QString statement = WithStoredForms(WithUpperCase(bound.Sql));
        const QString exact = WithExactSums(statement);
        // An exact sum is a numeric; its column keeps the type the plain sum has (bigint over
        // integers, float8 over amounts), asked of the server for the statement as written.
        const std::vector<Oid> declared = exact == statement ? std::vector<Oid>() : ColumnTypes(statement.toUtf8(), int(values.size()));
        return Run(exact.toUtf8(), values, declared, repairs);
    }

    // The main connection's REPEATABLE READ transaction and its snapshot's name; nothing when the
    // server would not give one (the transaction is left to roll back).
    std::optional<std::string> ExportSnapshot()
    {
        QString error;
        if (!ExecCommand(RepeatableReadSql, error))
            return std::nullopt;
        ResultPtr result(PQexec(FConnection.get(), "SELECT pg_catalog.pg_export_snapshot()"));
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
            return std::nullopt;
        const std::string name = PQgetvalue(result.get(), 0, 0);
        // A name of hexadecimal digits and dashes, so it goes into the command as it is.
        if (name.empty() || name.find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos)
            return std::nullopt;
        return name;
    }

    // A part's own connection, on a thread that is not the screen's: a refused password is no
    // prompt but a failure, and so is a snapshot the server would not give.
    void JoinSnapshot(const std::string& snapshot)
    {
        try {
            Connect();
        } catch (const EDatabaseError&) {
            throw ESessionUnavailable();
        }
        QString error;
        const std::string set = "SET TRANSACTION SNAPSHOT '" + snapshot + "'";
        if (!ExecCommand(RepeatableReadSql, error) || !ExecCommand(set.c_str(), error))
            throw ESessionUnavailable();
    }

    [[noreturn]] void Fail(const QString& what, const QString& engineText) const
    {
        throw EDatabaseError(QStringLiteral("%1: %2").arg(what, engineText));
    }

    static void CheckIsRead(const QString& sql)
    {
        const QString first = FirstKeyword(sql);
        if (first.isEmpty())
            throw EDatabaseError(QStringLiteral("La sentencia SQL está vacía."));
        static const char* const reads[] = {"SELECT", "WITH", "VALUES", "TABLE", "("};
        bool isRead = false;
        for (const char* word : reads)
            isRead = isRead || first == QLatin1String(word);
        if (!isRead)
            throw EDatabaseError(ReadOnlyMessage(QStringLiteral("la sentencia empieza por %1 y solo se admiten SELECT, WITH, VALUES o TABLE").arg(first)));
        if (HasSecondStatement(sql))
            throw EDatabaseError(ReadOnlyMessage(QStringLiteral("se envió más de una sentencia; solo se admite una")));
    }

    static std::string ParamText(const TParam& param)
    {
        try {
            const TFieldType type = param.DataType();
            if (IsDateTimeType(type))
                return DateTimeToIsoText(param.AsDateTime()).toStdString();
            if (type == TFieldType::ftFloat || (type == TFieldType::ftUnknown && std::holds_alternative<double>(param.Value()))) {
                char buffer[32];
                const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, param.AsFloat());
                return std::string(buffer, end);
            }
            if (IsIntegerType(type) || std::holds_alternative<int64_t>(param.Value()))
                return std::to_string(param.AsLargeInt());
            std::string text = param.AsString().toStdString();
            // The server takes texts up to their first NUL: a value cut there would match other rows.
            if (text.find('\0') != std::string::npos)
                throw EDatabaseError(QStringLiteral("El valor del parámetro \"%1\" contiene un carácter nulo, que la base de datos no admite.")
                                         .arg(param.Name()));
            return text;
        } catch (const EConvertError& e) {
            throw EDatabaseError(QStringLiteral("El valor del parámetro \"%1\" no es válido: %2").arg(param.Name(), e.Message()));
        }
    }

public:
    // A shared server bears a few connections per user: 30 users at 3 fit in PostgreSQL's default
    // of 100. One on this machine keeps no cap unless one is set.
    std::size_t ConnectionCap() const override
    {
        if (FSettings.MaxConnections > 0)
            return std::size_t(FSettings.MaxConnections);
        if (!FCapKnown) {
            const TLibpqDefaults libpq = ReadLibpqDefaults();
            const QString host = FAddress.Host.isEmpty() ? libpq.Host : FAddress.Host;
            FCap = IsLocalTarget(host, libpq.HostAddress) ? 0 : kRemoteConnectionCap;
            FCapKnown = true;
        }
        return FCap;
    }
    bool MainConnectionReads() const override { return true; }

    QString DescribeConnection() const override
    {
        const TSslModeChoice mode = EffectiveSslMode(FSettings);
        QString how;
        if (FConnection && PQsslInUse(FConnection.get()) == 1) {
            const char* protocol = PQsslAttribute(FConnection.get(), "protocol");
            how = QStringLiteral("cifrada con TLS (%1)").arg(protocol ? QString::fromUtf8(protocol) : QStringLiteral("versión desconocida"));
        } else {
            how = QStringLiteral("sin cifrar");
        }
        // The database and user libpq settled on, its own defaults included.
        const auto text = [](const char* value) { return value ? QString::fromUtf8(value) : QString(); };
        const QString database = FConnection ? text(PQdb(FConnection.get())) : FSettings.Alias;
        const QString user = FConnection ? text(PQuser(FConnection.get())) : FSettings.User;
        return QStringLiteral("%1, base %2, usuario %3, conexión %4, modo de TLS %5 (%6)")
            .arg(ServerPhrase(FServer), database, user, how, mode.Mode, mode.Reason);
    }

private:
    static constexpr std::size_t kRemoteConnectionCap = 3;
    mutable std::size_t FCap = 0;
    mutable bool FCapKnown = false;

    ConnectionPtr TryConnect(const std::string& sslMode)
    {
        const std::string database = FSettings.Alias.toStdString();
        const std::string user = FSettings.User.toStdString();
        // The password travels only as its own keyword's value, never inside a connection text that
        // a message could quote. Its UTF-8 copy is blanked once libpq has taken it; FSettings keeps
        // the one a reconnect needs until the backend goes.
        std::string password = FSettings.Password.toStdString();
        std::vector<const char*> keywords;
        std::vector<const char*> values;
        auto add = [&](const char* keyword, const std::string& value) {
            if (!value.empty()) {
                keywords.push_back(keyword);
                values.push_back(value.c_str());
            }
        };
        const std::string host = FAddress.Host.toStdString();
        const std::string port = FAddress.Port.toStdString();
        add("host", host);
        add("port", port);
        add("dbname", database);
        add("user", user);
        add("password", password);
        add("sslmode", sslMode);
        const std::string encoding = "UTF8";
        const std::string timeout = ConnectTimeoutSeconds;
        // Transactions default to read-only as a second guard; ISO dates so values parse as one form.
        // extra_float_digits above 0: float8 travels as its shortest exact text whatever the
        // server's own setting, which may cut values to 15 digits.
        // A statement limit ends any statement of every connection of the backend, the readers'
        // included, each of which connects here.
        std::string options = "-c default_transaction_read_only=on -c DateStyle=ISO,YMD -c extra_float_digits=1";
        if (FSettings.QueryTimeoutSeconds > 0)
            options += " -c statement_timeout=" + std::to_string(int64_t(FSettings.QueryTimeoutSeconds) * 1000);
        const std::string application = "ZNmRpans";
        add("client_encoding", encoding);
        add("connect_timeout", timeout);
        add("options", options);
        add("application_name", application);
        keywords.push_back(nullptr);
        values.push_back(nullptr);

        // expand_dbname = 0: the database name is only a name, never read as connection text.
        ConnectionPtr connection(PQconnectdbParams(keywords.data(), values.data(), 0));
        WipeBytes(password);
        if (!connection)
            throw EDatabaseError(QStringLiteral("No hay memoria para conectar con el servidor PostgreSQL."));
        return connection;
    }

    void Connect()
    {
        const QString sslMode = EffectiveSslMode(FSettings).Requested;
        // Named as the user gave it, --server or libpq's variables or service file, for the messages.
        FServer = NameServer(FSettings.Server, ReadLibpqDefaults());
        for (;;) {
            ConnectionPtr connection = TryConnect(sslMode.toStdString());
            if (PQstatus(connection.get()) == CONNECTION_OK) {
                PQsetNoticeProcessor(connection.get(), &IgnoreNotice, nullptr);
                FConnection = std::move(connection);
                FUpperCaseCollation.reset();
                return;
            }
            const QString engine = TrimmedUtf8(PQerrorMessage(connection.get()));
            // The database and user libpq used when the settings left them to it.
            const QString alias = FSettings.Alias.isEmpty() ? QString::fromUtf8(PQdb(connection.get())) : FSettings.Alias;
            const QString user = FSettings.User.isEmpty() ? QString::fromUtf8(PQuser(connection.get())) : FSettings.User;
            const bool noneGiven = IsLoginRefusal(engine) && PQconnectionNeedsPassword(connection.get()) != 0;
            const QString what = ConnectionFailureText(engine, FServer, alias, user, sslMode.isEmpty() ? QStringLiteral("prefer") : sslMode,
                                                       noneGiven);
            // A password wanted or refused: the person at the screen may type one, as often as the
            // server refuses it. Asked for one that nobody gave, there is no refusal to show.
            if (IsLoginRefusal(engine)) {
                connection.reset();
                if (AskPassword(noneGiven ? QString() : what + QLatin1Char('.')))
                    continue;
            }
            Fail(what, engine);
        }
    }

    // Asks the installed prompt on the UI thread. False without one (a batch run); EAbort, the
    // silent end of the action, when the person cancels.
    bool AskPassword(const QString& refusal)
    {
        const TPasswordPrompt& prompt = PasswordPrompt();
        QCoreApplication* application = QCoreApplication::instance();
        if (!prompt || !application || QThread::currentThread() != application->thread())
            return false;
        QString password;
        if (!prompt(TLoginRequest{ServerLabel(FServer), FSettings.Alias, FSettings.User, refusal}, password)) {
            WipeText(password);
            Abort();
        }
        WipeText(FSettings.Password);
        FSettings.Password = std::move(password);
        return true;
    }

    // ZX_IS_TIMESTAMP(x) and ZX_IS_NUMBER(x) are 1: a timestamp or a numeric column holds nothing
    // else. Written so that the planner folds them to the constant and a check built on them reads
    // no row.
    static QString WithStoredForms(QString sql)
    {
        for (const char* function : {kIsTimestampFunction, kIsNumberFunction}) {
            const QString name = QLatin1String(function);
            if (CallsFunction(sql, name))
                sql = RewriteFunctionCalls(sql, name, QStringLiteral("COALESCE(1, 0 * length(("), QStringLiteral(")::text))"));
        }
        return sql;
    }

    // ZX_UPPER(x) as upper() under the collation found for it. Its result compares and orders by
    // code point ("C"), as SQLite compares texts.
    QString WithUpperCase(const QString& sql)
    {
        const QString name = QLatin1String(kUpperCaseFunction);
        if (!CallsFunction(sql, name))
            return sql;
        const QString collation = UpperCaseCollation();
        const QString inner = collation.isEmpty() ? QString() : QStringLiteral(" COLLATE pg_catalog.\"%1\"").arg(collation);
        return RewriteFunctionCalls(sql, name, QStringLiteral("pg_catalog.upper(("),
                                    QStringLiteral(")%1) COLLATE pg_catalog.\"C\"").arg(inner));
    }

    // sum(x) over the values' exact text: float8's text is its shortest round-trip decimal, and a
    // numeric sum of those is exact, where a float8 sum adds in binary (220057.30000000002) and a
    // direct cast to numeric keeps only 15 digits. The numeric result reads as the nearest double.
    static QString WithExactSums(const QString& sql)
    {
        const QString name = QStringLiteral("sum");
        if (!CallsFunction(sql, name))
            return sql;
        return RewriteFunctionCalls(sql, name, QStringLiteral("pg_catalog.sum(("),
                                    QStringLiteral(")::pg_catalog.text::pg_catalog.numeric)"));
    }

    // Asked once per session, inside the read-only transaction; empty when the server has neither
    // (upper() then follows the database's locale).
    QString UpperCaseCollation()
    {
        if (FUpperCaseCollation)
            return *FUpperCaseCollation;
        FStatementClock.start();
        ResultPtr result(PQexec(FConnection.get(), UpperCaseCollationSql));
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            FailRun(TrimmedUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(FConnection.get())), SqlState(result.get()));
        FUpperCaseCollation = PQntuples(result.get()) > 0 ? QString::fromUtf8(PQgetvalue(result.get(), 0, 0)) : QString();
        return *FUpperCaseCollation;
    }

    bool ExecCommand(const char* command, QString& error)
    {
        ResultPtr result(PQexec(FConnection.get(), command));
        if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK)
            return true;
        error = TrimmedUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(FConnection.get()));
        return false;
    }

    void Begin()
    {
        if (!FConnection)
            Connect();
        QString error;
        if (ExecCommand("BEGIN READ ONLY", error))
            return;
        if (PQstatus(FConnection.get()) == CONNECTION_OK)
            Fail(QStringLiteral("No se pudo iniciar la transacción de lectura en PostgreSQL"), error);
        // The connection was lost since the last call and nothing has run yet: connect once more.
        FConnection.reset();
        Connect();
        if (!ExecCommand("BEGIN READ ONLY", error))
            Fail(QStringLiteral("No se pudo iniciar la transacción de lectura en PostgreSQL"), error);
    }

    void Rollback()
    {
        if (!FConnection)
            return;
        QString error;
        if (PQstatus(FConnection.get()) != CONNECTION_OK || !ExecCommand("ROLLBACK", error))
            FConnection.reset(); // the next call connects afresh
    }

    // The result column types of a statement, from the server's description of it, unrun.
    std::vector<Oid> ColumnTypes(const QByteArray& sql, int parameters)
    {
        PGconn* connection = FConnection.get();
        FStatementClock.start();
        ResultPtr prepared(PQprepare(connection, "", sql.constData(), parameters, nullptr));
        if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            FailRun(TrimmedUtf8(prepared ? PQresultErrorMessage(prepared.get()) : PQerrorMessage(connection)), SqlState(prepared.get()));
        ResultPtr described(PQdescribePrepared(connection, ""));
        if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            FailRun(TrimmedUtf8(described ? PQresultErrorMessage(described.get()) : PQerrorMessage(connection)), SqlState(described.get()));
        std::vector<Oid> types(std::size_t(PQnfields(described.get())));
        for (int c = 0; c < PQnfields(described.get()); ++c)
            types[std::size_t(c)] = PQftype(described.get(), c);
        return types;
    }

    TDataPacketPtr Run(const QByteArray& sql, const std::vector<const char*>& values, const std::vector<Oid>& declared,
                       TTextRepairs* partRepairs)
    {
        PGconn* connection = FConnection.get();
        // Type oids omitted (0): the server infers each parameter's type from where it is used.
        FStatementClock.start();
        if (!PQsendQueryParams(connection, sql.constData(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0))
            FailRun(TrimmedUtf8(PQerrorMessage(connection)), QByteArray());
        PQsetSingleRowMode(connection);

        auto packet = std::make_shared<TDataPacket>();
        std::vector<TReadKind> kinds;
        bool columnsReady = false;
        QString serverError;
        QByteArray sqlState;
        QString readError;
        TTextRepairs repairs;
        std::string repaired;
        while (PGresult* raw = PQgetResult(connection)) {
            ResultPtr result(raw);
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
                // A copy stream would never end this loop; the session is dropped instead.
                FConnection.reset();
                throw EDatabaseError(ReadOnlyMessage(QStringLiteral("no se admite COPY")));
            }
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
                if (!serverError.isEmpty() || !readError.isEmpty())
                    continue; // drain the rest of the stream before the next command
                if (!columnsReady) {
                    SetUpColumns(raw, declared, *packet, kinds);
                    columnsReady = true;
                }
                try {
                    AppendRows(raw, *packet, kinds, repairs, repaired);
                } catch (const EDatabaseError& e) {
                    readError = e.Message();
                }
            } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY) {
                serverError = TrimmedUtf8(PQresultErrorMessage(raw));
                sqlState = QByteArray(PQresultErrorField(raw, PG_DIAG_SQLSTATE));
            }
        }
        if (!serverError.isEmpty())
            FailRun(serverError, sqlState);
        if (!readError.isEmpty())
            throw EDatabaseError(readError);
        if (partRepairs)
            *partRepairs = std::move(repairs);
        else
            repairs.AddNotices(*packet);
        return packet;
    }

    [[noreturn]] void FailRun(const QString& engine, const QByteArray& sqlState) const
    {
        if (PQstatus(FConnection.get()) != CONNECTION_OK)
            Fail(QStringLiteral("Se perdió la conexión con el %1; la próxima consulta volverá a conectar").arg(ServerPhrase(FServer)), engine);
        // The session's limit, not a stop of the parts (PQcancel), which comes before it.
        if (sqlState == QueryCanceledSqlState && FSettings.QueryTimeoutSeconds > 0
            && FStatementClock.isValid() && FStatementClock.elapsed() >= int64_t(FSettings.QueryTimeoutSeconds) * 1000)
            throw EDatabaseError(QueryTimeoutMessage(FSettings.QueryTimeoutSeconds, QStringLiteral("en el %1").arg(ServerPhrase(FServer))));
        if (sqlState == ReadOnlySqlState)
            throw EDatabaseError(
                ReadOnlyMessage(QStringLiteral("el servidor rechazó una escritura en la sesión de solo lectura (%1)").arg(engine)));
        Fail(QStringLiteral("Error al ejecutar la sentencia en PostgreSQL"), engine);
    }

    // `declared`, when given, holds the column types of the statement before its sums were made
    // exact: a numeric column takes the type declared there.
    static void SetUpColumns(const PGresult* result, const std::vector<Oid>& declared, TDataPacket& packet, std::vector<TReadKind>& kinds)
    {
        const int count = PQnfields(result);
        packet.Columns.resize(count);
        kinds.resize(count);
        for (int c = 0; c < count; ++c) {
            TColumnData& column = packet.Columns[c];
            column.Name = QString::fromUtf8(PQfname(result, c));
            const Oid type = PQftype(result, c);
            const bool exactSum = type == NumericOid && std::size_t(c) < declared.size();
            kinds[c] = KindFromOid(exactSum ? declared[std::size_t(c)] : type, PQfmod(result, c), column.DataType, column.Size);
            if (exactSum && kinds[c] == TReadKind::Float)
                kinds[c] = TReadKind::Sum;
        }
    }

    // A code of the row as the user knows it (an employee's, a concept's); empty when the result has
    // no such column, or it is the column refused.
    static QString CodeOfRow(const PGresult* result, int r, int column, int refused)
    {
        if (column < 0 || column == refused || PQgetisnull(result, r, column))
            return {};
        const QString text = QString::fromUtf8(PQgetvalue(result, r, column), PQgetlength(result, r, column));
        bool number = false;
        const double value = text.toDouble(&number);
        return number ? EmployeeText(value) : text;
    }

    // A value the packet cannot hold as its column's kind: a NaN or an infinity in a number, an
    // infinity in a date.
    [[noreturn]] static void RefuseStored(const PGresult* result, int r, int c, const TDataPacket& packet, TStoredKind kind)
    {
        throw EDatabaseError(StoredValueRefusal(QString::fromUtf8(PQfname(result, c)), kind,
                                                CodeOfRow(result, r, EmployeeColumn(packet), c),
                                                QString::fromUtf8(PQgetvalue(result, r, c), PQgetlength(result, r, c))));
    }

    [[noreturn]] static void RefuseComputed(const PGresult* result, int r, int c, const TDataPacket& packet)
    {
        throw EDatabaseError(SumBeyondDoubleRefusal(QString::fromUtf8(PQfname(result, c)),
                                                    CodeOfRow(result, r, EmployeeColumn(packet), c),
                                                    CodeOfRow(result, r, ConceptColumn(packet), c)));
    }

    static void AppendRows(const PGresult* result, TDataPacket& packet, const std::vector<TReadKind>& kinds, TTextRepairs& repairs,
                           std::string& repaired)
    {
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                TColumnData& column = packet.Columns[c];
                if (PQgetisnull(result, r, c)) {
                    column.AppendNull();
                    continue;
                }
                const char* text = PQgetvalue(result, r, c);
                const int length = PQgetlength(result, r, c);
                switch (kinds[c]) {
                case TReadKind::Integer: {
                    int64_t value = 0;
                    const auto [end, ec] = std::from_chars(text, text + length, value);
                    if (ec != std::errc() || end != text + length)
                        RefuseStored(result, r, c, packet, TStoredKind::Integer);
                    column.AppendInt(value);
                    break;
                }
                case TReadKind::Boolean:
                    column.AppendInt(text[0] == 't' ? 1 : 0);
                    break;
                case TReadKind::Float:
                case TReadKind::Sum: {
                    double value = 0;
                    const auto [end, ec] = std::from_chars(text, text + length, value);
                    if (kinds[c] == TReadKind::Sum && end == text + length
                        && (ec == std::errc::result_out_of_range || std::isinf(value)))
                        RefuseComputed(result, r, c, packet);
                    if (ec != std::errc() || end != text + length || !std::isfinite(value))
                        RefuseStored(result, r, c, packet, TStoredKind::Number);
                    column.AppendFloat(value);
                    break;
                }
                case TReadKind::String:
                    // A database in SQL_ASCII passes bytes through unchecked.
                    column.AppendString(repairs.Check(std::string_view(text, static_cast<std::size_t>(length)), false, std::size_t(c),
                                                      column.Name, [&] { return CodeOfRow(result, r, EmployeeColumn(packet), c); },
                                                      repaired));
                    break;
                case TReadKind::DateTime:
                case TReadKind::DateTimeZone: {
                    std::size_t n = static_cast<std::size_t>(length);
                    if (kinds[c] == TReadKind::DateTimeZone) {
                        // "2024-01-31 10:00:00-05": keep the time as shown in the session's zone.
                        while (n > 19 && text[n - 1] != '+' && text[n - 1] != '-')
                            --n;
                        if (n > 19)
                            --n;
                        else
                            n = static_cast<std::size_t>(length);
                    }
                    TDateTime value;
                    if (!IsoTextToDateTime(text, n, value))
                        RefuseStored(result, r, c, packet, TStoredKind::Date);
                    column.AppendFloat(value);
                    break;
                }
                }
            }
        }
    }

    TConnectionSettings FSettings;
    TServerAddress FAddress;
    TNamedServer FServer;
    ConnectionPtr FConnection;
    QElapsedTimer FStatementClock; // since the statement now running was sent
    std::optional<QString> FUpperCaseCollation; // of this session, once asked
};

} // namespace

std::unique_ptr<Backend> CreatePostgresBackend(const TConnectionSettings& settings)
{
    return std::make_unique<PostgresBackend>(settings);
}

} // namespace appserver

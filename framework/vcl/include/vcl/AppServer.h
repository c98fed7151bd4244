#pragma once
// What a client dataset needs of an application server: run a provider with command text and
// parameters, get its whole result. Servers are found by name, as a connection names its server.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include "vcl/Params.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct VCL_EXPORT TConnectionSettings {
    QString Protocol;  // "SQLITE" or "POSTGRESQL", any case; empty means SQLite
    QString Server;    // the SQLite file, or the PostgreSQL host[:port]
    QString Alias;     // the PostgreSQL database
    QString User;
    QString Password;  // never logged, shown or put into a message
    QString SslMode;   // the PostgreSQL TLS mode chosen on purpose, lower case; empty: the backend's choice by server
    int MaxConnections = 0;      // database connections one run may hold at once; 0: the backend's default
    int QueryTimeoutSeconds = 0; // a statement still running after this long is ended; 0: no limit
};

// One more statement read in the same session as a streamed one, alongside it, as a whole result.
struct VCL_EXPORT TSideStatement {
    QString ProviderName, CommandText;
    TParams Params;
};

// How a result is taken block by block.
struct VCL_EXPORT TBlockRead {
    // On the calling thread, each block in the result's order (the same columns in every block; a
    // column the statement does not type may change type from block to block, as between parts;
    // no notices, which come once in the result; at least one, and an empty one only last), and
    // the part of the whole read so far (0..1, 1 with the last block).
    // False stops the reading: the server stops its readers and returns.
    std::function<bool(const TDataPacketPtr& block, double done)> Receive;
    // Read alongside the blocks, on the same state of the database when the server can.
    std::vector<TSideStatement> SideStatements;
};

struct VCL_EXPORT TBlockReadResult {
    std::vector<QString> Notices;            // of the whole streamed result (texts repaired), once
    std::vector<TDataPacketPtr> SideResults; // by side statement; null when it failed
    std::vector<QString> SideFailures;       // by side statement: its failure's message, empty when none
    bool Stopped = false;                    // Receive said stop
};

class VCL_EXPORT IAppServer {
public:
    virtual ~IAppServer() = default;
    // Runs the provider and returns its whole result. The connection opens at the first call.
    // Failures are EDatabaseError with a Spanish message.
    virtual TDataPacketPtr AS_GetRecords(const QString& providerName, const QString& commandText,
                                         const TParams& params) = 0;
    // Runs the provider and hands its rows over block by block, so that the whole result is never
    // held at once; failures of the streamed statement as AS_GetRecords raises them, those of a
    // side statement in the result. This one runs the side statements, then hands the whole
    // result over as one block.
    virtual TBlockReadResult AS_GetRecordsInBlocks(const QString& providerName, const QString& commandText,
                                                   const TParams& params, const TBlockRead& read);
    // Opens the database now rather than at the first call, so that a missing file or a refused
    // login is told before any work; the same failures as AS_GetRecords.
    virtual void OpenDatabase() {}
    // How the open database is reached, in Spanish for a person: the engine and where, and for a
    // server whether the connection is encrypted (TLS, its version) and under which mode. Opens
    // the database first, with OpenDatabase's failures.
    virtual QString DescribeConnection() { OpenDatabase(); return {}; }
};

// What a login dialog shows: where the password goes, and why it is asked again.
struct VCL_EXPORT TLoginRequest {
    QString Server;  // as the user knows it: host[:port], or "local"
    QString Alias;
    QString User;
    QString Refusal; // the server's refusal of the last password, in Spanish; empty the first time
};
// Asks the person at the screen for the database password; false when they cancelled. The caller
// owns the answer and wipes it once used.
using TPasswordPrompt = std::function<bool(const TLoginRequest& request, QString& password)>;
// A host with a window installs one; without it (a batch run) a login the server refuses is an
// error, as it always was. Called on the UI thread only.
VCL_EXPORT void SetPasswordPrompt(TPasswordPrompt prompt);
VCL_EXPORT const TPasswordPrompt& PasswordPrompt();

// The function every backend answers in the statements it runs: the full Unicode upper case of a
// text, the one the query-by-example criteria compare texts in (their builder, TZXDBQbeCondiciones,
// defines the comparison).
inline constexpr const char* kUpperCaseFunction = "ZX_UPPER";
// 0 for a stored value the engine does not read as a date and time (it would leave the row out of
// every range of dates), 1 for any other, NULL included. On SQLite a date is read only in the one
// text form dates are stored and compared in, "YYYY-MM-DD HH:MM:SS" with an optional fraction of a
// second; PostgreSQL's timestamp columns hold nothing else.
inline constexpr const char* kIsTimestampFunction = "ZX_IS_TIMESTAMP";
// 0 for a stored value the engine does not read as a number (an exact sum refuses it), 1 for any
// other, NULL included. On SQLite a text or a blob that is no number; PostgreSQL's numeric columns
// hold nothing else.
inline constexpr const char* kIsNumberFunction = "ZX_IS_NUMBER";

using TAppServerFactory = std::function<std::unique_ptr<IAppServer>(const TConnectionSettings&)>;

VCL_EXPORT void RegisterAppServer(const QString& serverName, TAppServerFactory factory);
// EDatabaseError when no server of that name is registered.
VCL_EXPORT std::unique_ptr<IAppServer> CreateAppServer(const QString& serverName, const TConnectionSettings& settings);

#pragma once
// What a client dataset needs of an application server: run a provider with command text and
// parameters, get its whole result. Servers are found by name, as a connection names its server.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include "vcl/Params.h"
#include <QString>
#include <functional>
#include <memory>

struct VCL_EXPORT TConnectionSettings {
    QString Protocol;  // "SQLITE" or "POSTGRESQL", any case; empty means SQLite
    QString Server;    // the SQLite file, or the PostgreSQL host[:port]
    QString Alias;     // the PostgreSQL database
    QString User;
    QString Password;  // never logged, shown or put into a message
};

class VCL_EXPORT IAppServer {
public:
    virtual ~IAppServer() = default;
    // Runs the provider and returns its whole result. The connection opens at the first call.
    // Failures are EDatabaseError with a Spanish message.
    virtual TDataPacketPtr AS_GetRecords(const QString& providerName, const QString& commandText,
                                         const TParams& params) = 0;
    // Opens the database now rather than at the first call, so that a missing file or a refused
    // login is told before any work; the same failures as AS_GetRecords.
    virtual void OpenDatabase() {}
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
inline constexpr const char* kFuncionMayusculas = "ZX_UPPER";

using TAppServerFactory = std::function<std::unique_ptr<IAppServer>(const TConnectionSettings&)>;

VCL_EXPORT void RegisterAppServer(const QString& serverName, TAppServerFactory factory);
// EDatabaseError when no server of that name is registered.
VCL_EXPORT std::unique_ptr<IAppServer> CreateAppServer(const QString& serverName, const TConnectionSettings& settings);

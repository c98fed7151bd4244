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
};

// The function every backend answers in the statements it runs: the full Unicode upper case of a
// text, the one the query-by-example criteria compare texts in (their builder, TZXDBQbeCondiciones,
// defines the comparison).
inline constexpr const char* kFuncionMayusculas = "ZX_UPPER";

using TAppServerFactory = std::function<std::unique_ptr<IAppServer>(const TConnectionSettings&)>;

VCL_EXPORT void RegisterAppServer(const QString& serverName, TAppServerFactory factory);
// EDatabaseError when no server of that name is registered.
VCL_EXPORT std::unique_ptr<IAppServer> CreateAppServer(const QString& serverName, const TConnectionSettings& settings);

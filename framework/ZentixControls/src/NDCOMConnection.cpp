/*
 * Holds one application server, created on first use by AppServer() and kept until
 * SetConnected(false) drops it.
 */
#include "ZentixControls/NDCOMConnection.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"

NDCOMConnection::NDCOMConnection(QObject* owner, const QString& name) : QObject(owner)
{
    setObjectName(name);
}

NDCOMConnection::~NDCOMConnection() = default;

void NDCOMConnection::SetConnected(bool value)
{
    if (value)
        AppServer();
    else
        FServer.reset();
}

IAppServer& NDCOMConnection::AppServer()
{
    if (!FServer) {
        // A ServerName of blanks counts as none, and ServerGUID is then used.
        const QString name = Trim(ServerName).isEmpty() ? Trim(ServerGUID) : Trim(ServerName);
        if (name.isEmpty())
            throw EDatabaseError(QStringLiteral("La conexión '%1' no indica el servidor de aplicaciones").arg(objectName()));
        std::unique_ptr<IAppServer> server = CreateAppServer(name, ConnectionSettings);
        if (!server)
            throw EDatabaseError(QStringLiteral("No se pudo crear el servidor de aplicaciones \"%1\"").arg(name));
        // Stored only after the null check, so a failed creation leaves FServer empty and the next
        // call tries again.
        FServer = std::move(server);
    }
    return *FServer;
}

void NDCOMConnection::OpenDatabase()
{
    AppServer().OpenDatabase();
}

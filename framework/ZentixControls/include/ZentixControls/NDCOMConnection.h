#pragma once
// The connection of provider datasets to their application server.
#include "ZentixControls/ZentixControlsExport.h"
#include "vcl/AppServer.h"
#include <QObject>
#include <memory>

class ZENTIXCONTROLS_EXPORT NDCOMConnection : public QObject {
    Q_OBJECT
public:
    explicit NDCOMConnection(QObject* owner = nullptr, const QString& name = {});
    ~NDCOMConnection() override;

    QString ServerGUID;
    // The registered server to create; the GUID is the name when this is empty. A change takes
    // effect at the next connection.
    QString ServerName;
    // Filled by the base form from the host parameters.
    TConnectionSettings ConnectionSettings;

    bool Connected() const { return FServer != nullptr; }
    // True creates the server now; false releases it.
    void SetConnected(bool value);

    // The server, created at the first use. A failure reaches the caller and the next call tries
    // again.
    IAppServer& AppServer();
    // Creates the server and has it open its database now; its failure reaches the caller.
    void OpenDatabase();

private:
    std::unique_ptr<IAppServer> FServer;
};

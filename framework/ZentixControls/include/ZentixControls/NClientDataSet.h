#pragma once
// A client dataset fed by a provider of the application server.
#include "ZentixControls/ZentixControlsExport.h"
#include "ZentixControls/NDCOMConnection.h"
#include "ZentixControls/TBlockCursor.h"
#include "vcl/Classes.h"
#include "vcl/DBClient.h"
#include "vcl/Params.h"
#include <QPointer>
#include <memory>
#include <vector>

class ZENTIXCONTROLS_EXPORT NClientDataSet : public TClientDataSet {
    Q_OBJECT
public:
    using TReconcileErrorEvent = std::function<void(TDataSet* DataSet, const EReconcileError& E,
                                                    TUpdateKind UpdateKind, TReconcileAction& Action)>;

    explicit NClientDataSet(QObject* owner = nullptr, const QString& name = {});

    QString ProviderName;
    QPointer<NDCOMConnection> RemoteServer;
    // Sent to the provider as is; BeforeOpen may still change it.
    QString CommandText;
    // The statement as written at design time; kept for reference, never sent.
    TStringList SQL;
    TParams Params;
    // Kept for the host's audit and company filters; the provider receives only CommandText and Params.
    int Company = 0;
    bool NAuditFields = false;

    TReconcileErrorEvent OnReconcileError;

    // Sends CommandText and Params to the provider as an opening does, with its checks and
    // errors, and takes the result block by block where the caller wants them (TBlockCursor over
    // IAppServer::AS_GetRecordsInBlocks), without opening the dataset, which holds none of it.
    // The reading starts now.
    std::unique_ptr<TBlockCursor> OpenBlocks(std::vector<TSideStatement> sideStatements);

    // The standard answer to a refused change: shows the server's message through
    // Application->MessageBox and aborts the rest of the update (raAbort).
    void NubraReconcileError(TDataSet* DataSet, const EReconcileError& E, TUpdateKind UpdateKind,
                             TReconcileAction& Action);
    // Settles a refused change: OnReconcileError when assigned, otherwise NubraReconcileError.
    TReconcileAction ReconcileError(const EReconcileError& error, TUpdateKind updateKind);

protected:
    // A packet given with CreateDataSet or SetData opens as is; otherwise the provider runs.
    ZENTIXCONTROLS_NO_EXPORT TDataPacketPtr InternalOpen() override;

private:
    // The connection and the provider named, else the opening's errors.
    ZENTIXCONTROLS_NO_EXPORT void CheckProvider() const;
};

/*
 * Gets a dataset's records from an application server, in one packet through InternalOpen or block
 * by block through OpenBlocks. Both go through CheckProvider before touching the server. Reconcile
 * errors go to OnReconcileError when it is set, otherwise to a message box that aborts.
 */
#include "ZentixControls/NClientDataSet.h"
#include "vcl/Application.h"
#include "vcl/SysUtils.h"

NClientDataSet::NClientDataSet(QObject* owner, const QString& name) : TClientDataSet(owner, name) {}

void NClientDataSet::CheckProvider() const
{
    if (!RemoteServer)
        throw EDatabaseError(QStringLiteral("%1: falta la conexión con el servidor de aplicaciones (RemoteServer)").arg(DisplayName()));
    if (Trim(ProviderName).isEmpty())
        throw EDatabaseError(QStringLiteral("%1: falta el nombre del proveedor (ProviderName)").arg(DisplayName()));
}

std::unique_ptr<TBlockCursor> NClientDataSet::OpenBlocks(std::vector<TSideStatement> sideStatements)
{
    CheckProvider();
    // The cursor's thread holds the server by reference, so the server must outlive the cursor.
    return std::make_unique<TBlockCursor>(RemoteServer->AppServer(), ProviderName, CommandText, Params, std::move(sideStatements));
}

TDataPacketPtr NClientDataSet::InternalOpen()
{
    // With pending data the base class does the opening, so neither RemoteServer nor ProviderName
    // is needed.
    if (HasPendingData())
        return TClientDataSet::InternalOpen();
    CheckProvider();
    TDataPacketPtr packet;
    {
        TBusyCursor busy;
        packet = RemoteServer->AppServer().AS_GetRecords(ProviderName, CommandText, Params);
    }
    if (!packet)
        throw EDatabaseError(QStringLiteral("%1: el proveedor '%2' no devolvió datos").arg(DisplayName(), ProviderName));
    return packet;
}

void NClientDataSet::NubraReconcileError(TDataSet* DataSet, const EReconcileError& E, TUpdateKind UpdateKind,
                                         TReconcileAction& Action)
{
    Application->MessageBox(E.Message(), Application->Title, MB_OK | MB_ICONERROR);
    Action = TReconcileAction::raAbort;
}

TReconcileAction NClientDataSet::ReconcileError(const EReconcileError& error, TUpdateKind updateKind)
{
    // Starting from raAbort means a handler that leaves the action untouched aborts.
    TReconcileAction action = TReconcileAction::raAbort;
    if (OnReconcileError)
        OnReconcileError(this, error, updateKind, action);
    else
        NubraReconcileError(this, error, updateKind, action);
    return action;
}

#pragma once
// The local dataset: rows kept in memory, built in code or loaded from a packet.
#include "vcl/DB.h"

enum class TUpdateKind { ukModify, ukInsert, ukDelete };
enum class TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

// A change the server refused while applying updates.
class EReconcileError : public EDatabaseError {
public:
    explicit EReconcileError(QString message, int errorCode = 0)
        : EDatabaseError(std::move(message)), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject* owner = nullptr, const QString& name = {});

    // Opens an empty dataset with the persistent fields, or with FieldDefs when there are none.
    // EDatabaseError when there is neither.
    void CreateDataSet();
    // Loads a whole packet and opens over it (closing first). The dataset shares the packet until
    // its first change, which goes to a copy of its own.
    void SetData(TDataPacketPtr data);
    // The open packet; nullptr when closed.
    TDataPacketPtr Data() const { return Packet(); }

protected:
    TDataPacketPtr InternalOpen() override;
    // A packet waits to be opened (CreateDataSet, SetData).
    bool HasPendingData() const { return FData != nullptr; }

private:
    TDataPacketPtr FData;
};

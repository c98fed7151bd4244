#pragma once
// The local dataset: rows kept in memory, built in code or loaded from a packet.
#include "vcl/VclExport.h"
#include "vcl/DB.h"
#include <functional>
#include <vector>

enum class TUpdateKind { ukModify, ukInsert, ukDelete };
enum class TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

// A change the server refused while applying updates.
class VCL_EXPORT EReconcileError : public EDatabaseError {
public:
    explicit EReconcileError(QString message, int errorCode = 0)
        : EDatabaseError(std::move(message)), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// The texts copies cut to a field's size, by field: one notice for each field, however many rows
// and copies (the blocks of one export) met a cut, naming the first row's source.
class VCL_EXPORT TTextCuts {
public:
    // A text of `field` cut to `size` characters; `rowName` names its row ("la del empleado 1001"),
    // asked for the field's first cut only.
    void Note(const TField& field, int size, const std::function<QString()>& rowName);
    bool IsEmpty() const { return FFields.empty(); }
    // "Aviso: ..." for each field, in the order of their first cut.
    std::vector<QString> Notices() const;

private:
    struct TFieldCuts {
        QString Name, Label, FirstRow;
        int Size = 0;
        std::size_t Rows = 0;
    };
    std::vector<TFieldCuts> FFields;
};

class VCL_EXPORT TClientDataSet : public TDataSet {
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

    struct TAppendRowsOptions {
        // Text a field the source has not receives; empty: a null.
        QString MissingText;
        // Around each source row (0-based); AfterRow returning false stops after that row.
        std::function<void(std::size_t row)> BeforeRow;
        std::function<bool(std::size_t row)> AfterRow;
        // The source's rows are not wanted after this: columns whose every value the rules keep
        // as it is are taken from it whole, not copied (when nobody else holds the source's
        // rows). The source must be closed afterwards.
        bool TakeWholeColumns = false;
        // Where the texts cut to a size are counted; nullptr: not counted. A text counts when it is
        // longer than the field it is read from keeps (a stored value beyond its column's size,
        // which reading cuts), or, read from a field of no size, than the field it goes to; a
        // field smaller than its source on purpose (a name kept to its first letters) is no cut.
        TTextCuts* Cuts = nullptr;
        // How a notice names a source row ("la del empleado 1001"); unset: it names none.
        std::function<QString(std::size_t row)> RowName;
    };
    // Appends the rows of `source` column by column, each field taking the source field of its
    // name, with the rules of the fields' setters and Post: strings cut to the field's size, the
    // empty text a null, integer ranges, finite numbers, required values. A row breaking a rule
    // goes through the setters, which raise their own error: the rows before it stay appended,
    // that row does not. Returns the rows appended; the last one becomes current.
    std::size_t AppendRows(const TDataSet& source, const TAppendRowsOptions& options);
    std::size_t AppendRows(const TDataSet& source);

protected:
    TDataPacketPtr InternalOpen() override;
    // A packet waits to be opened (CreateDataSet, SetData).
    bool HasPendingData() const { return FData != nullptr; }

private:
    // One source row appended through the fields' setters and Post; on a refusal the row is
    // cancelled and the error goes on.
    VCL_NO_EXPORT void AppendThroughSetters(const TDataSet& source, std::size_t row, const QString& missingText);

    TDataPacketPtr FData;
};

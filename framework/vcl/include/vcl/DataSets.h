#pragma once
// Datasets: the cursor over a data packet, its states and its edits.
//
// Appended rows go to the packet's columns; edited texts of existing rows live in a sparse
// overlay, since the string arena cannot grow in the middle.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include "vcl/Fields.h"
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// What a dataset tells its data sources.
enum class TDataEvent { deOpen, deClose, deDataSetChange, deRecordChange, deScroll };

class VCL_EXPORT TDataSet : public QObject {
    Q_OBJECT
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

    explicit TDataSet(QObject* owner = nullptr, const QString& name = {});
    ~TDataSet() override;

    // Events are called directly: an exception from one ends the operation and reaches the caller.
    TDataSetNotifyEvent BeforeOpen;  // raising here aborts the open
    TDataSetNotifyEvent AfterOpen;
    TDataSetNotifyEvent BeforeClose;
    TDataSetNotifyEvent AfterClose;
    TDataSetNotifyEvent BeforePost;
    TDataSetNotifyEvent AfterPost;
    TDataSetNotifyEvent AfterScroll;

    TFieldDefs FieldDefs;
    // Without persistent fields, an open builds its fields from FieldDefs when every definition is
    // in the result, and keeps the definitions; otherwise FieldDefs follow each result's columns.
    bool StoreDefs = false;

    bool Active() const { return FState != TDataSetState::dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    void Open();
    // A closed dataset stays closed without firing anything.
    void Close();
    TDataSetState State() const { return FState; }

    // Persistent fields, only while inactive. EDatabaseError on a duplicate name.
    TField* AddField(const TFieldSpec& spec);
    void ClearFields();

    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FindField(const QString& name) const { return FFields.FindField(name); }
    // EDatabaseError "Campo 'X' no encontrado" when absent.
    TField* FieldByName(const QString& name) const;

    // Posted rows.
    int RecordCount() const;
    // 1-based; 0 when empty; RecordCount() + 1 while appending.
    int RecNo() const;
    void SetRecNo(int value);
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty() const { return RecordCount() == 0 && FState != TDataSetState::dsInsert; }
    void First();
    void Last();
    void Next();
    void Prior();
    // Rows actually moved (negative backwards).
    int MoveBy(int distance);

    // The first row in dataset order whose fields (names separated by ';', values a QVariantList
    // when there are several) match; it becomes current. Text matches from its start with
    // loPartialKey; other types match when equal after converting the value to the field's type.
    // Without a match the current row stays. Any pending edit is posted first.
    bool Locate(const QString& fieldNames, const QVariant& values, TLocateOptions options = 0);

    void Append();
    void Insert() { Append(); } // rows are kept in arrival order; a new row goes to the end
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyDataSet();
    // Checks a pending edit and posts it; used before moving.
    void CheckBrowseMode();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // The open packet, shared; nullptr when inactive.
    TDataPacketPtr Packet() const { return FPacket; }
    // The packet of a browsing dataset whose rows nobody else holds and nobody edited, for a
    // caller that takes its columns whole before closing it; nullptr otherwise.
    VCL_NO_EXPORT TDataPacket* UnsharedPacket();

protected:
    // The packet to change in place, a copy of our own when it is shared.
    VCL_NO_EXPORT TDataPacket& MutablePacket();
    // After rows went straight into the packet: the last one becomes current, controls hear of it.
    VCL_NO_EXPORT void RowsAppended();
    // Produces the packet to open. Called after BeforeOpen.
    virtual TDataPacketPtr InternalOpen() = 0;
    // After the packet has been released.
    virtual void InternalClose() {}
    VCL_NO_EXPORT void CheckActive() const;
    VCL_NO_EXPORT void CheckInactive() const;
    QString DisplayName() const;
    VCL_NO_EXPORT void DataEvent(TDataEvent event, TField* field = nullptr);
    // Set by a dataset that built its packet from FieldDefs, so the next open keeps them.
    bool FUseDefsOnce = false;

private:
    friend class TField;
    friend class TDataSource;

    VCL_NO_EXPORT void BindFields();
    VCL_NO_EXPORT void UnbindFields();
    VCL_NO_EXPORT void SetCurrent(int row);
    VCL_NO_EXPORT void ResetBuffers();
    VCL_NO_EXPORT void RebindColumns();
    bool MatchRow(std::size_t row, const std::vector<TField*>& fields, const std::vector<QVariant>& keys,
                  const std::vector<std::string>& utf8Keys, TLocateOptions options) const;
    // A pending value converted to the storage of its column, before anything is written.
    struct TStaged {
        bool Use = false;
        bool Null = true;
        int64_t I = 0;
        double F = 0;
        std::string_view S;
        std::string Text;
    };
    VCL_NO_EXPORT void StageRow();
    bool InEditState() const { return FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert; }
    VCL_NO_EXPORT void FieldChanged(TField* field);

    TDataSetState FState = TDataSetState::dsInactive;
    TDataPacketPtr FPacket;
    TFields FFields;
    std::vector<int> FColumnField; // packet column -> field index, -1 when no field reads it
    // Texts of existing rows edited after they were loaded, by packet column and row.
    std::vector<std::unordered_map<std::size_t, std::string>> FOverlay;
    int FRow = -1;                 // 0-based current row, -1 when empty
    int FRowBeforeInsert = -1;
    bool FBof = true;
    bool FEof = true;
    int FDisableCount = 0;
    std::vector<TDataSource*> FDataSources;
    std::vector<TStaged> FStaged;
};

#pragma once
// The data source: tells data-aware controls what changed in a dataset.
#include "vcl/VclExport.h"
#include "vcl/DataSets.h"
#include <QObject>
#include <QString>
#include <functional>

// Links a dataset with the data-aware controls that show it.
class VCL_EXPORT TDataSource : public QObject {
    Q_OBJECT
public:
    using TDataChangeEvent = std::function<void(QObject* Sender, TField* Field)>;

    explicit TDataSource(QObject* owner = nullptr, const QString& name = {});
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    TDataSetState State() const { return FDataSet ? FDataSet->State() : TDataSetState::dsInactive; }

    // Fired through Dispatch when the dataset opens, closes, its data change or its current row
    // moves; Field is the field whose value changed, nullptr for anything else.
    TDataChangeEvent OnDataChange;

signals:
    void activeChanged(bool active);
    // Rows were added, removed or replaced.
    void dataChanged();
    // A value of the current row changed (field is nullptr when several did).
    void recordChanged(TField* field);
    // The current row moved; row is 0-based, -1 when empty.
    void currentChanged(int row);
    // Fields or the whole content changed: a model resets.
    void layoutChanged();

private:
    friend class TDataSet;
    VCL_NO_EXPORT void Notify(TDataEvent event, TField* field);

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    bool FLastActive = false;
};

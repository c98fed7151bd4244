#pragma once
// The table model behind TZentixDBgrid. It keeps no copy of the rows: the row count is the
// dataset's, and a cell becomes text only when the view asks for it, read straight from the
// packet column. That is what lets a result of a million rows open and scroll at once.
//
// Sorting by a column orders a permutation of the row numbers, never the dataset: the dataset's
// own order, its current row and what is exported stay as they are. View rows (the model's) and
// dataset rows (RecNo - 1) are told apart wherever they meet.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/DB.h>
#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <vector>

// One grid column: the field it shows, its width and its title.
struct ZENTIXCONTROLS_EXPORT TZGridColumn {
    QString FieldName;
    int Width = -1;   // pixels; -1: from the field's display width
    QString Title;    // empty: the field's display label
};

class ZENTIXCONTROLS_EXPORT TZentixDBgridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TZentixDBgridModel(QObject* parent = nullptr);

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* source);
    ZENTIXCONTROLS_NO_EXPORT TDataSet* DataSet() const;

    // Defined columns; with none, every visible field of the dataset is shown.
    const std::vector<TZGridColumn>& Columns() const { return FColumns; }
    void SetColumns(std::vector<TZGridColumn> columns);

    // The field under a view column; nullptr when the dataset has no such field.
    TField* FieldAt(int column) const;
    // The defined width of a view column, -1 when it comes from the field.
    ZENTIXCONTROLS_NO_EXPORT int DefinedWidth(int column) const;
    // The widest text a number or date column can show over all its rows, written as its cells
    // are; empty when it holds no value. Built from one pass over the values (their extremes, the
    // most decimals one shows, whether one has a time of day), not by writing each of them.
    // std::nullopt for text columns, which are sized from their first rows.
    std::optional<QString> WidestText(int column) const;

    ZENTIXCONTROLS_NO_EXPORT void SetRowColors(const QColor& even, const QColor& odd);
    void SetEditing(bool value) { FEditing = value; }
    bool Editing() const { return FEditing; }

    // The row marked in the indicator column (a view row).
    int CurrentRow() const { return FCurrentRow; }
    ZENTIXCONTROLS_NO_EXPORT void SetCurrentRow(int row);

    // The dataset row shown at a view row, and back; each is its own inverse when unsorted.
    int DataSetRow(int viewRow) const;
    ZENTIXCONTROLS_NO_EXPORT int ViewRow(int dataSetRow) const;
    // The column the rows are sorted by, -1 for the dataset's order.
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    // Numbers and dates by value, texts in Spanish order without regard to case, empty cells
    // first going up; rows that tie keep the dataset's order. A column of -1 restores that order.
    ZENTIXCONTROLS_NO_EXPORT void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Cells turned into text since the last reset of the counter: a check that scrolling
    // converts only what is painted.
    std::uint64_t Conversions() const { return FConversions; }
    void ResetConversions() { FConversions = 0; }

    ZENTIXCONTROLS_NO_EXPORT int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    ZENTIXCONTROLS_NO_EXPORT int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    ZENTIXCONTROLS_NO_EXPORT QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    ZENTIXCONTROLS_NO_EXPORT QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    ZENTIXCONTROLS_NO_EXPORT Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A local edit: Edit, SetAsString and Post on the dataset; nothing goes to the server.
    ZENTIXCONTROLS_NO_EXPORT bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Rebuilds the columns from the dataset's fields.
    void Reload();

private:
    ZENTIXCONTROLS_NO_EXPORT int DataSetRows() const;
    ZENTIXCONTROLS_NO_EXPORT bool IsPendingRow(int row) const;
    ZENTIXCONTROLS_NO_EXPORT QString CellText(int row, TField* field) const;
    // A number cell's value (0 when empty); EConvertError when its text is no number.
    ZENTIXCONTROLS_NO_EXPORT double ValueAt(int row, TField* field) const;
    // The permutation of the dataset rows sorted by one field.
    ZENTIXCONTROLS_NO_EXPORT std::vector<uint32_t> SortedRows(TField* field, Qt::SortOrder order) const;
    ZENTIXCONTROLS_NO_EXPORT void DataSetChanged();
    ZENTIXCONTROLS_NO_EXPORT void RecordChanged();

    QPointer<TDataSource> FDataSource;
    QList<QMetaObject::Connection> FLinks;
    std::vector<TZGridColumn> FColumns;
    // Resolved at each reset: the field and defined width of every view column.
    std::vector<TField*> FFields;
    std::vector<int> FWidths;
    std::vector<QString> FTitles;
    int FRowCount = 0;
    int FCurrentRow = -1;
    // View row to dataset row and back; empty while the rows show in the dataset's order.
    std::vector<uint32_t> FOrder;
    std::vector<uint32_t> FPlace;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FEditing = false;
    QColor FColorA{255, 255, 255};
    QColor FColorB{255, 255, 225};
    mutable std::uint64_t FConversions = 0;
};

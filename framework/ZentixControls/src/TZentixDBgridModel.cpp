#include "ZentixControls/TZentixDBgridModel.h"
#include <vcl/Dispatch.h>

TZentixDBgridModel::TZentixDBgridModel(QObject* parent) : QAbstractTableModel(parent) {}

TDataSet* TZentixDBgridModel::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TZentixDBgridModel::SetDataSource(TDataSource* source)
{
    if (source == FDataSource)
        return;
    for (const auto& link : FLinks)
        disconnect(link);
    FLinks.clear();
    FDataSource = source;
    if (source) {
        // Opening, closing or new fields: the model starts again, which costs nothing per row.
        FLinks << connect(source, &TDataSource::layoutChanged, this, &TZentixDBgridModel::Reload);
        FLinks << connect(source, &TDataSource::activeChanged, this, &TZentixDBgridModel::Reload);
        FLinks << connect(source, &TDataSource::dataChanged, this, &TZentixDBgridModel::DataSetChanged);
        FLinks << connect(source, &TDataSource::recordChanged, this, &TZentixDBgridModel::RecordChanged);
        FLinks << connect(source, &QObject::destroyed, this, &TZentixDBgridModel::Reload, Qt::QueuedConnection);
    }
    Reload();
}

void TZentixDBgridModel::SetColumns(std::vector<TZGridColumn> columns)
{
    FColumns = std::move(columns);
    Reload();
}

void TZentixDBgridModel::SetRowColors(const QColor& even, const QColor& odd)
{
    FColorA = even;
    FColorB = odd;
    if (FRowCount > 0 && !FFields.empty())
        emit dataChanged(index(0, 0), index(FRowCount - 1, int(FFields.size()) - 1), {Qt::BackgroundRole});
}

void TZentixDBgridModel::Reload()
{
    beginResetModel();
    FFields.clear();
    FWidths.clear();
    FTitles.clear();
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    // A closing dataset still holds the fields it built from the result; they go right after
    // this notice, so only persistent ones may be kept.
    auto usable = [active](TField* field) { return field && (active || field->IsPersistent()) ? field : nullptr; };
    if (!FColumns.empty()) {
        for (const TZGridColumn& column : FColumns) {
            TField* field = ds ? usable(ds->FindField(column.FieldName)) : nullptr;
            FFields.push_back(field);
            FWidths.push_back(column.Width);
            FTitles.push_back(!column.Title.isEmpty() ? column.Title : field ? field->DisplayLabel() : column.FieldName);
        }
    } else if (ds) {
        for (TField* field : ds->Fields()) {
            if (!field->Visible || !usable(field))
                continue;
            FFields.push_back(field);
            FWidths.push_back(-1);
            FTitles.push_back(field->DisplayLabel());
        }
    }
    FRowCount = DataSetRows();
    FCurrentRow = active && ds->RecNo() > 0 ? ds->RecNo() - 1 : -1;
    endResetModel();
}

int TZentixDBgridModel::DataSetRows() const
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return 0;
    // A row being appended is shown below the posted ones.
    return ds->RecordCount() + (ds->State() == TDataSetState::dsInsert ? 1 : 0);
}

bool TZentixDBgridModel::IsPendingRow(int row) const
{
    TDataSet* ds = DataSet();
    if (!ds)
        return false;
    if (ds->State() == TDataSetState::dsInsert)
        return row == ds->RecordCount();
    return ds->State() == TDataSetState::dsEdit && row == ds->RecNo() - 1;
}

void TZentixDBgridModel::DataSetChanged()
{
    const int rows = DataSetRows();
    if (rows != FRowCount) {
        // Rows came or went (append, delete, empty): no per-row state to keep, so start again.
        Reload();
        return;
    }
    if (rows > 0 && !FFields.empty())
        emit dataChanged(index(0, 0), index(rows - 1, int(FFields.size()) - 1));
}

void TZentixDBgridModel::RecordChanged()
{
    TDataSet* ds = DataSet();
    if (!ds || FFields.empty())
        return;
    const int row = ds->State() == TDataSetState::dsInsert ? ds->RecordCount() : ds->RecNo() - 1;
    if (row >= 0 && row < FRowCount)
        emit dataChanged(index(row, 0), index(row, int(FFields.size()) - 1));
}

void TZentixDBgridModel::SetCurrentRow(int row)
{
    if (row == FCurrentRow)
        return;
    const int old = FCurrentRow;
    FCurrentRow = row;
    if (old >= 0 && old < FRowCount)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < FRowCount)
        emit headerDataChanged(Qt::Vertical, row, row);
}

TField* TZentixDBgridModel::FieldAt(int column) const
{
    return column >= 0 && column < int(FFields.size()) ? FFields[column] : nullptr;
}

int TZentixDBgridModel::DefinedWidth(int column) const
{
    return column >= 0 && column < int(FWidths.size()) ? FWidths[column] : -1;
}

int TZentixDBgridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

int TZentixDBgridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FFields.size());
}

QString TZentixDBgridModel::CellText(int row, TField* field) const
{
    ++FConversions;
    // The row under edit shows what was typed, not yet posted; the others read the packet.
    if (IsPendingRow(row))
        return field->DisplayText();
    return field->AsStringAt(std::size_t(row));
}

QVariant TZentixDBgridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRowCount)
        return {};
    TField* field = FieldAt(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Qt paints from here: a cell that cannot be read shows a mark instead of unwinding.
        try {
            return field ? CellText(index.row(), field) : QString();
        } catch (...) {
            return QStringLiteral("#¿?");
        }
    case Qt::TextAlignmentRole: {
        const bool number = field && (IsIntegerType(field->DataType()) || field->DataType() == TFieldType::ftFloat);
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::BackgroundRole:
        return index.row() % 2 == 0 ? FColorA : FColorB;
    default:
        return {};
    }
}

QVariant TZentixDBgridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= int(FTitles.size()))
            return {};
        if (role == Qt::DisplayRole)
            return FTitles[section];
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::DisplayRole)
        return section == FCurrentRow ? QStringLiteral("\u25B6") : QString();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags TZentixDBgridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TField* field = FieldAt(index.column());
    if (FEditing && field && !field->ReadOnly)
        result |= Qt::ItemIsEditable;
    return result;
}

bool TZentixDBgridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TDataSet* ds = DataSet();
    TField* field = FieldAt(index.column());
    if (!ds || !ds->Active() || !field)
        return false;
    const QString text = value.toString();
    if (!IsPendingRow(index.row()) && field->AsStringAt(std::size_t(index.row())) == text)
        return true; // leaving the editor unchanged is no edit
    const bool done = Dispatch(parent(), [&] {
        if (!IsPendingRow(index.row()) && ds->RecNo() != index.row() + 1)
            ds->SetRecNo(index.row() + 1);
        ds->Edit();
        field->SetAsString(text);
        ds->Post();
    });
    if (!done) {
        // The message was shown; the row goes back to what it held.
        Dispatch(parent(), [ds] {
            if (ds->Active())
                ds->Cancel();
        });
    }
    return done;
}

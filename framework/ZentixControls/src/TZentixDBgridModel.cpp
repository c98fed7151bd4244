#include "ZentixControls/TZentixDBgridModel.h"
#include <vcl/Application.h>
#include <vcl/Dispatch.h>
#include <vcl/SysUtils.h>
#include <QCollator>
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Orders the rows by keys read once per row, so each comparison touches two plain values.
// Empty cells come first going up; ties keep the order the rows had.
template <typename Key>
void SortByKeys(std::vector<uint32_t>& rows, const std::vector<Key>& keys, const std::vector<uint8_t>& nulls,
                Qt::SortOrder order)
{
    auto ascending = [&](uint32_t a, uint32_t b) {
        if (nulls[a] != nulls[b])
            return nulls[a] != 0;
        return nulls[a] == 0 && keys[a] < keys[b];
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), ascending);
    else
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return ascending(b, a); });
}

} // namespace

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
        // An open or a close is told as activeChanged and then layoutChanged; one reset is enough.
        FLinks << connect(source, &TDataSource::layoutChanged, this, &TZentixDBgridModel::Reload);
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
    // Other rows or other fields: a sort made before no longer describes them.
    FOrder.clear();
    FPlace.clear();
    FSortColumn = -1;
    FSortOrder = Qt::AscendingOrder;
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
    const int row = ViewRow(ds->State() == TDataSetState::dsInsert ? ds->RecordCount() : ds->RecNo() - 1);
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

int TZentixDBgridModel::DataSetRow(int viewRow) const
{
    // A row being appended lies past the sorted ones and keeps its place.
    if (FOrder.empty() || viewRow < 0 || std::size_t(viewRow) >= FOrder.size())
        return viewRow;
    return int(FOrder[std::size_t(viewRow)]);
}

int TZentixDBgridModel::ViewRow(int dataSetRow) const
{
    if (FPlace.empty() || dataSetRow < 0 || std::size_t(dataSetRow) >= FPlace.size())
        return dataSetRow;
    return int(FPlace[std::size_t(dataSetRow)]);
}

std::vector<uint32_t> TZentixDBgridModel::SortedRows(TField* field, Qt::SortOrder order) const
{
    const std::size_t rows = std::size_t(DataSet()->RecordCount());
    std::vector<uint32_t> sorted(rows);
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::vector<uint8_t> nulls(rows);
    for (std::size_t r = 0; r < rows; ++r)
        nulls[r] = field->IsNullAt(r) ? 1 : 0;
    const TFieldType type = field->DataType();
    if (IsIntegerType(type) || type == TFieldType::ftBoolean) {
        std::vector<int64_t> keys(rows);
        for (std::size_t r = 0; r < rows; ++r)
            keys[r] = nulls[r] ? 0 : field->IntAt(r);
        SortByKeys(sorted, keys, nulls, order);
    } else if (type == TFieldType::ftFloat || IsDateTimeType(type)) {
        std::vector<double> keys(rows);
        for (std::size_t r = 0; r < rows; ++r)
            keys[r] = nulls[r] ? 0 : field->FloatAt(r);
        SortByKeys(sorted, keys, nulls, order);
    } else {
        // Each distinct text is collated once; the rows then sort by its rank.
        std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> entries;
        std::vector<uint32_t> entryOfRow(rows);
        std::string scratch;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::string_view text = field->Utf8At(r, scratch);
            auto it = entries.find(text);
            if (it == entries.end())
                it = entries.emplace(std::string(text), uint32_t(entries.size())).first;
            entryOfRow[r] = it->second;
        }
        QCollator collator(SpanishLocale());
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        std::vector<QCollatorSortKey> sortKeys;
        std::vector<uint32_t> byText(entries.size());
        sortKeys.reserve(entries.size());
        std::vector<const std::string*> texts(entries.size());
        for (const auto& [text, entry] : entries)
            texts[entry] = &text;
        for (const std::string* text : texts)
            sortKeys.push_back(collator.sortKey(QString::fromUtf8(text->data(), qsizetype(text->size()))));
        std::iota(byText.begin(), byText.end(), 0u);
        std::stable_sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
        // Texts the collation holds equal ("ana", "Ana") share a rank.
        std::vector<uint32_t> rank(entries.size());
        for (std::size_t i = 0; i < byText.size(); ++i)
            rank[byText[i]] = i > 0 && sortKeys[byText[i]].compare(sortKeys[byText[i - 1]]) == 0 ? rank[byText[i - 1]] : uint32_t(i);
        std::vector<uint32_t> keys(rows);
        for (std::size_t r = 0; r < rows; ++r)
            keys[r] = rank[entryOfRow[r]];
        SortByKeys(sorted, keys, nulls, order);
    }
    return sorted;
}

void TZentixDBgridModel::sort(int column, Qt::SortOrder order)
{
    TDataSet* ds = DataSet();
    TField* field = FieldAt(column);
    const bool toDataSetOrder = !field || !ds || !ds->Active() || ds->State() == TDataSetState::dsInsert;
    if (toDataSetOrder && FOrder.empty())
        return;
    if (!toDataSetOrder && column == FSortColumn && order == FSortOrder)
        return;
    // Reading a cell may fail (a value the type cannot hold); the rows then keep their order.
    std::vector<uint32_t> sorted;
    if (!toDataSetOrder && !Dispatch(parent(), [&] { sorted = SortedRows(field, order); }))
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The cells held by the view (the current one above all) stay on their dataset rows.
    const QModelIndexList held = persistentIndexList();
    std::vector<int> heldRows;
    heldRows.reserve(std::size_t(held.size()));
    for (const QModelIndex& index : held)
        heldRows.push_back(DataSetRow(index.row()));
    const int currentDataSetRow = DataSetRow(FCurrentRow);

    FOrder = std::move(sorted);
    FPlace.assign(FOrder.size(), 0);
    for (std::size_t view = 0; view < FOrder.size(); ++view)
        FPlace[FOrder[view]] = uint32_t(view);
    FSortColumn = FOrder.empty() ? -1 : column;
    FSortOrder = order;
    if (FOrder.empty())
        FPlace.clear();

    QModelIndexList moved;
    moved.reserve(held.size());
    for (qsizetype i = 0; i < held.size(); ++i)
        moved << index(ViewRow(heldRows[std::size_t(i)]), held[i].column());
    changePersistentIndexList(held, moved);
    FCurrentRow = ViewRow(currentDataSetRow);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
    const TFieldType type = field->DataType();
    if (!field->DisplayFormat.isEmpty() && (type == TFieldType::ftFloat || IsIntegerType(type))) {
        if (field->IsNullAt(std::size_t(row)))
            return QString();
        const double value = type == TFieldType::ftFloat ? field->FloatAt(std::size_t(row)) : double(field->IntAt(std::size_t(row)));
        return FormatFloat(field->DisplayFormat, value, SpanishLocale());
    }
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
            return field ? CellText(DataSetRow(index.row()), field) : QString();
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
        // A first click on a title sorts going up, whatever column was sorted before.
        if (role == Qt::InitialSortOrderRole)
            return int(Qt::AscendingOrder);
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
    const int row = DataSetRow(index.row());
    if (!IsPendingRow(row) && field->AsStringAt(std::size_t(row)) == text)
        return true; // leaving the editor unchanged is no edit
    const bool done = Dispatch(parent(), [&] {
        if (!IsPendingRow(row) && ds->RecNo() != row + 1)
            ds->SetRecNo(row + 1);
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

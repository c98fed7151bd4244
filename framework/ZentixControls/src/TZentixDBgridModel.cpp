#include "ZentixControls/TZentixDBgridModel.h"
#include <vcl/Application.h>
#include <vcl/Dispatch.h>
#include <vcl/SysUtils.h>
#include <QCollator>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Being transparent, together with std::equal_to<>, this hash lets the map in SortedRows be
// searched with a string_view, so a std::string is built only for a text not met before.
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
    // Two empty cells compare false both ways and so tie. The key of an empty cell is a
    // placeholder and is not compared with another.
    auto ascending = [&](uint32_t a, uint32_t b) {
        if (nulls[a] != nulls[b])
            return nulls[a] != 0;
        return nulls[a] == 0 && keys[a] < keys[b];
    };
    // Going down swaps the arguments instead of reversing the result, so ties keep their order
    // here too and empty cells go last. With keys 5, 3, 5 in rows 0, 1, 2, going up gives 1, 0, 2
    // and going down gives 0, 2, 1.
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), ascending);
    else
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return ascending(b, a); });
}

// Boolean fields are stored as integers but show words.
bool IsNumber(TFieldType type)
{
    return type == TFieldType::ftFloat || (IsIntegerType(type) && type != TFieldType::ftBoolean);
}

// Powers of ten a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactPowers = 22;
// Beyond this many places a value's fraction times 10^places no longer has room for the test
// below; a format with more is taken to show all of them.
constexpr int kMostTestedPlaces = 15;

// How many decimals a number field writes of a value: always the same (integers, "#,##0.00"), as
// many as rounding to the format's places leaves once the optional zeros go ("0.##########"), or
// as many as the shortest text that reads back needs (a float without a display format).
class TDecimalsShown {
public:
    explicit TDecimalsShown(const TField& field)
    {
        const QString& format = field.DisplayFormat;
        const bool fraction = field.DataType() == TFieldType::ftFloat;
        if (format.isEmpty()) {
            FWay = fraction ? TWay::Shortest : TWay::Fixed;
            FMost = fraction ? kExactPowers : 0;
            return;
        }
        const qsizetype point = format.indexOf(QLatin1Char('.'));
        const QStringView places = point < 0 ? QStringView() : QStringView(format).mid(point + 1);
        FLeast = int(places.count(QLatin1Char('0')));
        FMost = FLeast + int(places.count(QLatin1Char('#')));
        // An integer has no digits for the optional places.
        if (!fraction)
            FMost = FLeast;
        else if (FMost > kMostTestedPlaces)
            FLeast = FMost;
        FWay = FLeast == FMost ? TWay::Fixed : TWay::Rounded;
    }

    int Least() const { return FLeast; }
    bool Varies() const { return FWay != TWay::Fixed; }

    // The larger of `decimals` and those `magnitude` shows. A value showing no more than the most
    // found so far costs one test; fixed decimals cost none.
    int AtLeast(double magnitude, int decimals) const
    {
        while (decimals < FMost && !AtMost(magnitude, decimals))
            ++decimals;
        // A shortest text with more decimals than the exact powers reach, a tiny value's, is
        // rare enough to be written out.
        if (FWay == TWay::Shortest && decimals >= FMost && !AtMost(magnitude, FMost)) {
            const QString text = QString::number(magnitude, 'f', QLocale::FloatingPointShortest);
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            decimals = std::max(decimals, point < 0 ? 0 : int(text.size() - point - 1));
        }
        return decimals;
    }

private:
    enum class TWay { Fixed, Rounded, Shortest };

    bool AtMost(double magnitude, int decimals) const
    {
        const double scale = kPowersOfTen[decimals];
        if (FWay == TWay::Shortest) {
            // A number with `decimals` decimals that reads back as the value. From 10^16 on, the
            // seventeen digits that always suffice all lie before the cut.
            const double scaled = magnitude * scale;
            return scaled >= 1e16 || std::rint(scaled) / scale == magnitude;
        }
        // Rounding to FMost places writes zeros after `decimals` when the value lies within half a
        // unit of FMost's place of a number with `decimals` decimals. Taking the integer part away
        // is exact and so is the difference, only the product errs, by less than `slack`: a value
        // closer than that to the limit counts as showing more, which only widens the column.
        const double scaled = (magnitude - std::trunc(magnitude)) * scale;
        const double off = std::fabs(scaled - std::rint(scaled));
        const double slack = 4 * std::numeric_limits<double>::epsilon() * scale;
        return off < 0.5 / kPowersOfTen[FMost - decimals] - slack;
    }

    TWay FWay = TWay::Fixed;
    int FLeast = 0;
    int FMost = 0;
};

// Calls `scan` with a reader of the column's values as doubles, chosen by how it stores them;
// not for values stored as text, which only a conversion per cell would read.
template <typename Scan>
void ScanValues(const TColumnData& column, Scan scan)
{
    if (IsIntegerType(column.DataType))
        scan([&column](std::size_t row) { return double(column.IntAt(row)); });
    else if (column.DataType == TFieldType::ftFloat || IsDateTimeType(column.DataType))
        scan([&column](std::size_t row) { return column.FloatAt(row); });
}

// What one pass over a number column finds. Values that are not finite are left out: they show
// as a short word.
struct TNumberSpan {
    double Min = std::numeric_limits<double>::infinity();
    double Max = -std::numeric_limits<double>::infinity();
    int Decimals = 0;
    bool Empty() const { return !(Min <= Max); }
};

template <typename Read>
TNumberSpan SpanOf(const TColumnData& column, Read read, const TDecimalsShown& shown)
{
    TNumberSpan span;
    span.Decimals = shown.Least();
    const std::size_t rows = column.RowCount();
    auto extremes = [&](double value) {
        span.Min = std::min(span.Min, value);
        span.Max = std::max(span.Max, value);
    };
    // Fixed decimals: the extremes alone, the loop kept free of the test.
    if (!shown.Varies()) {
        for (std::size_t row = 0; row < rows; ++row)
            if (!column.IsNull(row))
                if (const double value = read(row); std::isfinite(value))
                    extremes(value);
        return span;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        if (column.IsNull(row))
            continue;
        const double value = read(row);
        if (!std::isfinite(value))
            continue;
        extremes(value);
        span.Decimals = shown.AtLeast(std::fabs(value), span.Decimals);
    }
    return span;
}

// The sign when any value is negative, the integer digits of the larger magnitude and the most
// decimals shown, written as the cells are (CellText).
QString WidestNumberText(const TField& field, const TNumberSpan& span)
{
    if (span.Empty())
        return QString();
    const double magnitude = std::max(std::fabs(span.Min), std::fabs(span.Max));
    const bool negative = span.Min < 0;
    const QString& format = field.DisplayFormat;
    if (!format.isEmpty()) {
        // The field's format with its decimals fixed at the most a value shows; rounding the
        // magnitude by it gives the digits a carry may add ("999,996" as "1.000,00").
        const qsizetype point = format.indexOf(QLatin1Char('.'));
        QString fixed = point < 0 ? format : format.left(point);
        if (span.Decimals > 0)
            fixed += QLatin1Char('.') + QString(span.Decimals, QLatin1Char('0'));
        const QLocale locale = SpanishLocale();
        const QString text = FormatFloat(fixed, magnitude, locale);
        return negative ? locale.negativeSign() + text : text;
    }
    // Without a format the field writes plain digits with the settings' decimal separator.
    QString text = QString::number(magnitude, 'f', span.Decimals);
    text.replace(QLatin1Char('.'), FormatSettings.DecimalSeparator);
    return negative ? QLatin1Char('-') + text : text;
}

// Whether a date column has a value and whether one shows a time of day: as DateTimeToStr
// decides, a time that rounds to a whole second or more.
struct TDateSpan {
    bool Any = false;
    bool TimeOfDay = false;
};

template <typename Read>
TDateSpan DateSpanOf(const TColumnData& column, Read read)
{
    TDateSpan span;
    const std::size_t rows = column.RowCount();
    for (std::size_t row = 0; row < rows; ++row) {
        if (column.IsNull(row))
            continue;
        span.Any = true;
        const double value = read(row);
        if (std::fabs(value - std::trunc(value)) * 86400000.0 >= 999.5) {
            span.TimeOfDay = true;
            break;
        }
    }
    return span;
}

// Any date as the cells write it: a two-digit day and month, and the time when one shows. The
// grid measures every digit at its widest, so which date it is does not matter.
QString WidestDateText(const TDateSpan& span)
{
    if (!span.Any)
        return QString();
    const TDateTime day = EncodeDate(2000, 12, 28);
    return DateTimeToStr(span.TimeOfDay ? day + EncodeTime(23, 59, 59, 0) : day);
}

const QColor kNegativeInk{192, 0, 0};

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
    // With no rows or no columns the corner indexes would be invalid, so nothing is announced.
    if (FRowCount > 0 && !FFields.empty())
        emit dataChanged(index(0, 0), index(FRowCount - 1, int(FFields.size()) - 1), {Qt::BackgroundRole});
}

// FFields, FWidths and FTitles are filled together, one entry per column, so one column number
// serves all three. The view's indexes, persistent ones included, do not survive the reset.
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
            // A defined column whose field is missing or unusable still takes its place with a
            // null field: its title shows over blank cells, and column numbers keep matching
            // FColumns.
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
            // -1 tells the view that no width was defined.
            FWidths.push_back(-1);
            FTitles.push_back(field->DisplayLabel());
        }
    }
    // This count is what the view has been told; DataSetChanged compares the dataset with it to
    // see whether rows came or went.
    FRowCount = DataSetRows();
    // Other rows or other fields: a sort made before no longer describes them.
    FOrder.clear();
    FPlace.clear();
    FSortColumn = -1;
    FSortOrder = Qt::AscendingOrder;
    // RecNo counts from one: record 1 is row 0, and no record gives -1. FCurrentRow is a view row,
    // but with the order just cleared both numberings agree.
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

// Expects a dataset row, not a view row. With 10 posted records, the row being appended is row 10;
// a row under edit is found from RecNo.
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
    // Posting an appended row can come this way: 10 records and a pending one make 11, and so do
    // 11 posted ones. The sort is then kept and the new row stays at the bottom.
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

// Takes a view row, or -1 for no mark. The row headers that lose and gain the mark are repainted,
// not the whole column.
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

// The inverse of DataSetRow. If FOrder is {2, 0, 1}, FPlace is {1, 2, 0}: view row 0 shows dataset
// row 2, and dataset row 2 is found at view row 0. Numbers out of range pass unchanged, so -1
// stays -1.
int TZentixDBgridModel::ViewRow(int dataSetRow) const
{
    if (FPlace.empty() || dataSetRow < 0 || std::size_t(dataSetRow) >= FPlace.size())
        return dataSetRow;
    return int(FPlace[std::size_t(dataSetRow)]);
}

// Returns dataset rows in sorted order. The caller must have checked that the dataset is open and
// the field not null, and must be ready for a read that throws; sort does both.
std::vector<uint32_t> TZentixDBgridModel::SortedRows(TField* field, Qt::SortOrder order) const
{
    const std::size_t rows = std::size_t(DataSet()->RecordCount());
    std::vector<uint32_t> sorted(rows);
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::vector<uint8_t> nulls(rows);
    for (std::size_t r = 0; r < rows; ++r)
        nulls[r] = field->IsNullAt(r) ? 1 : 0;
    const TFieldType type = field->DataType();
    // Integers get their own 64-bit keys because a double cannot tell apart all those beyond 2^53.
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
            // New texts are numbered 0, 1, 2 and so on as they first appear, so the number can
            // index the vectors below.
            auto it = entries.find(text);
            if (it == entries.end())
                it = entries.emplace(std::string(text), uint32_t(entries.size())).first;
            entryOfRow[r] = it->second;
        }
        QCollator collator(SpanishLocale());
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare by their value, so "Lote 2" comes before "Lote 10".
        collator.setNumericMode(true);
        std::vector<QCollatorSortKey> sortKeys;
        std::vector<uint32_t> byText(entries.size());
        sortKeys.reserve(entries.size());
        std::vector<const std::string*> texts(entries.size());
        // Pointers to the map's keys stay valid because nothing is inserted from here on. The list
        // turns the map around, so sortKeys ends up indexed by entry number.
        for (const auto& [text, entry] : entries)
            texts[entry] = &text;
        for (const std::string* text : texts)
            sortKeys.push_back(collator.sortKey(QString::fromUtf8(text->data(), qsizetype(text->size()))));
        std::iota(byText.begin(), byText.end(), 0u);
        std::stable_sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
        // Texts the collation holds equal ("ana", "Ana") share a rank.
        std::vector<uint32_t> rank(entries.size());
        // In the order "ana", "Ana", "Luis" the ranks are 0, 0 and 2. The gap does no harm, since
        // ranks are only compared. Sharing a rank lets the stable sort keep such rows in their
        // earlier order.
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
    // A column without a field, such as -1, asks for the dataset's order. So does any sort while a
    // row is being appended, which also drops the order in force.
    const bool toDataSetOrder = !field || !ds || !ds->Active() || ds->State() == TDataSetState::dsInsert;
    if (toDataSetOrder && FOrder.empty())
        return;
    if (!toDataSetOrder && column == FSortColumn && order == FSortOrder)
        return;
    // Reading a cell may fail (a value the type cannot hold); the rows then keep their order.
    std::vector<uint32_t> sorted;
    // The sort is worked out before any change is announced, so a failure can return here with the
    // model and the view still in agreement.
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
    // An empty order, from a return to the dataset's order or from a dataset without rows, counts
    // as no sort.
    FSortColumn = FOrder.empty() ? -1 : column;
    FSortOrder = order;
    if (FOrder.empty())
        FPlace.clear();

    // Built in the same sequence as held, because changePersistentIndexList pairs the two lists by
    // position.
    QModelIndexList moved;
    moved.reserve(held.size());
    for (qsizetype i = 0; i < held.size(); ++i)
        moved << index(ViewRow(heldRows[std::size_t(i)]), held[i].column());
    changePersistentIndexList(held, moved);
    FCurrentRow = ViewRow(currentDataSetRow);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Null means either a column out of range or a defined column without a usable field; callers must
// check for it.
TField* TZentixDBgridModel::FieldAt(int column) const
{
    return column >= 0 && column < int(FFields.size()) ? FFields[column] : nullptr;
}

int TZentixDBgridModel::DefinedWidth(int column) const
{
    return column >= 0 && column < int(FWidths.size()) ? FWidths[column] : -1;
}

std::optional<QString> TZentixDBgridModel::WidestText(int column) const
{
    const TField* field = FieldAt(column);
    const TFieldType type = field ? field->DataType() : TFieldType::ftUnknown;
    const bool number = IsNumber(type);
    if (!number && !IsDateTimeType(type))
        return std::nullopt;
    // A closing dataset's fields still point at the rows it lets go.
    const TDataSet* ds = DataSet();
    const TColumnData* values = field->Column();
    if (!values || !ds || !ds->Active())
        return QString();
    std::optional<QString> widest;
    ScanValues(*values, [&](auto read) {
        widest = number ? WidestNumberText(*field, SpanOf(*values, read, TDecimalsShown(*field)))
                        : WidestDateText(DateSpanOf(*values, read));
    });
    return widest;
}

// A table has no child rows, so any valid parent has none.
int TZentixDBgridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

int TZentixDBgridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FFields.size());
}

// Expects a dataset row and a field that is not null. DisplayFormat applies to posted numbers
// here; the row under edit leaves its text to the field.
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

double TZentixDBgridModel::ValueAt(int row, TField* field) const
{
    return IsPendingRow(row) ? field->AsFloat() : field->FloatAt(std::size_t(row));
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
    case Qt::ForegroundRole:
        // Negative amounts in red ink. The value decides, not its rounding: a negative that shows
        // as 0,00 is still below zero.
        try {
            return field && IsNumber(field->DataType()) && ValueAt(DataSetRow(index.row()), field) < 0 ? QVariant(kNegativeInk)
                                                                                                         : QVariant();
        } catch (...) {
            return {};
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
    // The row header carries a mark on the current row and no text on the others.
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
    // setData tests this same flag, so a read-only field or a grid not in editing refuses values
    // set from code too.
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
    // Translated once, before the dataset moves: moving or posting may reset the model and its
    // order, but this number does not depend on them.
    const int row = DataSetRow(index.row());
    if (!IsPendingRow(row) && field->AsStringAt(std::size_t(row)) == text)
        return true; // leaving the editor unchanged is no edit
    const bool done = Dispatch(parent(), [&] {
        // Edit works on the dataset's current record, so the move comes first. It is skipped when
        // already there, and for a row being appended, which has no posted record to move to.
        if (!IsPendingRow(row) && ds->RecNo() != row + 1)
            ds->SetRecNo(row + 1);
        ds->Edit();
        field->SetAsString(text);
        // Each accepted cell is posted at once, so a row's changes do not wait for the user to
        // leave it.
        ds->Post();
    });
    // Cancelling takes the dataset out of the edit that failed. It has its own Dispatch, and the
    // result returned is still that of the first one.
    if (!done) {
        // The message was shown; the row goes back to what it held.
        Dispatch(parent(), [ds] {
            if (ds->Active())
                ds->Cancel();
        });
    }
    return done;
}

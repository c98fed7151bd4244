#include "vcl/DBClient.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

TClientDataSet::TClientDataSet(QObject* owner, const QString& name) : TDataSet(owner, name) {}

void TClientDataSet::CreateDataSet()
{
    Close();
    auto packet = std::make_shared<TDataPacket>();
    auto addColumn = [&](const QString& name, TFieldType type, int size) {
        packet->Columns.emplace_back(name, type, size);
    };
    if (FieldCount() > 0) {
        for (TField* field : Fields())
            addColumn(field->FieldName(), field->DataType(), field->Size());
    } else if (FieldDefs.Count() > 0) {
        for (const TFieldDef& def : FieldDefs)
            addColumn(def.Name, def.DataType, def.Size);
        FUseDefsOnce = true;
    } else {
        const QString name = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
        throw EDatabaseError(name + QStringLiteral("No hay campos ni definiciones de campos para crear el conjunto de datos"));
    }
    FData = std::move(packet);
    Open();
}

void TClientDataSet::SetData(TDataPacketPtr data)
{
    Close();
    FData = std::move(data);
    if (FData)
        Open();
}

TDataPacketPtr TClientDataSet::InternalOpen()
{
    if (!FData) {
        const QString name = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
        throw EDatabaseError(name + QStringLiteral("Falta el proveedor de datos o el paquete de datos"));
    }
    // The dataset holds the packet from here on; a close releases it.
    return std::move(FData);
}

namespace {

// How one column of the local packet is fed.
struct TFeed {
    // Setters: storage the fast path does not convert; every row goes through the field's setters.
    enum class TWay : uint8_t { Null, Constant, Int, Float, Text, Setters };
    TColumnData* Column = nullptr;
    TField* Field = nullptr;        // nullptr for a column no field reads
    const TField* Source = nullptr; // nullptr when the source has not the field
    TWay Way = TWay::Null;
    TColumnData* Whole = nullptr;   // the source column taken whole at the end, when it may be
    // The value of the current row, read and checked before anything of the row is appended.
    bool Null = true;
    int64_t I = 0;
    double F = 0;
    std::string_view S;
    std::string Scratch, Mended;
    int CutTo = 0; // the size the current row's text was cut to, as a cut to tell; 0: none
};

bool HasNonAscii(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

// Reads the source value of a row into the feed; false when a rule of the field refuses it.
bool Read(TFeed& f, std::size_t row)
{
    f.Null = true;
    f.CutTo = 0;
    switch (f.Way) {
    case TFeed::TWay::Null: return true;
    case TFeed::TWay::Setters: return false;
    case TFeed::TWay::Constant: f.Null = f.S.empty(); break;
    case TFeed::TWay::Int:
        if (f.Source->IsNullAt(row))
            break;
        f.Null = false;
        f.I = f.Source->IntAt(row);
        if (f.Field->DataType() == TFieldType::ftBoolean)
            f.I = f.I != 0;
        else if (!f.Field->InRange(f.I))
            return false;
        break;
    case TFeed::TWay::Float:
        if (f.Source->IsNullAt(row))
            break;
        f.Null = false;
        f.F = f.Source->FloatAt(row);
        if (!std::isfinite(f.F))
            return false;
        break;
    case TFeed::TWay::Text: {
        if (f.Source->IsNullAt(row))
            break;
        std::string_view text = f.Source->Utf8At(row, f.Scratch);
        // Text beyond ASCII takes the round trip a setter's QString takes, which also mends an
        // invalid byte the same way.
        if (HasNonAscii(text)) {
            const QByteArray mended = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
            f.Mended.assign(mended.constData(), std::size_t(mended.size()));
            text = f.Mended;
        }
        // A stored text longer than its own field's size was cut as it was read; with no size
        // there, the cut is this field's.
        const std::size_t kept = f.Field->CutLength(text);
        if (f.Source->Size() > 0 ? f.Source->IsCutAt(row) : kept < text.size())
            f.CutTo = f.Source->Size() > 0 ? f.Source->Size() : f.Field->Size();
        f.S = text.substr(0, kept);
        f.Null = f.S.empty(); // the empty text is a null
        break;
    }
    }
    return !(f.Null && f.Field && f.Field->Required);
}

// Whether a text is UTF-8 a round trip through QString gives back byte for byte.
bool IsStrictUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code, least;
        if ((c & 0xE0) == 0xC0) { length = 2; code = c & 0x1F; least = 0x80; }
        else if ((c & 0xF0) == 0xE0) { length = 3; code = c & 0x0F; least = 0x800; }
        else if ((c & 0xF8) == 0xF0) { length = 4; code = c & 0x07; least = 0x10000; }
        else return false;
        if (i + length > n)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Whether the rules keep every value of the source column as it is, so the column may be taken
// whole: no refusal, no cut, no mended byte, no empty text turned null, no boolean narrowed.
bool KeptAsItIs(const TFeed& f, const TColumnData& column)
{
    // The same storage (whole numbers, reals and dates, or text) on both sides.
    auto storage = [](TFieldType type) { return IsIntegerType(type) ? 0 : IsStringType(type) ? 2 : 1; };
    if (f.Field->DataType() == TFieldType::ftBoolean || column.DataType == TFieldType::ftBoolean ||
        storage(column.DataType) != storage(f.Column->DataType))
        return false;
    // Each distinct text is looked at once: 0 not yet, 1 kept, 2 not.
    std::vector<std::uint8_t> entries(f.Way == TFeed::TWay::Text ? column.TextEntries() : 0, 0);
    for (std::size_t row = 0; row < column.RowCount(); ++row) {
        if (column.IsNull(row)) {
            if (f.Field->Required)
                return false;
            continue;
        }
        if (f.Way == TFeed::TWay::Text) {
            std::uint8_t& seen = entries[column.TextEntryAt(row)];
            if (seen == 0) {
                const std::string_view text = column.StringAt(row);
                seen = text.empty() || f.Field->CutLength(text) != text.size() || f.Source->CutLength(text) != text.size()
                        || !IsStrictUtf8(text) ? 2 : 1;
            }
            if (seen == 2)
                return false;
            continue;
        }
        switch (f.Way) {
        case TFeed::TWay::Int:
            if (!f.Field->InRange(column.IntAt(row)))
                return false;
            break;
        case TFeed::TWay::Float:
            if (!std::isfinite(column.FloatAt(row)))
                return false;
            break;
        default: return false;
        }
    }
    return true;
}

void Write(TFeed& f)
{
    if (f.Null)
        f.Column->AppendNull();
    else if (f.Way == TFeed::TWay::Int)
        f.Column->AppendInt(f.I);
    else if (f.Way == TFeed::TWay::Float)
        f.Column->AppendFloat(f.F);
    else
        f.Column->AppendString(f.S);
}

} // namespace

std::size_t TClientDataSet::AppendRows(const TDataSet& source)
{
    return AppendRows(source, TAppendRowsOptions());
}

std::size_t TClientDataSet::AppendRows(const TDataSet& source, const TAppendRowsOptions& options)
{
    CheckBrowseMode();
    const std::size_t total = std::size_t(source.RecordCount());
    TDataPacket& packet = MutablePacket();
    const QByteArray missing = options.MissingText.toUtf8();
    std::vector<TFeed> feeds(packet.Columns.size());
    for (std::size_t c = 0; c < feeds.size(); ++c) {
        TFeed& f = feeds[c];
        f.Column = &packet.Columns[c];
        f.Column->Reserve(f.Column->RowCount() + total);
        f.Field = FindField(f.Column->Name);
        if (!f.Field)
            continue;
        f.Source = source.FindField(f.Field->FieldName());
        if (!f.Source) {
            f.Way = TFeed::TWay::Constant;
            f.S = f.Field->DataType() == TFieldType::ftString ? std::string_view(missing.constData(), std::size_t(missing.size())) : std::string_view();
            f.S = f.S.substr(0, f.Field->CutLength(f.S));
        } else if (IsIntegerType(f.Field->DataType()) && IsIntegerType(f.Column->DataType)) {
            f.Way = TFeed::TWay::Int;
        } else if (!IsIntegerType(f.Field->DataType()) && !IsStringType(f.Field->DataType())
                   && !IsIntegerType(f.Column->DataType) && !IsStringType(f.Column->DataType)) {
            f.Way = TFeed::TWay::Float;
        } else if (f.Field->DataType() == TFieldType::ftString && IsStringType(f.Column->DataType)) {
            f.Way = TFeed::TWay::Text;
        } else {
            f.Way = TFeed::TWay::Setters;
        }
    }

    // Columns taken whole are filled at the end; they stay out of the rows until then.
    if (options.TakeWholeColumns && packet.RowCount() == 0) {
        if (TDataPacket* whole = const_cast<TDataSet&>(source).UnsharedPacket()) {
            for (TFeed& f : feeds) {
                if (!f.Source || (f.Way != TFeed::TWay::Int && f.Way != TFeed::TWay::Float && f.Way != TFeed::TWay::Text))
                    continue;
                const int index = whole->IndexOf(f.Source->FieldName());
                if (index >= 0 && whole->Columns[std::size_t(index)].RowCount() == total &&
                    KeptAsItIs(f, whole->Columns[std::size_t(index)]))
                    f.Whole = &whole->Columns[std::size_t(index)];
            }
        }
    }
    std::size_t appended = 0;
    // The row's cuts, once the row is in.
    auto noteCuts = [&](std::size_t row) {
        if (!options.Cuts)
            return;
        for (const TFeed& f : feeds)
            if (f.CutTo > 0)
                options.Cuts->Note(*f.Field, f.CutTo, [&] { return options.RowName ? options.RowName(row) : QString(); });
    };
    // Rows so far of the columns still to be taken, copied after all: the rows must agree before
    // a row goes through the setters, or the append ends early.
    auto copyTaken = [&] {
        for (TFeed& f : feeds) {
            if (!f.Whole)
                continue;
            f.Whole = nullptr;
            for (std::size_t row = 0; row < appended; ++row) {
                Read(f, row);
                Write(f);
            }
        }
    };
    try {
        for (std::size_t row = 0; row < total; ++row) {
            if (options.BeforeRow)
                options.BeforeRow(row);
            bool accepted = true;
            for (TFeed& f : feeds)
                if (!f.Whole)
                    accepted = Read(f, row) && accepted;
            if (accepted) {
                for (TFeed& f : feeds)
                    if (!f.Whole)
                        Write(f);
            } else {
                copyTaken();
                AppendThroughSetters(source, row, options.MissingText);
            }
            noteCuts(row);
            ++appended;
            if (options.AfterRow && !options.AfterRow(row))
                break;
        }
    } catch (...) {
        copyTaken();
        RowsAppended();
        throw;
    }
    for (TFeed& f : feeds)
        if (f.Whole)
            f.Column->TakeRows(*f.Whole, appended);
    RowsAppended();
    return appended;
}

void TTextCuts::Note(const TField& field, int size, const std::function<QString()>& rowName)
{
    const auto same = [&](const TFieldCuts& cuts) { return cuts.Name == field.FieldName(); };
    auto found = std::find_if(FFields.begin(), FFields.end(), same);
    if (found == FFields.end()) {
        FFields.push_back({field.FieldName(), field.DisplayLabel(), rowName(), size, 0});
        found = FFields.end() - 1;
    }
    ++found->Rows;
}

std::vector<QString> TTextCuts::Notices() const
{
    std::vector<QString> notices;
    for (const TFieldCuts& cuts : FFields) {
        const QString name = cuts.Label.isEmpty() || cuts.Label == cuts.Name ? cuts.Name
                                                                              : QStringLiteral("%1 (%2)").arg(cuts.Name, cuts.Label);
        const QString rows = cuts.Rows == 1 ? QStringLiteral("una fila") : QStringLiteral("%1 filas").arg(cuts.Rows);
        const QString where = cuts.FirstRow.isEmpty() ? QString()
                              : cuts.Rows == 1        ? QStringLiteral(" (es %1)").arg(cuts.FirstRow)
                                                      : QStringLiteral(" (la primera, %1)").arg(cuts.FirstRow);
        notices.push_back(QStringLiteral("Aviso: el texto guardado en %1 pasa de los %2 caracteres que admite el campo en %3%4; "
                                         "se copió cortado a %2 caracteres. Corrija el dato en la base de datos.")
                              .arg(name, QString::number(cuts.Size), rows, where));
    }
    return notices;
}

void TClientDataSet::AppendThroughSetters(const TDataSet& source, std::size_t row, const QString& missingText)
{
    Append();
    try {
        // In field order, as a row posted one field at a time: the first refusal is the error.
        for (TField* field : Fields()) {
            const TField* from = source.FindField(field->FieldName());
            if (!from) {
                if (field->DataType() == TFieldType::ftString)
                    field->SetAsString(missingText);
            } else if (from->IsNullAt(row) || (field->DataType() == TFieldType::ftString && from->AsStringAt(row).isEmpty())) {
                field->CheckRequired(true);
                field->Clear();
            } else {
                field->SetFromField(*from, row);
            }
        }
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

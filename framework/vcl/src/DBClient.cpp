#include "vcl/DBClient.h"
#include <algorithm>
#include <cmath>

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
    // The value of the current row, read and checked before anything of the row is appended.
    bool Null = true;
    int64_t I = 0;
    double F = 0;
    std::string_view S;
    std::string Scratch, Mended;
};

bool HasNonAscii(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

// Reads the source value of a row into the feed; false when a rule of the field refuses it.
bool Read(TFeed& f, std::size_t row)
{
    f.Null = true;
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
        f.S = text.substr(0, f.Field->CutLength(text));
        f.Null = f.S.empty(); // the empty text is a null
        break;
    }
    }
    return !(f.Null && f.Field && f.Field->Required);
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

    std::size_t appended = 0;
    try {
        for (std::size_t row = 0; row < total; ++row) {
            if (options.BeforeRow)
                options.BeforeRow(row);
            bool accepted = true;
            for (TFeed& f : feeds)
                accepted = Read(f, row) && accepted;
            if (accepted) {
                for (TFeed& f : feeds)
                    Write(f);
            } else {
                AppendThroughSetters(source, row, options.MissingText);
            }
            ++appended;
            if (options.AfterRow && !options.AfterRow(row))
                break;
        }
    } catch (...) {
        RowsAppended();
        throw;
    }
    RowsAppended();
    return appended;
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

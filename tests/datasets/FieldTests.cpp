// Field values read over packets whose columns differ from the fields in type, size and case.
#include "Packets.h"
#include "vcl/DBClient.h"
#include "vcl/SysUtils.h"
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// One column of one row, the field that reads it, and what must come out. A case with a persistent
// field checks reading across types, sizes or letter case; one without it checks the field made
// from the column.
struct ReadCase {
    const char* Name;
    TColumnData Column;
    std::optional<TFieldSpec> Persistent; // none: the field comes from the column
    QString Text;                         // AsString of row 0
    // An empty QVariant means the field must be null. AsString gives empty text both for null and
    // for an empty string, so this is what tells them apart.
    QVariant Variant;                     // AsVariant of row 0
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class FieldReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FieldReadTest, ReadsFirstRow)
{
    const ReadCase& c = GetParam();
    TClientDataSet ds(nullptr, QStringLiteral("cds"));
    // A persistent field has to be added before SetData, which opens the dataset and binds fields
    // to columns.
    if (c.Persistent)
        ds.AddField(*c.Persistent);
    ds.SetData(MakePacket({c.Column}));
    ASSERT_TRUE(ds.Active());
    TField* f = ds.Fields()[0];
    EXPECT_EQ(f->AsString(), c.Text);
    EXPECT_EQ(f->DisplayText(), c.Text);
    EXPECT_EQ(f->IsNull(), c.Variant.isNull());
    const QVariant v = f->AsVariant();
    EXPECT_EQ(v.isNull(), c.Variant.isNull());
    if (!c.Variant.isNull()) {
        // QVariant compares numbers of different types by value, so 3 and 3.0 would pass as equal;
        // the type is checked apart.
        EXPECT_EQ(v.typeId(), c.Variant.typeId());
        EXPECT_EQ(v, c.Variant);
    }
}

const double kMarch15 = EncodeDate(2024, 3, 15);
// A date is a count of days and a time a fraction of one, so they can be added: 8:30 is 8.5 / 24,
// about 0.354 of a day.
const double kMarch15At830 = kMarch15 + EncodeTime(8, 30, 0, 0);

// The field's type decides the result, whatever the column holds: an integer 3 under a Float field
// gives 3.0, the text "42" under an Integer field gives the number 42, and 1 under a Boolean field
// gives True. Large floats are written out in full, as 1e20 shows, and a date at midnight prints
// without a time. Sizes count characters: "Técnicos" fits whole in 8 although its UTF-8 form takes
// nine bytes.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldReadTest,
    ::testing::Values(
        ReadCase{"SmallintOverLargeintColumn", IntColumn("COD_EMPR", TFieldType::ftLargeint, {7}),
                 TFieldSpec{"COD_EMPR", TFieldType::ftSmallint}, u"7"_qs, QVariant(int(7))},
        ReadCase{"SmallintOverIntegerColumnNull", IntColumn("COD_EMPR", TFieldType::ftInteger, {std::nullopt}),
                 TFieldSpec{"COD_EMPR", TFieldType::ftSmallint}, QString(), QVariant()},
        ReadCase{"IntegerNegative", IntColumn("N", TFieldType::ftInteger, {-5}), std::nullopt, u"-5"_qs, QVariant(int(-5))},
        ReadCase{"Largeint", IntColumn("N", TFieldType::ftLargeint, {9000000000LL}), std::nullopt,
                 u"9000000000"_qs, QVariant(qlonglong(9000000000LL))},
        ReadCase{"IntegerOverTextColumn", TextColumn("N", 0, {"42"}), TFieldSpec{"N", TFieldType::ftInteger},
                 u"42"_qs, QVariant(int(42))},
        ReadCase{"FloatPlainDecimal", FloatColumn("IMP", TFieldType::ftFloat, {1234567.25}), std::nullopt,
                 u"1234567.25"_qs, QVariant(1234567.25)},
        ReadCase{"FloatLargeWithoutExponent", FloatColumn("IMP", TFieldType::ftFloat, {1e20}), std::nullopt,
                 u"100000000000000000000"_qs, QVariant(1e20)},
        ReadCase{"FloatOverIntegerColumn", IntColumn("IMP", TFieldType::ftInteger, {3}),
                 TFieldSpec{"IMP", TFieldType::ftFloat}, u"3"_qs, QVariant(3.0)},
        ReadCase{"DateOnly", FloatColumn("FEC", TFieldType::ftDateTime, {kMarch15}), std::nullopt, u"15/03/2024"_qs,
                 QVariant(QDateTime(QDate(2024, 3, 15), QTime(0, 0)))},
        ReadCase{"DateWithTime", FloatColumn("FEC", TFieldType::ftDateTime, {kMarch15At830}), std::nullopt,
                 u"15/03/2024 08:30:00"_qs, QVariant(QDateTime(QDate(2024, 3, 15), QTime(8, 30)))},
        ReadCase{"TimeStampOverDateTimeColumn", FloatColumn("FEC", TFieldType::ftDateTime, {kMarch15}),
                 TFieldSpec{"FEC", TFieldType::ftTimeStamp}, u"15/03/2024"_qs,
                 QVariant(QDateTime(QDate(2024, 3, 15), QTime(0, 0)))},
        ReadCase{"StringCutToSizeInCharacters", TextColumn("NIVEL", 12, {"Técnicos Año"}),
                 TFieldSpec{"NIVEL", TFieldType::ftString, 8}, u"Técnicos"_qs, QVariant(u"Técnicos"_qs)},
        ReadCase{"StringShorterThanSize", TextColumn("NIVEL", 12, {"Peón"}), TFieldSpec{"NIVEL", TFieldType::ftString, 8},
                 u"Peón"_qs, QVariant(u"Peón"_qs)},
        ReadCase{"FixedCharDropsPadding", TextColumn("COD", 5, {"AB   "}),
                 TFieldSpec{"COD", TFieldType::ftString, 5, {}, ffFixedChar}, u"AB"_qs, QVariant(u"AB"_qs)},
        ReadCase{"StringEmptyIsNotNull", TextColumn("NOM", 10, {""}), std::nullopt, QString(), QVariant(u""_qs)},
        ReadCase{"BooleanOverIntegerColumn", IntColumn("ACTIVO", TFieldType::ftInteger, {1}),
                 TFieldSpec{"ACTIVO", TFieldType::ftBoolean}, u"True"_qs, QVariant(true)},
        ReadCase{"LowerCaseColumnMatchesUpperCaseField", TextColumn("nom_empl", 30, {"Ana"}),
                 TFieldSpec{"NOM_EMPL", TFieldType::ftString, 30}, u"Ana"_qs, QVariant(u"Ana"_qs)}),
    [](const auto& test) { return std::string(test.param.Name); });

// Without persistent fields, opening makes one for each column, in column order, with the column's
// type and size and its name in upper case, which also serves as label. FieldDefs is filled in the
// same way, and lookups by name ignore case.
TEST(FieldTest, DynamicFieldsTakeUpperCaseNamesAndColumnShape)
{
    TClientDataSet ds;
    ds.SetData(MakePacket({TextColumn("nom_empl", 30, {"Ana"}), IntColumn("cod_empl", TFieldType::ftInteger, {5})}));
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields()[0]->FieldName(), u"NOM_EMPL"_qs);
    EXPECT_EQ(ds.Fields()[0]->Size(), 30);
    EXPECT_EQ(ds.Fields()[0]->DisplayWidth(), 30);
    EXPECT_EQ(ds.Fields()[0]->DisplayLabel(), u"NOM_EMPL"_qs);
    EXPECT_EQ(ds.Fields()[1]->DataType(), TFieldType::ftInteger);
    EXPECT_EQ(ds.Fields()[1]->Index(), 1);
    EXPECT_EQ(ds.FieldByName(u"Cod_Empl"_qs)->AsInteger(), 5);
    ASSERT_EQ(ds.FieldDefs.Count(), 2);
    EXPECT_EQ(ds.FieldDefs[0].Name, u"NOM_EMPL"_qs);
}

// A value that can't be converted raises an error and is not turned into 0 or cut. 5000000000 is
// above 2147483647, the largest 32-bit integer, so AsInteger refuses it while AsLargeInt reads it
// whole.
TEST(FieldTest, ConversionFailuresAreSpanishErrors)
{
    TClientDataSet ds;
    ds.SetData(MakePacket({TextColumn("T", 0, {"doce"}), IntColumn("N", TFieldType::ftLargeint, {5000000000LL})}));
    EXPECT_THROW(ds.Fields()[0]->AsInteger(), EConvertError);
    EXPECT_THROW(ds.Fields()[0]->AsFloat(), EConvertError);
    EXPECT_THROW(ds.Fields()[1]->AsInteger(), EConvertError); // does not fit in 32 bits
    EXPECT_EQ(ds.Fields()[1]->AsLargeInt(), 5000000000LL);
}

// The grid and the exporter read rows by index without going through QString.
TEST(FieldTest, RawRowAccessMatchesTypedAccess)
{
    TClientDataSet ds;
    // The fields differ from their columns in size or type, so the raw reads must apply the same
    // cutting and conversion as the typed ones.
    ds.AddField({"NIVEL", TFieldType::ftString, 8});
    ds.AddField({"COD", TFieldType::ftSmallint});
    ds.AddField({"IMP", TFieldType::ftFloat});
    ds.SetData(MakePacket({TextColumn("nivel", 12, {"Técnicos Año", std::nullopt}),
                           IntColumn("cod", TFieldType::ftLargeint, {3, 4}),
                           IntColumn("imp", TFieldType::ftInteger, {10, std::nullopt})}));
    TField* nivel = ds.Fields()[0];
    std::string scratch;
    // The cut to 8 counts characters here too, though the text is returned as UTF-8: eight
    // characters, nine bytes. A cut by bytes would lose the final "s".
    EXPECT_EQ(nivel->Utf8At(0, scratch), std::string_view("Técnicos"));
    EXPECT_TRUE(nivel->IsNullAt(1));
    EXPECT_EQ(ds.Fields()[1]->IntAt(1), 4);
    EXPECT_EQ(ds.Fields()[2]->FloatAt(0), 10.0);
    // The field points at the column inside the dataset's packet, not at a copy of it.
    EXPECT_EQ(ds.Fields()[1]->Column(), &ds.Packet()->Columns[1]);
    ds.Next();
    EXPECT_EQ(nivel->RowIndex(), 1u);
    // The cursor is on the second row, index 1, but a read by index must return the row asked for
    // and leave the cursor alone.
    EXPECT_EQ(ds.Fields()[1]->AsStringAt(0), u"3"_qs);
}

struct WriteCase {
    const char* Name;
    TFieldSpec Spec;
    // Called with the field while its row is being appended, the state in which values can be set.
    std::function<void(TField*)> Write;
    QString Text; // read back after Post
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class FieldWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The field is added first, then the dataset is created and a row appended, because setters need a
// row in edit. The value is read while pending, again once posted, and then as raw UTF-8, so all
// three ways must agree on the same text; a cleared field gives empty text in each.
TEST_P(FieldWriteTest, WritesAndReadsBack)
{
    const WriteCase& c = GetParam();
    TClientDataSet ds;
    TField* f = ds.AddField(c.Spec);
    ds.CreateDataSet();
    ds.Append();
    c.Write(f);
    EXPECT_EQ(f->AsString(), c.Text) << "pending value";
    ds.Post();
    EXPECT_EQ(f->AsString(), c.Text) << "posted value";
    std::string scratch;
    EXPECT_EQ(QString::fromStdString(std::string(f->Utf8At(0, scratch))), c.Text);
}

// Each setter converts to the field's type. "Ñañañaña ñu" keeps its first 8 characters, which are
// 12 bytes; 2.6 is rounded to 3, not cut to 2; spaces around a number are ignored. Dates in text
// put the day first: "01/02/2023" is 1 February, as the DateTime case confirms by building that
// date from month 2 and day 1.
INSTANTIATE_TEST_SUITE_P(
    Setters, FieldWriteTest,
    ::testing::Values(
        WriteCase{"StringCutInCharacters", {"NOM", TFieldType::ftString, 8}, [](TField* f) { f->SetAsString(u"Ñañañaña ñu"_qs); }, u"Ñañañaña"_qs},
        WriteCase{"StringFromInteger", {"NOM", TFieldType::ftString, 8}, [](TField* f) { f->SetAsInteger(-12); }, u"-12"_qs},
        WriteCase{"IntegerFromText", {"N", TFieldType::ftInteger}, [](TField* f) { f->SetAsString(u" 42 "_qs); }, u"42"_qs},
        WriteCase{"FloatRounded", {"N", TFieldType::ftSmallint}, [](TField* f) { f->SetAsFloat(2.6); }, u"3"_qs},
        WriteCase{"DateFromShortDateText", {"F", TFieldType::ftDateTime}, [](TField* f) { f->SetAsString(u"01/02/2023"_qs); }, u"01/02/2023"_qs},
        WriteCase{"DateTime", {"F", TFieldType::ftDateTime}, [](TField* f) { f->SetAsDateTime(EncodeDate(2023, 2, 1) + EncodeTime(17, 5, 9, 0)); }, u"01/02/2023 17:05:09"_qs},
        WriteCase{"VariantDate", {"F", TFieldType::ftDateTime}, [](TField* f) { f->SetAsVariant(QDate(1999, 12, 31)); }, u"31/12/1999"_qs},
        WriteCase{"Cleared", {"N", TFieldType::ftInteger}, [](TField* f) { f->SetAsInteger(4); f->Clear(); }, QString()},
        WriteCase{"Boolean", {"B", TFieldType::ftBoolean}, [](TField* f) { f->SetAsString(u"Sí"_qs); }, u"True"_qs}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(FieldTest, SettersNeedEditOrInsertState)
{
    TClientDataSet ds(nullptr, QStringLiteral("cdsNivel"));
    TField* nom = ds.AddField({"NOM", TFieldType::ftString, 8});
    TField* cod = ds.AddField({"COD", TFieldType::ftSmallint, 0, {}, ffReadOnly});
    ds.CreateDataSet();
    // Creating the dataset leaves it browsing, with no row in edit, so even a valid text is
    // refused.
    try {
        nom->SetAsString(u"x"_qs);
        FAIL() << "set in browse state";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"modo de edición"_qs)) << e.what();
    }
    ds.Append();
    // Read-only holds even while a row is being appended; the flag is looked at on each write, so
    // clearing it on the open dataset is enough to let values in.
    EXPECT_THROW(cod->SetAsInteger(1), EDatabaseError);
    cod->ReadOnly = false;
    EXPECT_THROW(cod->SetAsInteger(40000), EDatabaseError); // out of the 16-bit range
    EXPECT_THROW(cod->SetAsString(u"uno"_qs), EConvertError);
    // The refused values leave the row still being appended, so a valid one can follow and be
    // posted. This is the lowest 16-bit value, to show that the limit itself is accepted.
    cod->SetAsInteger(-32768);
    ds.Post();
    EXPECT_EQ(cod->AsInteger(), -32768);
}

} // namespace

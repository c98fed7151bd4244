// The cursor: navigation, field lookup, Locate, local rows, edits, persistent fields.
#include "Packets.h"
#include "vcl/DBClient.h"
#include "vcl/SysUtils.h"
#include <QDate>
#include <gtest/gtest.h>

namespace {

// Four rows chosen for their differences. "Cabal" holds "ab" inside while "abono" and "Abeto"
// begin with it, one in each case; codes are the row number times ten; the third date is null.
// Column names are lower case so that lookups by upper-case names show that case is ignored.
TDataPacketPtr NamesPacket()
{
    return MakePacket({TextColumn("nombre", 20, {"Cabal", "abono", "Abeto", "ñandú"}),
                       IntColumn("cod", TFieldType::ftInteger, {10, 20, 30, 40}),
                       FloatColumn("fecha", TFieldType::ftDateTime,
                                   {EncodeDate(2024, 1, 1), EncodeDate(2024, 2, 1), std::nullopt, EncodeDate(2024, 4, 1)})});
}

// RecNo counts from 1 and is 0 when there are no rows. Both flags are true together for an empty
// dataset; with three rows, a move to the middle one clears both.
struct Position {
    int RecNo;
    bool Bof, Eof;
};

void ExpectAt(const TDataSet& ds, Position p, const char* step)
{
    EXPECT_EQ(ds.RecNo(), p.RecNo) << step;
    EXPECT_EQ(ds.Bof(), p.Bof) << step;
    EXPECT_EQ(ds.Eof(), p.Eof) << step;
}

// With no rows, moves go nowhere and raise nothing, and a field reads as null. Delete has no row
// to work on and raises an error.
TEST(NavigationTest, EmptyDataSet)
{
    TClientDataSet ds;
    ds.SetData(MakePacket({IntColumn("N", TFieldType::ftInteger, {})}));
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
    ExpectAt(ds, {0, true, true}, "open");
    ds.Next();
    ExpectAt(ds, {0, true, true}, "next");
    ds.Last();
    ExpectAt(ds, {0, true, true}, "last");
    EXPECT_EQ(ds.MoveBy(3), 0);
    EXPECT_TRUE(ds.Fields()[0]->IsNull());
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST(NavigationTest, WalksRowsAndStopsAtTheEnds)
{
    TClientDataSet ds;
    ds.SetData(MakePacket({IntColumn("N", TFieldType::ftInteger, {1, 2, 3})}));
    TField* n = ds.Fields()[0];
    ExpectAt(ds, {1, true, false}, "open");
    ds.Next();
    ExpectAt(ds, {2, false, false}, "next");
    EXPECT_EQ(n->AsInteger(), 2);
    ds.Last();
    ExpectAt(ds, {3, false, true}, "last");
    ds.Next();
    ExpectAt(ds, {3, false, true}, "next past the end");
    ds.Prior();
    ExpectAt(ds, {2, false, false}, "prior");
    ds.First();
    ExpectAt(ds, {1, true, false}, "first");
    ds.Prior();
    ExpectAt(ds, {1, true, false}, "prior before the start");
    // MoveBy returns the distance really covered, with its sign: from row 1 a move of 5 stops at
    // row 3 and gives 2, and from there a move of -10 gives -2. A move cut short sets the flag of
    // the end it ran into.
    EXPECT_EQ(ds.MoveBy(5), 2);
    ExpectAt(ds, {3, false, true}, "move by 5");
    EXPECT_EQ(ds.MoveBy(-10), -2);
    ExpectAt(ds, {1, true, false}, "move by -10");
    ds.SetRecNo(2);
    EXPECT_EQ(n->AsInteger(), 2);

    int seen = 0;
    // The usual loop must visit the last row too: 1 + 2 + 3 = 6. If Eof became true on reaching
    // row 3, and not on trying to pass it, the body would miss that row and the sum would be 3.
    for (ds.First(); !ds.Eof(); ds.Next())
        seen += n->AsInteger();
    EXPECT_EQ(seen, 6);
}

// A missing name gives a null pointer from FindField and an error naming the field from
// FieldByName, so callers of the first must check the result.
TEST(NavigationTest, FieldLookup)
{
    TClientDataSet ds(nullptr, QStringLiteral("cdsNombres"));
    ds.SetData(NamesPacket());
    EXPECT_EQ(ds.FindField(u"Nombre"_qs), ds.Fields()[0]);
    EXPECT_EQ(ds.FindField(u"NO_ESTA"_qs), nullptr);
    try {
        ds.FieldByName(u"NO_ESTA"_qs);
        FAIL() << "no error for a missing field";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"Campo 'NO_ESTA' no encontrado"_qs)) << e.what();
    }
}

struct LocateCase {
    const char* Name;
    // Several names are separated by semicolons.
    QString Fields;
    // For several fields this is a list with one value for each name, in the same order.
    QVariant Value;
    TLocateOptions Options;
    int RecNo; // 0: not found, the cursor stays on row 1
};

void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.Name; }

class LocateTest : public ::testing::TestWithParam<LocateCase> {};

// Each case opens its own dataset on row 1, and no case expects to find row 1, so a match always
// shows as a move and a failed search as no move.
TEST_P(LocateTest, FindsFirstMatchOrKeepsTheRow)
{
    const LocateCase& c = GetParam();
    TClientDataSet ds;
    ds.SetData(NamesPacket());
    ASSERT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.Locate(c.Fields, c.Value, c.Options), c.RecNo != 0);
    EXPECT_EQ(ds.RecNo(), c.RecNo != 0 ? c.RecNo : 1);
}

// Partial matching looks at the start of the text: "ab" skips "Cabal" and stops at "abono", row 2,
// though "Abeto" fits too; with case respected, "Ab" goes on to row 3. For integers, 20.5 must not
// be cut to 20 and match row 2, and text that is no number counts as not found, not as an error.
// With two fields both must match: "a" fits rows 2 and 3, and 30 leaves row 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateTest,
    ::testing::Values(
        LocateCase{"PartialAnyCaseFindsFirstInOrder", u"NOMBRE"_qs, u"ab"_qs, loCaseInsensitive | loPartialKey, 2},
        LocateCase{"PartialUpperKeyAnyCase", u"NOMBRE"_qs, u"ABE"_qs, loCaseInsensitive | loPartialKey, 3},
        LocateCase{"PartialCaseSensitive", u"NOMBRE"_qs, u"Ab"_qs, loPartialKey, 3},
        LocateCase{"PartialIsAPrefixNotASubstring", u"NOMBRE"_qs, u"bal"_qs, loCaseInsensitive | loPartialKey, 0},
        LocateCase{"WholeValueAnyCase", u"nombre"_qs, u"ABETO"_qs, loCaseInsensitive, 3},
        LocateCase{"WholeValueNeedsAllOfIt", u"NOMBRE"_qs, u"abe"_qs, loCaseInsensitive, 0},
        LocateCase{"AccentedKeyAnyCase", u"NOMBRE"_qs, u"ÑAN"_qs, loCaseInsensitive | loPartialKey, 4},
        LocateCase{"IntegerEqual", u"COD"_qs, 30, 0, 3},
        LocateCase{"IntegerFromText", u"COD"_qs, u"40"_qs, 0, 4},
        LocateCase{"IntegerNoMatch", u"COD"_qs, 25, 0, 0},
        LocateCase{"IntegerNotAWholeNumber", u"COD"_qs, 20.5, 0, 0},
        LocateCase{"IntegerFromNonNumber", u"COD"_qs, u"veinte"_qs, 0, 0},
        LocateCase{"DateEqual", u"FECHA"_qs, QDate(2024, 2, 1), 0, 2},
        LocateCase{"NullMatchesNull", u"FECHA"_qs, QVariant(), 0, 3},
        LocateCase{"SeveralFields", u"NOMBRE;COD"_qs, QVariantList{u"a"_qs, 30}, loCaseInsensitive | loPartialKey, 3}),
    [](const auto& test) { return std::string(test.param.Name); });

// These are mistakes in the call, not failed searches, so they raise an error where a value that
// isn't there returns false.
TEST(LocateErrorTest, UnknownFieldOrWrongValueCount)
{
    TClientDataSet ds;
    ds.SetData(NamesPacket());
    EXPECT_THROW(ds.Locate(u"NO_ESTA"_qs, 1), EDatabaseError);
    EXPECT_THROW(ds.Locate(u"NOMBRE;COD"_qs, QVariantList{u"a"_qs}), EDatabaseError);
}

// Fields have to be added before CreateDataSet, since an open dataset refuses new ones.
// CreateDataSet leaves the dataset open with no rows; the result is the same dataset that was
// passed in.
TClientDataSet* MakeLocal(TClientDataSet& ds)
{
    ds.AddField({"COD", TFieldType::ftSmallint, 0, u"Código"_qs, ffRequired});
    ds.AddField({"NOM", TFieldType::ftString, 6});
    ds.CreateDataSet();
    return &ds;
}

TEST(LocalDataSetTest, AppendPostCancelEmpty)
{
    TClientDataSet ds;
    MakeLocal(ds);
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    // The field pointers are taken once and used through every append, cancel and emptying below,
    // so none of those operations may rebuild the fields.
    TField* cod = ds.FieldByName(u"COD"_qs);
    TField* nom = ds.FieldByName(u"NOM"_qs);
    for (int i = 1; i <= 3; ++i) {
        ds.Append();
        EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
        cod->SetAsInteger(i);
        nom->SetAsString(u"Fila número %1"_qs.arg(i));
        ds.Post();
        EXPECT_EQ(ds.RecNo(), i);
    }
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.First();
    // The text was cut to the field's six characters: "Fila número 1" keeps "Fila n".
    EXPECT_EQ(nom->AsString(), u"Fila n"_qs);

    // A required field left empty stops the post and keeps the row being appended.
    ds.Append();
    nom->SetAsString(u"sin código"_qs);
    try {
        ds.Post();
        FAIL() << "posted without the required field";
    } catch (const EDatabaseError& e) {
        // The message names the field by its display label, "Código", and not by its name COD.
        EXPECT_TRUE(e.Message().contains(u"Código"_qs)) << e.what();
    }
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.Cancel();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.RecNo(), 1); // back on the row current before the append

    // Moving posts a pending row.
    ds.Append();
    // NOM is left without a value, which is allowed because it isn't required; the posted row
    // holds null there.
    cod->SetAsInteger(4);
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 4);
    // Row indexes count from 0 while RecNo counts from 1, so 3 is the fourth row, read here while
    // the cursor is on the first.
    EXPECT_TRUE(nom->IsNullAt(3));

    // Emptying removes the rows but leaves the dataset open with its fields, so the next append
    // works without creating it again.
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    ExpectAt(ds, {0, true, true}, "emptied");
    ds.Append();
    cod->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(cod->AsInteger(), 9);
}

// The two last arguments of Add set the required and fixed-character flags, and the fields made
// from the definitions must carry them over. The required flag is then checked in use: posting a
// row with nothing in it fails.
TEST(LocalDataSetTest, CreateFromFieldDefsKeepsTheirFlags)
{
    TClientDataSet ds;
    ds.FieldDefs.Add(u"cod"_qs, TFieldType::ftInteger, 0, true);
    ds.FieldDefs.Add(u"nom"_qs, TFieldType::ftString, 4, false, true);
    ds.CreateDataSet();
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_TRUE(ds.Fields()[0]->Required);
    EXPECT_TRUE(ds.Fields()[1]->FixedChar);
    EXPECT_EQ(ds.Fields()[1]->Size(), 4);
    ds.Append();
    EXPECT_THROW(ds.Post(), EDatabaseError);

    // With neither fields nor definitions there is nothing to build columns from, so creation
    // fails and the dataset stays closed.
    TClientDataSet bare;
    EXPECT_THROW(bare.CreateDataSet(), EDatabaseError);
    EXPECT_FALSE(bare.Active());
    EXPECT_THROW(bare.Open(), EDatabaseError); // neither provider nor packet
}

// Edits of loaded rows stay local: the packet the server gave is not touched.
TEST(LocalDataSetTest, EditsAndDeletesOfLoadedRows)
{
    // The test keeps its own pointer to the packet so that it can compare the packet's rows with
    // the dataset's after the edits.
    TDataPacketPtr packet = NamesPacket();
    TClientDataSet ds;
    ds.SetData(packet);
    TField* nombre = ds.FieldByName(u"NOMBRE"_qs);
    TField* cod = ds.FieldByName(u"COD"_qs);
    ds.SetRecNo(2);
    ds.Edit();
    nombre->SetAsString(u"un nombre mucho más largo que el de antes"_qs);
    cod->SetAsInteger(21);
    EXPECT_EQ(nombre->AsString(), u"un nombre mucho más "_qs); // cut to the column's size, 20
    ds.Post();
    ds.SetRecNo(3);
    ds.Edit();
    nombre->SetAsString(u"cambio anulado"_qs);
    // Cancel must bring back the stored text of row 3 and leave the edit already posted on row 2
    // alone.
    ds.Cancel();
    EXPECT_EQ(nombre->AsString(), u"Abeto"_qs);

    // The cursor leaves the edited row and comes back, so the values read are those stored for the
    // row, not ones left over from the edit. The row before it must be unchanged as well.
    ds.First();
    EXPECT_EQ(nombre->AsString(), u"Cabal"_qs);
    ds.Next();
    EXPECT_EQ(nombre->AsString(), u"un nombre mucho más "_qs);
    EXPECT_EQ(cod->AsInteger(), 21);
    // The packet's rows count from 0, so index 1 is the row edited as RecNo 2; it still holds
    // "abono" and 20.
    EXPECT_EQ(packet->Columns[0].StringAt(1), "abono");
    EXPECT_EQ(packet->Columns[1].IntAt(1), 20);

    // Deleting the first row moves the edited text up with its row.
    ds.First();
    // The cursor keeps its position after a delete: the former second row becomes the first and is
    // now current.
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(nombre->AsString(), u"un nombre mucho más "_qs);
    ds.Next();
    EXPECT_EQ(nombre->AsString(), u"Abeto"_qs);
    ds.Last();
    // After deleting the last row there is none at that position, so the cursor falls back to the
    // new last one: of three rows, row 3 goes and RecNo becomes 2.
    ds.Delete();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(packet->RowCount(), 4u);
}

TEST(PersistentFieldTest, BindsByNameAndReportsMissingOnes)
{
    TClientDataSet ds(nullptr, QStringLiteral("cdsEmpleados"));
    ds.AddField({"COD_EMPR", TFieldType::ftSmallint, 0, u"Empresa"_qs});
    ds.AddField({"NOM_EMPL", TFieldType::ftString, 10, {}, ffHidden});
    // The columns come in another order than the fields, in another case, and with one that no
    // field asks for. Field 0 must find the third column by name and read its 3, even though the
    // column is of a wider integer type.
    ds.SetData(MakePacket({TextColumn("nom_empl", 40, {"Ana"}), IntColumn("otra", TFieldType::ftInteger, {1}),
                           IntColumn("cod_empr", TFieldType::ftLargeint, {3})}));
    ASSERT_EQ(ds.FieldCount(), 2); // only the persistent ones, in their order
    EXPECT_EQ(ds.Fields()[0]->AsInteger(), 3);
    EXPECT_EQ(ds.Fields()[0]->DisplayLabel(), u"Empresa"_qs);
    EXPECT_FALSE(ds.Fields()[1]->Visible);
    EXPECT_THROW(ds.AddField({"X", TFieldType::ftInteger}), EDatabaseError); // while open
    // Persistent fields belong to the dataset and survive a close, unlike those made on opening
    // from the columns, which are dropped.
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 2);

    // Opening needs a column for each persistent field. One missing stops the open with an error
    // that names it, and the dataset must end closed with its three fields kept.
    ds.AddField({"FEC_ALTA", TFieldType::ftDateTime});
    try {
        ds.SetData(MakePacket({IntColumn("COD_EMPR", TFieldType::ftInteger, {1}), TextColumn("NOM_EMPL", 10, {"x"})}));
        FAIL() << "opened without FEC_ALTA";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"FEC_ALTA"_qs)) << e.what();
    }
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 3);
    EXPECT_THROW(ds.AddField({"cod_empr", TFieldType::ftInteger}), EDatabaseError); // duplicate
}

// With StoreDefs set, the definitions decide which fields are made and of what type: COD becomes a
// required Smallint over a Largeint column, and "nom", which has no definition, gets no field.
// These fields are still made on opening, so closing drops them.
TEST(PersistentFieldTest, StoredDefsShapeFieldsWhenTheyMatch)
{
    TClientDataSet ds;
    ds.StoreDefs = true;
    ds.FieldDefs.Add(u"COD"_qs, TFieldType::ftSmallint, 0, true);
    ds.SetData(MakePacket({IntColumn("cod", TFieldType::ftLargeint, {5}), TextColumn("nom", 9, {"x"})}));
    ASSERT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.Fields()[0]->DataType(), TFieldType::ftSmallint);
    EXPECT_TRUE(ds.Fields()[0]->Required);
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0);

    // A result without them opens with its own columns and leaves the stored ones alone.
    ds.SetData(MakePacket({TextColumn("nom", 9, {"x"})}));
    ASSERT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.Fields()[0]->FieldName(), u"NOM"_qs);
    ASSERT_EQ(ds.FieldDefs.Count(), 1);
    EXPECT_EQ(ds.FieldDefs[0].Name, u"COD"_qs);
}

// AfterOpen runs when the four rows can already be counted, and AfterClose when Active is already
// false. The second Close finds nothing open and adds no lines to the log.
TEST(OpenCloseTest, EventsAndAbortedOpen)
{
    TClientDataSet ds;
    QStringList log;
    ds.BeforeOpen = [&](TDataSet*) { log << u"BeforeOpen"_qs; };
    ds.AfterOpen = [&](TDataSet* d) { log << u"AfterOpen %1"_qs.arg(d->RecordCount()); };
    ds.BeforeClose = [&](TDataSet*) { log << u"BeforeClose"_qs; };
    ds.AfterClose = [&](TDataSet* d) { log << u"AfterClose %1"_qs.arg(int(d->Active())); };
    ds.SetData(NamesPacket());
    ds.Close();
    ds.Close();
    EXPECT_EQ(log, (QStringList{u"BeforeOpen"_qs, u"AfterOpen 4"_qs, u"BeforeClose"_qs, u"AfterClose 0"_qs}));

    // An error raised in BeforeOpen reaches the caller of SetData and must leave no half-open
    // state behind.
    ds.BeforeOpen = [](TDataSet*) { throw EDatabaseError(u"no se abre"_qs); };
    EXPECT_THROW(ds.SetData(NamesPacket()), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
}

} // namespace

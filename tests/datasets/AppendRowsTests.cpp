// The bulk append of a client dataset: the fields' rules on every row, the row that breaks one
// refused with the field's own error, and the rows before it kept; a text longer than its column's
// size told once per field.
#include "Packets.h"
#include "vcl/DBClient.h"
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Text = std::optional<std::string>;

// Each member is optional so that a case can ask for a null cell. The code is 64 bits wide, so a
// value such as 40000 can sit in the source and be refused only by the local 16-bit field.
struct SourceRow {
    std::optional<int64_t> Cod;
    Text Nombre, Apellido;
    std::optional<double> Valor;
};

// The local table: a 16-bit code, a 5-character name, a required surname, a value, and a column the
// source has not.
void AddLocalFields(TClientDataSet& ds)
{
    // The order of these fields matters: COD comes before APELLIDO, so a row that breaks both
    // rules reports the code. SourcePacket names its columns in lower case, so rows arrive here
    // only if names match whatever their case.
    ds.AddField({"COD", TFieldType::ftSmallint, 0, "Código"});
    ds.AddField({"NOMBRE", TFieldType::ftString, 5, "Nombre"});
    ds.AddField({"APELLIDO", TFieldType::ftString, 10, "Apellido", ffRequired});
    ds.AddField({"VALOR", TFieldType::ftFloat, 0, "Valor"});
    ds.AddField({"EXTRA", TFieldType::ftString, 3, "Extra"});
    ds.CreateDataSet();
}

// Turns the rows into columns. The text columns get size 0, which sets no limit of their own, so a
// cut seen in a test that uses this packet comes from the local field's size.
TDataPacketPtr SourcePacket(const std::vector<SourceRow>& rows)
{
    // The four vectors grow by one for each row, nulls included, so the same index is the same row
    // in all of them.
    std::vector<std::optional<int64_t>> cod;
    std::vector<Text> nombre, apellido;
    std::vector<std::optional<double>> valor;
    for (const SourceRow& r : rows) {
        cod.push_back(r.Cod);
        nombre.push_back(r.Nombre);
        apellido.push_back(r.Apellido);
        valor.push_back(r.Valor);
    }
    return MakePacket({IntColumn("cod", TFieldType::ftLargeint, cod), TextColumn("nombre", 0, nombre),
                       TextColumn("apellido", 0, apellido), FloatColumn("valor", TFieldType::ftFloat, valor)});
}

// Every column of the local packet, row by row, as text ("<null>" for a null).
std::vector<std::string> Rows(const TClientDataSet& ds)
{
    // Reads through the fields instead of the packet's columns, so the tests compare what a user
    // of the dataset would get. The bar after each value makes a blank visible: a lone space shows
    // as "| |".
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < std::size_t(ds.RecordCount()); ++r) {
        std::string line;
        for (TField* f : ds.Fields())
            line += (f->IsNullAt(r) ? std::string("<null>") : f->AsStringAt(r).toStdString()) + "|";
        rows.push_back(line);
    }
    return rows;
}

TEST(AppendRows, AppliesTheFieldsRulesAndRefusesARowWithTheFieldsOwnError)
{
    // "Ñandú feliz" has 11 characters and the field takes 5. "Ñandú" is 5 characters but 7 bytes
    // in UTF-8, so a cut counted in bytes would give a different text and fail.
    const SourceRow good{7, "Ñandú feliz", "Pérez", 1.5};
    const std::string goodLine = "7|Ñandú|Pérez|1.5| |";
    // The rows in `kept` are those before the refused one. Rows after it must not appear even when
    // they are valid, as in the 16-bit case, where a good row follows 40000 and one line is kept.
    struct Case {
        const char* name;
        std::vector<SourceRow> rows;
        std::string error; // empty: no error
        std::vector<std::string> kept;
    };
    // -32768 is the lowest value the code field takes and must pass. Empty text becomes a null,
    // which is why an empty surname gets the same refusal as a missing one.
    const Case cases[] = {
        {"multi-byte text cut to the size in characters, blank for the missing column",
         {good, {-32768, "ab", "Ñ", std::nullopt}},
         "",
         {goodLine, "-32768|ab|Ñ|<null>| |"}},
        {"empty text is a null", {{1, "", "X", 0}}, "", {"1|<null>|X|0| |"}},
        {"integer beyond the 16-bit field",
         {good, {40000, "a", "b", 1}, good},
         "El valor 40000 está fuera del rango del campo 'Código' (-32768 a 32767)",
         {goodLine}},
        {"required field null", {good, good, {1, "a", std::nullopt, 1}}, "El campo 'Apellido' debe tener un valor", {goodLine, goodLine}},
        {"required field given the empty text", {{1, "a", "", 1}}, "El campo 'Apellido' debe tener un valor", {}},
        {"a value that is no number", {good, {1, "a", "b", INFINITY}},
         "El valor 'inf' del campo 'Valor' no es un valor numérico válido", {goodLine}},
        {"the first refusal in field order wins", {{40000, "a", std::nullopt, 1}},
         "El valor 40000 está fuera del rango del campo 'Código' (-32768 a 32767)", {}},
    };
    // The same with the source's columns taken whole where the rules keep them as they are.
    for (const bool take : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << (take ? ", columns taken whole" : ""));
        // Both datasets are new on each pass, because taking columns whole empties them in the
        // source and a second run over the same packet would find no values.
        TClientDataSet source, local;
        source.SetData(SourcePacket(c.rows));
        AddLocalFields(local);
        TClientDataSet::TAppendRowsOptions options;
        // Fills EXTRA, which the source has not; this is the blank at the end of each expected
        // line. Without this option the column is left null, as the later tests show.
        options.MissingText = " ";
        options.TakeWholeColumns = take;
        std::string error;
        // When no refusal comes, `error` stays empty, so the comparison below also catches an
        // expected error that was never thrown.
        try {
            EXPECT_EQ(local.AppendRows(source, options), c.rows.size());
        } catch (const Exception& e) {
            error = e.Message().toStdString();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Rows(local), c.kept);
        EXPECT_EQ(local.State(), TDataSetState::dsBrowse);
        // A row can be refused after its first fields were accepted: with a null surname, the code
        // and name have already passed. Every column must still end at the same length, or the
        // rows would no longer line up.
        for (const TColumnData& column : local.Data()->Columns)
            EXPECT_EQ(column.RowCount(), c.kept.size()) << column.Name.toStdString();
    }
}

TEST(AppendRows, TheSameErrorAsTheSetter)
{
    TClientDataSet local;
    AddLocalFields(local);
    local.Append();
    // The expected text is taken from the setter itself, so the two paths must agree whatever the
    // wording is. If the setter did not throw, this would stay empty and the last comparison would
    // fail.
    std::string setter;
    try {
        local.FieldByName("COD")->SetAsInteger(40000);
    } catch (const EDatabaseError& e) {
        setter = e.Message().toStdString();
    }
    // Drops the row begun for the setter, so that the bulk append starts with no edit pending.
    local.Cancel();
    TClientDataSet source;
    source.SetData(SourcePacket({{40000, "a", "b", 1}}));
    try {
        local.AppendRows(source);
        // Without this line the test would pass when the append refuses nothing.
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message().toStdString(), setter);
    }
}

TEST(AppendRows, AppendsAfterTheRowsHeldAndStopsWhereAskedWithTheRowsSoFar)
{
    TClientDataSet source, local;
    source.SetData(SourcePacket({{1, "a", "x", 1}, {2, "b", "y", 2}, {3, "c", "z", 3}}));
    AddLocalFields(local);
    // A row already held, to show that the append adds after it and leaves it unchanged.
    local.Append();
    local.FieldByName("COD")->SetAsInteger(9);
    local.FieldByName("APELLIDO")->SetAsString("w");
    local.Post();

    std::vector<std::size_t> before, after;
    TClientDataSet::TAppendRowsOptions options;
    options.BeforeRow = [&](std::size_t row) { before.push_back(row); };
    // The rows are numbered from 0 by their place in the source, not in the local table. Row 0
    // returns true and row 1 returns false, so the append stops with row 1 kept, and row 2 is
    // never announced to BeforeRow.
    options.AfterRow = [&](std::size_t row) {
        after.push_back(row);
        return row < 1;
    };
    // The result counts the rows appended, not the rows held: 2 here, while the table ends with 3.
    EXPECT_EQ(local.AppendRows(source, options), 2u);
    EXPECT_EQ(before, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(after, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(Rows(local), (std::vector<std::string>{"9|<null>|w|<null>|<null>|", "1|a|x|1|<null>|", "2|b|y|2|<null>|"}));
    EXPECT_EQ(local.RecNo(), 3) << "the last row appended is current";
    EXPECT_EQ(local.FieldByName("APELLIDO")->AsString(), "y");
}

TEST(AppendRows, LeavesASharedPacketAsItWas)
{
    TClientDataSet source, local;
    source.SetData(SourcePacket({{1, "a", "x", 1}}));
    AddLocalFields(local);
    // A second reference to the empty packet, taken before the append. The new row must go to a
    // packet of the dataset's own, so this one still has 0 rows while the dataset has 1.
    const TDataPacketPtr held = local.Data();
    local.AppendRows(source);
    EXPECT_EQ(held->RowCount(), 0u);
    EXPECT_EQ(local.RecordCount(), 1);
}

TEST(AppendRows, TakesWholeOnlyTheColumnsTheRulesKeepAndOnlyFromAnUnsharedSource)
{
    // "bcdefgh" is longer than the 5 characters of the local name, so that column has to be copied
    // value by value, while the codes fit their field and can be taken whole.
    const std::vector<SourceRow> rows = {{1, "a", "x", 1}, {2, "bcdefgh", "y", 2}, {3, "c", "z", 3}};
    {
        TClientDataSet source, local;
        source.SetData(SourcePacket(rows));
        AddLocalFields(local);
        TClientDataSet::TAppendRowsOptions options;
        options.TakeWholeColumns = true;
        options.AfterRow = [](std::size_t row) { return row < 1; }; // stops after two rows
        EXPECT_EQ(local.AppendRows(source, options), 2u);
        EXPECT_EQ(Rows(local), (std::vector<std::string>{"1|a|x|1|<null>|", "2|bcdef|y|2|<null>|"}));
        // A column taken whole arrives with three values although the append stopped after two
        // rows, so it has to be trimmed to match the copied ones.
        for (const TColumnData& column : local.Data()->Columns)
            EXPECT_EQ(column.RowCount(), 2u) << column.Name.toStdString();
        // Taking a column leaves the source with none of its values, even the third, which was not
        // appended. A caller that sets TakeWholeColumns cannot count on the source's rows
        // afterwards.
        const TDataPacketPtr left = source.Data();
        EXPECT_EQ(left->Columns[0].RowCount(), 0u) << "the codes were taken, not copied";
        EXPECT_EQ(left->Columns[1].RowCount(), rows.size()) << "the cut names were copied";
    }
    {
        TClientDataSet source, local;
        const TDataPacketPtr shared = SourcePacket(rows);
        source.SetData(shared);
        // With another owner of the packet the option must give way to copying: all three rows are
        // appended and each column held here keeps its three values.
        const TDataPacketPtr held = source.Data(); // somebody else holds the rows
        AddLocalFields(local);
        TClientDataSet::TAppendRowsOptions options;
        options.TakeWholeColumns = true;
        EXPECT_EQ(local.AppendRows(source, options), rows.size());
        for (const TColumnData& column : held->Columns)
            EXPECT_EQ(column.RowCount(), rows.size()) << column.Name.toStdString();
    }
}

// A stored text longer than its own column's size is cut as it is read: the copy tells it once per
// field, however many rows and blocks, naming the first row and the size. A field made smaller
// than its source on purpose is no cut to tell; from a column of no size, the field's own cut is.
TEST(AppendRows, TellsTheTextsCutToTheirSizeOncePerField)
{
    const std::string huge = "Sueldo " + std::string(1 << 20, 'x');
    // Eleven characters, one over the column's size, in 22 bytes. The expected copy takes
    // substr(0, 20) because std::string counts bytes: 20 bytes are ten characters.
    const std::string elevenEnyes = "ñññññññññññ";
    const std::vector<std::optional<int64_t>> codes = {1, 2, 3, 4};
    const std::vector<Text> concepts = {"corto", huge, elevenEnyes, std::nullopt};
    const std::vector<Text> levels = {"Administración", "Ventas", "Producción", "Ventas"};
    const std::vector<Text> free = {"ab", "abcdef", std::nullopt, "abcde"};
    // Builds a packet from the rows in [from, to), so the blocks {0, 2} and {2, 4} cover each row
    // once.
    auto source = [&](std::size_t from, std::size_t to) {
        auto part = [&](const auto& values) { return std::vector(values.begin() + long(from), values.begin() + long(to)); };
        return MakePacket({IntColumn("COD", TFieldType::ftLargeint, part(codes)), TextColumn("CONCEPTO", 10, part(concepts)),
                           TextColumn("NIVEL", 20, part(levels)), TextColumn("LIBRE", 0, part(free))});
    };
    // NIVEL has no notice: its texts fit their own column of 20 and are cut only by the smaller
    // local field. LIBRE has a column of no size, so the field's limit of 4 is told, for "abcdef"
    // and "abcde".
    const std::vector<QString> told = {
        QStringLiteral("Aviso: el texto guardado en CONCEPTO (Concepto) pasa de los 10 caracteres que admite el campo en 2 filas "
                       "(la primera, la del código 2); se copió cortado a 10 caracteres. Corrija el dato en la base de datos."),
        QStringLiteral("Aviso: el texto guardado en LIBRE (Libre) pasa de los 4 caracteres que admite el campo en 2 filas "
                       "(la primera, la del código 2); se copió cortado a 4 caracteres. Corrija el dato en la base de datos."),
    };
    const std::vector<std::string> copied = {"1|corto|Adm|ab|", "2|Sueldo xxx|Ven|abcd|", "3|" + elevenEnyes.substr(0, 20) + "|Pro|<null>|",
                                             "4|<null>|Ven|abcd|"};
    // Whole, with the columns the rules keep taken whole, and in two blocks as a streamed export.
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        TClientDataSet local;
        local.AddField({"COD", TFieldType::ftSmallint, 0, "Código"});
        local.AddField({"CONCEPTO", TFieldType::ftString, 10, "Concepto"});
        local.AddField({"NIVEL", TFieldType::ftString, 3, "Nivel"});
        local.AddField({"LIBRE", TFieldType::ftString, 4, "Libre"});
        local.CreateDataSet();
        // Declared outside the block loop so that the counts add up over the blocks. In the
        // two-block pass the long concepts fall one in each block, yet a single notice must say 2
        // rows.
        TTextCuts cuts;
        TClientDataSet::TAppendRowsOptions options;
        options.TakeWholeColumns = way == 1;
        options.Cuts = &cuts;
        for (const auto& [from, to] : way == 2 ? std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}}
                                               : std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}}) {
            TClientDataSet block;
            block.SetData(source(from, to));
            // Set again for each block because it refers to `block`, which is destroyed at the end
            // of the pass. The row number counts within the block; the code read from it is what
            // identifies the row in the notice.
            options.RowName = [&](std::size_t row) { return QStringLiteral("la del código %1").arg(block.FieldByName("COD")->AsStringAt(row)); };
            local.AppendRows(block, options);
        }
        EXPECT_EQ(cuts.Notices(), told);
        EXPECT_EQ(Rows(local), copied);
    }
}

// A source column smaller than the field it goes to is read cut: the copy holds what the source's
// field reads, never the longer text taken whole.
TEST(AppendRows, ASourceCutToItsSizeIsNotTakenWhole)
{
    TClientDataSet source, local;
    // "abcdef" would fit the local field of 10, so a check of that size alone would let the column
    // be taken whole and bring in the three characters that the source's field does not show.
    source.SetData(MakePacket({TextColumn("NOMBRE", 3, {"abcdef", "xy"})}));
    local.AddField({"NOMBRE", TFieldType::ftString, 10, "Nombre"});
    local.CreateDataSet();
    TTextCuts cuts;
    TClientDataSet::TAppendRowsOptions options;
    options.TakeWholeColumns = true;
    options.Cuts = &cuts;
    local.AppendRows(source, options);
    EXPECT_EQ(Rows(local), (std::vector<std::string>{"abc|", "xy|"}));
    // The size told is the source column's 3, not the local field's 10. No RowName was given, so
    // the notice counts the row without naming it.
    EXPECT_EQ(cuts.Notices(), std::vector<QString>{QStringLiteral(
                                  "Aviso: el texto guardado en NOMBRE (Nombre) pasa de los 3 caracteres que admite el campo en una fila; "
                                  "se copió cortado a 3 caracteres. Corrija el dato en la base de datos.")});
}

} // namespace

// A packet's column against a plain list of optional texts and numbers: whatever the operations,
// the column reads back what the list holds, and repeated texts are held once.
#include "vcl/DataPacket.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <stdexcept>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Model = std::vector<std::optional<std::string>>;

void ExpectSame(const TColumnData& column, const Model& model, const char* step)
{
    ASSERT_EQ(column.RowCount(), model.size()) << step;
    for (std::size_t row = 0; row < model.size(); ++row) {
        ASSERT_EQ(column.IsNull(row), !model[row].has_value()) << step << ", row " << row;
        if (model[row]) {
            ASSERT_EQ(column.StringAt(row), *model[row]) << step << ", row " << row;
        }
    }
}

// Texts from a few names that repeat, from a stream that never repeats (past the size up to which
// texts are searched for), the empty text, texts that differ in one byte, and nulls.
std::optional<std::string> Draw(std::mt19937& random, int& fresh)
{
    static const std::vector<std::string> names{"Ana María", "ANA MARÍA", "Ana Maria", "Peón", "x", "x ", "\t",
                                                std::string("a\0b", 3), std::string(300, 'z')};
    switch (random() % 6) {
    case 0: return std::nullopt;
    case 1: return std::string();
    case 2: return "único " + std::to_string(fresh++);
    case 3: return "repetido " + std::to_string(random() % 70000);
    default: return names[random() % names.size()];
    }
}

} // namespace

TEST(ColumnDataTest, ReadsBackEveryTextThroughAppendsErasesTakesAndNulls)
{
    std::mt19937 random(20261224);
    int fresh = 0;
    TColumnData column(QStringLiteral("NOM_EMPL"), TFieldType::ftString, 40);
    Model model;
    auto append = [&](std::size_t rows) {
        for (std::size_t i = 0; i < rows; ++i) {
            auto text = Draw(random, fresh);
            text ? column.AppendString(*text) : column.AppendNull();
            model.push_back(text);
        }
    };
    append(250000); // more distinct texts than are searched for
    ExpectSame(column, model, "appended");

    for (int i = 0; i < 200; ++i) {
        const std::size_t row = random() % model.size();
        column.EraseRow(row);
        model.erase(model.begin() + std::ptrdiff_t(row));
    }
    ExpectSame(column, model, "erased");

    // Made null and back: the text comes back as it was; a null made not null is the empty text.
    for (int i = 0; i < 200; ++i) {
        const std::size_t row = random() % model.size();
        const bool wasNull = !model[row];
        column.SetNullAt(row, !wasNull);
        column.SetNullAt(row, wasNull);
    }
    ExpectSame(column, model, "nulls set and cleared");

    // The rows taken keep their texts and take more; the column left empty starts afresh.
    TColumnData taken = column.EmptyCopy();
    taken.TakeRows(column, 120000);
    model.resize(120000);
    EXPECT_EQ(column.RowCount(), 0u);
    ExpectSame(taken, model, "taken");
    std::swap(taken, column);
    append(30000);
    ExpectSame(column, model, "appended after the take");
    Model left;
    for (int i = 0; i < 1000; ++i) {
        auto text = Draw(random, fresh);
        text ? taken.AppendString(*text) : taken.AppendNull();
        left.push_back(text);
    }
    ExpectSame(taken, left, "appended to the column taken from");

    column.Clear();
    model.clear();
    append(1000);
    ExpectSame(column, model, "appended after clearing");
}

TEST(ColumnDataTest, RepeatedTextsAreHeldOnce)
{
    const std::vector<std::string> names{"Técnico superior", "Peón de obra", "Auxiliar administrativo"};
    TColumnData column(QStringLiteral("NOM_NIVE"), TFieldType::ftString, 40);
    const std::size_t rows = 300000;
    for (std::size_t row = 0; row < rows; ++row)
        column.AppendString(names[row % names.size()]);
    // A number and a null flag per row, and the three texts once: well under the 21 bytes a row
    // the texts alone would take.
    EXPECT_LT(column.ValueBytes(), rows * 6);
    EXPECT_EQ(column.StringAt(rows - 1), names[(rows - 1) % names.size()]);
}

TEST(ColumnDataTest, NumbersTurnedToTextKeepTheirRowsAndNulls)
{
    TColumnData column(QStringLiteral("COD_CONC"), TFieldType::ftLargeint);
    Model model;
    for (int64_t row = 0; row < 5000; ++row) {
        if (row % 7 == 0) {
            column.AppendNull();
            model.push_back(std::nullopt);
        } else {
            column.AppendInt(row % 40 - 20);
            model.push_back(std::to_string(row % 40 - 20));
        }
    }
    column.ChangeType(TFieldType::ftString,
                      [](const TColumnData& c, std::size_t row) { return std::to_string(c.IntAt(row)); });
    ExpectSame(column, model, "as text");
}

namespace {

// A cell as it reads in its storage, so that cells of two columns compare whatever their types.
std::string CellText(const TColumnData& column, std::size_t row)
{
    if (column.IsNull(row))
        return "null";
    if (IsIntegerType(column.DataType))
        return "int " + std::to_string(column.IntAt(row));
    if (IsStringType(column.DataType))
        return "text " + std::string(column.StringAt(row));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%a", column.FloatAt(row));
    return std::string("float ") + buffer;
}

} // namespace

// One cell at a time between columns, as the sort and the joining of parts copy them, in another
// order: each storage to its own (an integer past a double's precision, a boolean, an empty text),
// integers widened into a float column, nulls kept; a pair that would read the wrong storage is
// refused instead of read.
TEST(ColumnDataTest, ACellCopiedFromAnotherColumnKeepsItsValueOrItsNull)
{
    struct TCase {
        TFieldType From, To;
        std::vector<std::string> Expected; // rows 2, 0, 1 of the source
    };
    const std::vector<TCase> cases{
        {TFieldType::ftString, TFieldType::ftString, {"text ", "null", "text Peón"}},
        {TFieldType::ftLargeint, TFieldType::ftLargeint, {"int -7", "null", "int 9007199254740993"}},
        {TFieldType::ftBoolean, TFieldType::ftBoolean, {"int 0", "null", "int 1"}},
        {TFieldType::ftFloat, TFieldType::ftFloat, {"float -0x1.8p+0", "null", "float 0x1.999999999999ap-4"}},
        {TFieldType::ftDateTime, TFieldType::ftDateTime, {"float 0x1.618cp+15", "null", "float 0x1.6184p+15"}},
        {TFieldType::ftLargeint, TFieldType::ftFloat, {"float -0x1.cp+2", "null", "float 0x1p+53"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.From).toStdString() + " to " + FieldTypeName(c.To).toStdString());
        TColumnData from(QStringLiteral("DE"), c.From);
        from.AppendNull();
        switch (c.From) {
        case TFieldType::ftString: from.AppendString("Peón"); from.AppendString(""); break;
        case TFieldType::ftBoolean: from.AppendInt(1); from.AppendInt(0); break;
        case TFieldType::ftFloat: from.AppendFloat(0.1); from.AppendFloat(-1.5); break;
        case TFieldType::ftDateTime: from.AppendFloat(45250); from.AppendFloat(45254); break;
        default: from.AppendInt(9007199254740993); from.AppendInt(-7); break;
        }
        // Rows 0, 1, 2 are null, first value, second value; copied as 2, 0, 1.
        TColumnData to(QStringLiteral("A"), c.To);
        std::vector<std::string> copied;
        for (const std::size_t row : {2u, 0u, 1u}) {
            to.AppendCellFrom(from, row);
            copied.push_back(CellText(to, to.RowCount() - 1));
        }
        EXPECT_EQ(copied, c.Expected);
    }

    TColumnData amounts(QStringLiteral("VAL_ACUM"), TFieldType::ftFloat);
    amounts.AppendFloat(1.5);
    TColumnData codes(QStringLiteral("COD_CONC"), TFieldType::ftLargeint);
    TColumnData names(QStringLiteral("NOM_CONC"), TFieldType::ftString);
    EXPECT_THROW(codes.AppendCellFrom(amounts, 0), std::logic_error);
    EXPECT_THROW(names.AppendCellFrom(amounts, 0), std::logic_error);
    EXPECT_EQ(codes.RowCount() + names.RowCount(), 0u) << "nothing appended";
}

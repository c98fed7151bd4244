// Amounts read whole: after a query every number and date column fits its widest value over all
// the rows, a column the user narrows cuts its values with "…" after the sign and first digits,
// and negative amounts are inked red.
#include "ZentixControls/TZentixDBgrid.h"
#include <vcl/Controls.h>
#include <vcl/DBClient.h>
#include <vcl/SysUtils.h>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace {

using namespace vclcolors;

// Rows the grid does not sample for its widths come after this many: the wide values go there.
constexpr int kSmallRows = 60;

using Value = std::variant<std::monostate, int64_t, double>;

// One column named VAL as a query hands it over: small values first, then `last`.
TDataPacketPtr OneColumnPacket(TFieldType type, const std::vector<Value>& last, bool withLast = true)
{
    TColumnData column(u"VAL"_qs, type);
    auto append = [&](const Value& value) {
        if (std::holds_alternative<int64_t>(value))
            column.AppendInt(std::get<int64_t>(value));
        else if (std::holds_alternative<double>(value))
            column.AppendFloat(std::get<double>(value));
        else
            column.AppendNull();
    };
    const bool integer = IsIntegerType(type);
    for (int i = 0; i < kSmallRows; ++i) {
        if (i == 7)
            append(std::monostate{}); // an empty cell among them
        else if (integer)
            append(int64_t(i));
        else if (IsDateTimeType(type))
            append(EncodeDate(2024, 1, 1) + i);
        else
            append(i + 0.5);
    }
    if (withLast)
        for (const Value& value : last)
            append(value);
    auto packet = std::make_shared<TDataPacket>();
    packet->Columns.push_back(std::move(column));
    return packet;
}

// The report's way: a field of the query's own with its format, a grid column of a given width.
struct OneColumnGrid {
    OneColumnGrid(TFieldType type, const char* format, int width)
    {
        ds.AddField({u"VAL"_qs, type, 0, u"V"_qs});
        ds.FieldByName(u"VAL"_qs)->DisplayFormat = QString::fromLatin1(format);
        source.SetDataSet(&ds);
        grid.resize(400, 200);
        grid.AddColumn(u"VAL"_qs, width);
        grid.SetDataSource(&source);
        grid.show();
        QCoreApplication::processEvents();
    }

    int Width() const { return grid.horizontalHeader()->sectionSize(0); }
    QModelIndex Cell(int row) const { return grid.Model()->index(row, 0); }

    TClientDataSet ds;
    TDataSource source;
    TZentixDBgrid grid{nullptr, u"ZentixDBgrid1"_qs};
};

TEST(GridWidthTest, NumberAndDateColumnsFitTheirWidestValueOverAllRows)
{
    struct Case {
        const char* name;
        TFieldType type;
        const char* format;
        int width; // the form's; -1 the field's
        std::vector<Value> last;
        const char* widest; // as the cell shows it
    };
    const TDateTime withTime = EncodeDate(2024, 12, 31) + EncodeTime(18, 45, 30, 0);
    const Case cases[] = {
        {"amounts that sort last", TFieldType::ftFloat, "#,##0.00", 70, {-6987000.0, 12345678901.5}, "12.345.678.901,50"},
        {"a negative amount is the widest", TFieldType::ftFloat, "#,##0.00", -1, {-98765432109.0, 5.0}, "-98.765.432.109,00"},
        {"rounding carries a digit", TFieldType::ftFloat, "#,##0.00", -1, {999999.996}, "1.000.000,00"},
        {"quantities show the decimals they need", TFieldType::ftFloat, "0.##########", -1, {30.0, 0.125, 1234.5678901},
         "1234,5678901"},
        {"a tiny negative shows ten decimals", TFieldType::ftFloat, "0.##########", -1, {-0.0000012345}, "-0,0000012345"},
        {"a float without format, shortest digits", TFieldType::ftFloat, "", -1, {0.1 + 0.2, -3.75},
         "0.30000000000000004"},
        {"a tiny float without format", TFieldType::ftFloat, "", -1, {1.5e-30, 2.5e-31}, "0.00000000000000000000000000000025"},
        {"an eleven-digit negative integer", TFieldType::ftLargeint, "", -1, {int64_t(-98765432109)}, "-98765432109"},
        {"a grouped integer", TFieldType::ftInteger, "#,##0", -1, {int64_t(2000000000)}, "2.000.000.000"},
        {"a date with a time of day", TFieldType::ftDateTime, "", 60, {withTime}, "31/12/2024 18:45:30"},
        {"dates without a time", TFieldType::ftDateTime, "", 60, {EncodeDate(2025, 12, 28)}, "28/12/2025"},
        {"a wide form width stays", TFieldType::ftFloat, "#,##0.00", 300, {-6987000.0}, "-6.987.000,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneColumnGrid view(c.type, c.format, c.width);
        const QFontMetrics metrics = view.grid.fontMetrics();
        // Without the last rows the column has what the form, the field and the title give it.
        view.ds.SetData(OneColumnPacket(c.type, c.last, false));
        const int base = view.Width();
        EXPECT_GE(base, c.width);

        view.ds.SetData(OneColumnPacket(c.type, c.last));
        const int rows = view.grid.Model()->rowCount();
        ASSERT_EQ(rows, kSmallRows + int(c.last.size()));
        QStringList texts;
        int widest = 0;
        for (int row = 0; row < rows; ++row) {
            const QString text = view.Cell(row).data().toString();
            EXPECT_EQ(view.grid.ShownText(view.Cell(row)), text) << "row " << row << " is cut";
            texts << text;
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        // The case holds the text it means to, and it is the widest.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.widest))) << texts.join(u' ').toStdString();
        EXPECT_EQ(metrics.horizontalAdvance(QString::fromUtf8(c.widest)), widest);
        EXPECT_GE(view.Width(), base);
        // No wider than the form's width (or the field's, in digits) or the widest text and a few
        // digits' slack.
        const int digit = metrics.horizontalAdvance(u'0');
        const int given = c.width > 0 ? c.width : view.ds.FieldByName(u"VAL"_qs)->DisplayWidth() * digit + 4;
        EXPECT_LE(view.Width(), std::max(given, widest + 4 * digit));

        // Closed, the rows are gone and so is the width they asked for.
        view.ds.Close();
        EXPECT_LE(view.Width(), base);
    }
}

// Code, name and value: a long name, amounts of either sign, one below a cent, an empty one.
class GridAmountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds.AddField({u"COD_EMPL"_qs, TFieldType::ftInteger, 0, u"Código"_qs});
        ds.AddField({u"NOM_EMPL"_qs, TFieldType::ftString, 40, u"Nombre"_qs});
        ds.AddField({u"VAL_ACUM"_qs, TFieldType::ftFloat, 0, u"Valor"_qs});
        ds.FieldByName(u"VAL_ACUM"_qs)->DisplayFormat = u"#,##0.00"_qs;
        ds.CreateDataSet();
        const std::pair<const char*, double> rows[] = {
            {"Ana María Rodríguez de la Espriella", 1500000}, {"Luis", -987654321}, {"Marta", 0}, {"Pedro", -0.004}};
        int code = 1;
        for (const auto& [name, value] : rows) {
            ds.Append();
            ds.FieldByName(u"COD_EMPL"_qs)->SetAsInteger(code++);
            ds.FieldByName(u"NOM_EMPL"_qs)->SetAsString(QString::fromUtf8(name));
            ds.FieldByName(u"VAL_ACUM"_qs)->SetAsFloat(value);
            ds.Post();
        }
        ds.Append();
        ds.Post(); // a row without a value
        ds.First();
        source.SetDataSet(&ds);
        grid.resize(640, 220);
        grid.SetColorFilaA(clWhite);
        grid.SetColorFilaB(clInfoBk);
        grid.SetColorFoco(clHighlight);
        grid.SetDataSource(&source);
        grid.show();
        QCoreApplication::processEvents();
    }

    QModelIndex Cell(int row, int column) const { return grid.Model()->index(row, column); }

    // Narrows a column as dragging its title's edge does.
    void Narrow(int column, int width) { grid.horizontalHeader()->resizeSection(column, width); }

    TClientDataSet ds;
    TDataSource source;
    TZentixDBgrid grid{nullptr, u"ZentixDBgrid1"_qs};
};

TEST_F(GridAmountsTest, ANarrowedColumnCutsItsValuesAfterTheSignAndFirstDigits)
{
    const QFontMetrics metrics = grid.fontMetrics();
    const QString amount = Cell(1, 2).data().toString();
    ASSERT_EQ(amount, u"-987.654.321,00"_qs);
    ASSERT_EQ(grid.ShownText(Cell(1, 2)), amount);

    struct Case { int column; int row; const char* room; };
    const Case cases[] = {
        {2, 1, "-987.654"}, // about half of the amount
        {2, 1, "-9"},       // hardly more than the sign
        {1, 0, "Ana María"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        const QString full = Cell(c.row, c.column).data().toString();
        Narrow(c.column, metrics.horizontalAdvance(QString::fromUtf8(c.room) + u'…') + 6);
        const QString shown = grid.ShownText(Cell(c.row, c.column));
        EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
        EXPECT_GT(shown.size(), 1) << "the first characters stay";
        EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), grid.visualRect(Cell(c.row, c.column)).width());
    }
    // In the column cut at "-987.654…" a value that still fits is shown whole.
    Narrow(2, metrics.horizontalAdvance(u"-987.654…"_qs) + 6);
    EXPECT_TRUE(grid.ShownText(Cell(1, 2)).startsWith(u"-987."_qs)) << grid.ShownText(Cell(1, 2)).toStdString();
    EXPECT_EQ(grid.ShownText(Cell(2, 2)), u"0,00"_qs);

    // A new query sizes the columns again.
    ds.SetData(ds.Data());
    EXPECT_EQ(grid.ShownText(Cell(1, 2)), amount);
    EXPECT_EQ(grid.ShownText(Cell(0, 1)), Cell(0, 1).data().toString());
}

bool IsRed(const QColor& color)
{
    return color.red() > 150 && color.green() < 60 && color.blue() < 60;
}

TEST_F(GridAmountsTest, NegativeAmountsAreInkedRed)
{
    auto ink = [&](int row, int column) { return Cell(row, column).data(Qt::ForegroundRole); };
    EXPECT_TRUE(IsRed(ink(1, 2).value<QColor>()));
    EXPECT_TRUE(IsRed(ink(3, 2).value<QColor>())) << "below zero though it shows as 0,00";
    for (const auto& [row, column] : {std::pair{0, 2}, {2, 2}, {4, 2}, {1, 0}, {1, 1}})
        EXPECT_FALSE(ink(row, column).isValid()) << row << "," << column;

    // What is painted: reddish pixels in the negative amount only; the focused cell keeps its
    // white ink on the focus colour.
    auto redPixels = [&](int row, int column) {
        const QImage image = grid.viewport()->grab().toImage();
        const QRect r = grid.visualRect(Cell(row, column)) & image.rect();
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor pixel(image.pixel(x, y));
                count += pixel.red() > pixel.green() + 80 && pixel.red() > pixel.blue() + 80 ? 1 : 0;
            }
        return count;
    };
    ds.SetRecNo(1);
    grid.setCurrentIndex(Cell(0, 0));
    QCoreApplication::processEvents();
    EXPECT_GT(redPixels(1, 2), 10);
    EXPECT_EQ(redPixels(0, 2), 0);
    EXPECT_EQ(redPixels(1, 1), 0);

    grid.setCurrentIndex(Cell(1, 2));
    QCoreApplication::processEvents();
    const QRect focused = grid.visualRect(Cell(1, 2));
    ASSERT_EQ(QColor(grid.viewport()->grab().toImage().pixel(focused.left() + 1, focused.top() + 1)), clHighlight);
    EXPECT_EQ(redPixels(1, 2), 0);
}

} // namespace

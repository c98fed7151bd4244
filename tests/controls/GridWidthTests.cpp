// Amounts read whole: a column the user narrows cuts its values with "…" after the sign and
// first digits.
#include "ZentixControls/TZentixDBgrid.h"
#include <vcl/Controls.h>
#include <vcl/DBClient.h>
#include <vcl/SysUtils.h>
#include <QApplication>
#include <QHeaderView>
#include <gtest/gtest.h>

namespace {

using namespace vclcolors;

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

} // namespace

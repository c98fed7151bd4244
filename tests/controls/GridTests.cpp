// The striped grid over a local dataset: titles, widths, colours, the cursor both ways, local
// edits and the double click; and the model over a million rows converting only what is shown.
#include "ZentixControls/TZentixDBgrid.h"
#include <vcl/Application.h>
#include <vcl/Controls.h>
#include <vcl/DBClient.h>
#include <vcl/SysUtils.h>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using namespace vclcolors;

// Code, name, date and value: one column of each kind the grid shows its own way.
void AddEmployeeFields(TClientDataSet& ds)
{
    ds.AddField({u"COD_EMPL"_qs, TFieldType::ftInteger, 0, u"Código"_qs});
    ds.AddField({u"NOM_EMPL"_qs, TFieldType::ftString, 30, u"Nombre"_qs});
    ds.AddField({u"FEC_ACUM"_qs, TFieldType::ftDateTime, 0, u"Fecha"_qs});
    ds.AddField({u"VAL_ACUM"_qs, TFieldType::ftFloat, 0, u"Valor"_qs});
}

// Nom holds UTF-8 bytes, so SetUp decodes it with fromUtf8; the accent in "Sofía" depends on that.
struct Row {
    int Cod;
    const char* Nom;
    TDateTime Fec;
    double Val;
};

// Shared start of the grid tests: an open dataset of five rows on record 1, linked through a
// TDataSource to a grid that is already visible. Tests may change all of it, because gtest builds
// a new fixture object for each test.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddEmployeeFields(ds);
        // The hidden fifth field is there to prove that the grid leaves it out, so the default
        // grid has four columns.
        ds.AddField({u"COD_EMPR"_qs, TFieldType::ftSmallint, 0, u"Empresa"_qs, ffHidden});
        ds.CreateDataSet();
        // Codes run 1 to 5 in record order. Model rows count from 0 and RecNo from 1, so "Marta"
        // is model row 2 and record 3; many expectations below rest on this offset.
        const Row rows[] = {{1, "Ana", EncodeDate(2024, 1, 31), 10.5}, {2, "Luis", EncodeDate(2024, 2, 1), 20},
                            {3, "Marta", EncodeDate(2024, 2, 2), 30}, {4, "Pedro", EncodeDate(2024, 2, 3), 40},
                            {5, "Sofía", EncodeDate(2024, 2, 4), 50}};
        for (const Row& r : rows) {
            ds.Append();
            ds.FieldByName(u"COD_EMPL"_qs)->SetAsInteger(r.Cod);
            ds.FieldByName(u"NOM_EMPL"_qs)->SetAsString(QString::fromUtf8(r.Nom));
            ds.FieldByName(u"FEC_ACUM"_qs)->SetAsDateTime(r.Fec);
            ds.FieldByName(u"VAL_ACUM"_qs)->SetAsFloat(r.Val);
            ds.FieldByName(u"COD_EMPR"_qs)->SetAsInteger(1);
            ds.Post();
        }
        // The appends leave the cursor on the last row. Moving to the first one before the grid is
        // linked makes each test start at record 1.
        ds.First();
        source.SetDataSet(&ds);
        grid = std::make_unique<TZentixDBgrid>(nullptr, u"ZentixDBgrid1"_qs);
        grid->resize(640, 220);
        // Rows alternate between A (0, 2, 4) and B (1, 3). The focus colour differs from both, so
        // a painted pixel tells which of the three was used.
        grid->SetColorFilaA(clWhite);
        grid->SetColorFilaB(clInfoBk);
        grid->SetColorFoco(clHighlight);
        grid->SetDataSource(&source);
        // The grid has to be shown and its pending events handled before tests ask for cell
        // rectangles, grab its image or send it clicks and keys.
        grid->show();
        QCoreApplication::processEvents();
    }

    // Application outlives the test, and a handler set by a test captures that test's locals by
    // reference, so it must not stay installed.
    void TearDown() override { Application->OnException = nullptr; }

    // Reads through data() with its default display role, which gives the text the view would
    // draw.
    QString Cell(int row, int column) const { return grid->model()->index(row, column).data().toString(); }
    QString Title(int column) const { return grid->model()->headerData(column, Qt::Horizontal).toString(); }
    TZentixDBgridModel* Model() const { return grid->Model(); }

    // Members are destroyed in reverse order: the grid goes first, then the source, then the
    // dataset, so neither the grid nor the source outlives what it points to.
    TClientDataSet ds;
    TDataSource source;
    std::unique_ptr<TZentixDBgrid> grid;
};

TEST_F(GridTest, WithoutColumnsShowsEveryVisibleFieldWithItsLabel)
{
    ASSERT_EQ(Model()->columnCount(), 4); // COD_EMPR is hidden
    EXPECT_EQ(Title(0), u"Código"_qs);
    EXPECT_EQ(Title(3), u"Valor"_qs);
    EXPECT_EQ(Model()->rowCount(), 5);
    EXPECT_EQ(Cell(4, 1), u"Sofía"_qs);
    // Dates in the short date format, numbers right and text left.
    EXPECT_EQ(Cell(0, 2), u"31/01/2024"_qs);
    EXPECT_EQ(Cell(0, 3), u"10.5"_qs);
    // The alignment role may carry vertical flags too; the mask keeps the horizontal part, which
    // is what gets compared.
    auto align = [&](int column) { return Model()->index(0, column).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask; };
    EXPECT_EQ(align(0), int(Qt::AlignRight));
    EXPECT_EQ(align(3), int(Qt::AlignRight));
    EXPECT_EQ(align(1), int(Qt::AlignLeft));
    EXPECT_EQ(align(2), int(Qt::AlignLeft));
}

// Once a column is added by hand, the grid shows the added columns in the order given instead of
// the fields' own. The lower-case name still finds NOM_EMPL, as its title "Nombre" shows.
TEST_F(GridTest, DefinedColumnsKeepGivenWidthsAndDeriveTheOthers)
{
    grid->AddColumn(u"nom_empl"_qs, 97);
    grid->AddColumn(u"COD_EMPL"_qs);
    // A width of -1 counts as not given, which allows a title to be passed while the width is
    // still derived. The title replaces the field's label "Valor".
    grid->AddColumn(u"VAL_ACUM"_qs, -1, u"Importe"_qs);
    ASSERT_EQ(Model()->columnCount(), 3);
    EXPECT_EQ(Title(0), u"Nombre"_qs);
    EXPECT_EQ(Title(1), u"Código"_qs);
    EXPECT_EQ(Title(2), u"Importe"_qs);
    EXPECT_EQ(Cell(1, 0), u"Luis"_qs);
    QHeaderView* titles = grid->horizontalHeader();
    EXPECT_EQ(titles->sectionSize(0), 97);
    const int digit = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Derived widths follow the grid's font. With digits 7 pixels wide, the integer column is 11 *
    // 7 + 4 = 81 pixels and the float column 10 * 7 + 4 = 74.
    EXPECT_EQ(titles->sectionSize(1), 11 * digit + 4); // an integer field is 11 digits wide
    EXPECT_EQ(titles->sectionSize(2), 10 * digit + 4);

    // Reopening keeps the given width and the titles; a closed dataset shows titles only.
    ds.Close();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(Model()->columnCount(), 3);
    EXPECT_EQ(Title(0), u"Nombre"_qs);
    EXPECT_EQ(titles->sectionSize(0), 97);
    // With no rows there is no cell to be current, so the index must become invalid rather than
    // keep pointing at a row that is gone.
    EXPECT_FALSE(grid->currentIndex().isValid());
    // Opens the dataset again from its field definitions, with no rows. The width of 97 has to
    // survive both the close and the reopening.
    ds.CreateDataSet();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_EQ(titles->sectionSize(0), 97);
}

TEST_F(GridTest, StripesAndFocusColourAreWhatIsPainted)
{
    // Checks the model's background role first, apart from any painting: row 3 gives 3 % 2 = 1 and
    // so the B colour. The streamed row number names the row that fails.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(Model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>(), row % 2 ? clInfoBk : clWhite) << row;

    // Record 2 is model row 1. The next line then puts the focus on column 1 of that row, the one
    // cell expected in the focus colour.
    ds.SetRecNo(2);
    grid->setCurrentIndex(Model()->index(1, 1));
    QCoreApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    // A pixel inside each cell, clear of its text and of the lines on the right and bottom.
    auto at = [&](int row, int column) {
        const QRect r = grid->visualRect(Model()->index(row, column));
        return QColor(image.pixel(r.right() - 3, r.top() + 1));
    };
    EXPECT_EQ(at(0, 1), clWhite);
    // Same row as the current cell but another column: it keeps its stripe, so the focus colour
    // marks a cell and not a whole row.
    EXPECT_EQ(at(1, 0), clInfoBk);
    EXPECT_EQ(at(1, 1), clHighlight);
    EXPECT_EQ(at(2, 1), clWhite);
    EXPECT_EQ(at(3, 2), clInfoBk);

    // A new colour must reach the model at once, without reopening the dataset or linking it
    // again.
    grid->SetColorFilaB(clLime);
    EXPECT_EQ(Model()->index(3, 1).data(Qt::BackgroundRole).value<QColor>(), clLime);
}

// Dataset and grid each move the other. If the grid's answer to a dataset move were sent back as a
// new move, the scroll count would show it, so each step checks both the position and the count.
TEST_F(GridTest, CursorFollowsBothWaysWithoutEchoes)
{
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet*) { ++scrolls; };
    // The row header holds the marker of the dataset's current row and is empty for other rows.
    auto indicator = [&](int row) { return Model()->headerData(row, Qt::Vertical).toString(); };

    ds.SetRecNo(4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    EXPECT_EQ(indicator(3), u"\u25B6"_qs);
    EXPECT_EQ(indicator(0), QString());
    // One SetRecNo gives one scroll, although the grid changed its own current index in response.
    EXPECT_EQ(scrolls, 1);

    grid->setCurrentIndex(Model()->index(1, 2));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.FieldByName(u"NOM_EMPL"_qs)->AsString(), u"Luis"_qs);
    EXPECT_EQ(indicator(1), u"\u25B6"_qs);
    EXPECT_EQ(indicator(3), QString());
    EXPECT_EQ(scrolls, 2);

    // Moving across a column of the same row does not move the dataset.
    grid->setCurrentIndex(Model()->index(1, 0));
    EXPECT_EQ(scrolls, 2);

    // The keyboard moves the dataset too, and the grid keeps the column when the dataset moves.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Last();
    // The column is still 0, chosen before the key press: a dataset move changes the grid's row
    // and leaves its column alone.
    EXPECT_EQ(grid->currentIndex(), Model()->index(4, 0));
    // Four moves in all: SetRecNo, the new grid row, the Down key and Last. The change of column
    // added none.
    EXPECT_EQ(scrolls, 4);
}

TEST_F(GridTest, DeletingAndAppendingRowsKeepsTheGridOnTheDataSetRow)
{
    ds.SetRecNo(5);
    // Deleting the last record leaves the cursor on the new last one, record 4, which is model row
    // 3.
    ds.Delete();
    EXPECT_EQ(Model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    ds.Append();
    // The row being appended shows below the posted ones.
    EXPECT_EQ(Model()->rowCount(), 5);
    // The grid moves to the pending row at once, so what is typed into the fields shows there
    // before Post.
    EXPECT_EQ(grid->currentIndex().row(), 4);
    ds.FieldByName(u"NOM_EMPL"_qs)->SetAsString(u"Nueva"_qs);
    EXPECT_EQ(Cell(4, 1), u"Nueva"_qs);
    ds.Post();
    // Still five: Post turns the pending row into a stored one, and it must not be counted twice.
    EXPECT_EQ(Model()->rowCount(), 5);
    EXPECT_EQ(Cell(4, 1), u"Nueva"_qs);
    ds.EmptyDataSet();
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_FALSE(grid->currentIndex().isValid());
}

TEST_F(GridTest, CellEditGoesToTheLocalDataSetOnly)
{
    // The dataset shares the packet it was given until its first change.
    TDataPacketPtr given = ds.Data();
    // Giving the packet back while the test keeps its own pointer makes it shared, which is the
    // situation the last two checks need.
    ds.SetData(given);
    // Options are bit flags; adding with | keeps the ones already set.
    grid->SetOptions(grid->Options() | dgEditing);
    const QModelIndex cell = Model()->index(2, 1);
    ASSERT_TRUE(Model()->flags(cell) & Qt::ItemIsEditable);

    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // The view creates its editor as a child of the viewport, so it can be found there while the
    // edit is open.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), u"Marta"_qs);
    editor->setText(u"Marta Elena"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits from a queued call

    // The edit has been posted as well as written: the dataset is back in browse state, on the
    // same record.
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.FieldByName(u"NOM_EMPL"_qs)->AsString(), u"Marta Elena"_qs);
    EXPECT_EQ(Cell(2, 1), u"Marta Elena"_qs);
    const TColumnData& original = given->Columns[given->IndexOf(u"NOM_EMPL"_qs)];
    // The packet that was handed in still has the old name in row 2, while the dataset shows the
    // new one.
    EXPECT_EQ(original.StringAt(2), "Marta");
    // The first change gave the dataset a packet of its own, so the pointers differ from here on.
    EXPECT_NE(ds.Data(), given);
}

TEST_F(GridTest, RefusedCellEditShowsTheMessageAndLeavesTheRow)
{
    grid->SetOptions(grid->Options() | dgEditing);
    QString message;
    // The refusal reaches the application's exception handler instead of being thrown out of
    // setData, so the test catches the message here.
    Application->OnException = [&](QObject*, const Exception& e) { message = e.Message(); };
    // Column 3 is a float field and "doce" is not a number. setData reports the failure by
    // returning false.
    EXPECT_FALSE(Model()->setData(Model()->index(1, 3), u"doce"_qs));
    EXPECT_TRUE(message.contains(u"doce"_qs)) << message.toStdString();
    // The failed edit must not leave the record in edit state, and the cell must show the stored
    // value again.
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Cell(1, 3), u"20"_qs);
}

TEST_F(GridTest, WithoutEditingNothingIsEditable)
{
    ASSERT_FALSE(grid->HasOption(dgEditing));
    EXPECT_FALSE(Model()->flags(Model()->index(0, 1)) & Qt::ItemIsEditable);
    // Calling the model directly skips the view and its flags, so setData has to refuse by itself
    // when editing is off.
    EXPECT_FALSE(Model()->setData(Model()->index(0, 1), u"Otra"_qs));
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // AsStringAt takes a row counted from 0 and reads it without moving the cursor.
    EXPECT_EQ(ds.FieldByName(u"NOM_EMPL"_qs)->AsStringAt(0), u"Ana"_qs);
}

TEST_F(GridTest, DoubleClickOnACellFiresOnDblClick)
{
    int clicks = 0;
    QObject* sender = nullptr;
    grid->OnDblClick = [&](QObject* s) { ++clicks; sender = s; };
    const QRect r = grid->visualRect(Model()->index(3, 1));
    // What the window system delivers for a double click: press, release, double click, release.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    // A single click selects the cell but must not count as a double click.
    EXPECT_EQ(clicks, 0);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(clicks, 1);
    // The viewport receives the mouse events, yet handlers get the grid itself as sender.
    EXPECT_EQ(sender, grid.get());
    // The clicks also moved the dataset: model row 3 is record 4.
    EXPECT_EQ(ds.RecNo(), 4);
}

TEST_F(GridTest, TitleClickFiresOnlyWithItsOption)
{
    std::vector<int> clicked;
    grid->OnTitleClick = [&](QObject*, int column) { clicked.push_back(column); };
    QHeaderView* titles = grid->horizontalHeader();
    auto clickTitle = [&](int column) {
        // Five pixels into the section keeps the click away from the border between two titles,
        // where a press could start a resize. Clicks go to the header's viewport, the widget that
        // handles them.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(titles->sectionViewportPosition(column) + 5, titles->height() / 2));
    };
    // Without dgTitleClick the handler is set but must stay silent; the later result therefore
    // holds column 2 and no trace of column 1.
    clickTitle(1);
    EXPECT_TRUE(clicked.empty());
    grid->SetOptions(grid->Options() | dgTitleClick);
    clickTitle(2);
    EXPECT_EQ(clicked, std::vector<int>{2});
}

TEST_F(GridTest, CtrlDeleteAsksBeforeDeleting)
{
    grid->SetOptions(grid->Options() | dgEditing | dgConfirmDelete);
    int answer = IDCANCEL;
    QString asked;
    // The hook answers in place of a message box, which would block the test. It captures answer
    // by reference, so changing the variable changes the reply to the next key press.
    Application->SetMessageHook([&](const QString& text, const QString&, int) { asked = text; return answer; });
    ds.SetRecNo(2);
    QTest::keyClick(grid.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_FALSE(asked.isEmpty());
    // Cancel keeps all five rows; the same key with OK then deletes record 2, and "Marta" moves up
    // to model row 1.
    EXPECT_EQ(ds.RecordCount(), 5);
    answer = IDOK;
    QTest::keyClick(grid.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(Cell(1, 1), u"Marta"_qs);
    // The hook refers to locals of this test, so it has to be removed before they go out of scope.
    Application->SetMessageHook(nullptr);
}

// Losing the focus drops an appended row in which nothing was entered, but leaves a row with data
// pending for the user to post or cancel.
TEST_F(GridTest, LeavingTheGridCancelsOnlyAnUntouchedAppendedRow)
{
    QWidget form;
    grid->setParent(&form);
    QLineEdit other(&form);
    other.move(0, 240);
    form.resize(660, 280);
    form.show();
    // Changing a widget's parent hides it, so the grid needs a second show.
    grid->show();
    QApplication::setActiveWindow(&form);
    // Focus changes reach widgets in the active window; without waiting for it the setFocus calls
    // below might deliver no focus events.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    grid->setFocus(Qt::OtherFocusReason);
    ds.Append();
    other.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    // The blank row was cancelled, not posted, so the count is the original five.
    EXPECT_EQ(ds.RecordCount(), 5);

    grid->setFocus(Qt::OtherFocusReason);
    ds.Append();
    ds.FieldByName(u"NOM_EMPL"_qs)->SetAsString(u"Nueva"_qs);
    other.setFocus(Qt::TabFocusReason);
    // One field was set, so the insert is still open and its data kept.
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.Cancel();
    // The fixture's unique_ptr owns the grid. It must leave the form before the form is destroyed,
    // or the form would delete it as a child and it would be deleted twice.
    grid->setParent(nullptr);
}

TEST_F(GridTest, TypingOverAReadOnlyGridChangesNothing)
{
    ASSERT_FALSE(grid->HasOption(dgEditing));
    grid->setFocus();
    grid->setCurrentIndex(Model()->index(0, 1));
    // Typed letters would otherwise jump to the row whose text starts with them ("Marta").
    QTest::keyClicks(grid.get(), u"Marta"_qs);
    // Keys that commonly open an editor or clear a cell; here none may move the cursor, create an
    // editor or change the value.
    for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_Delete})
        QTest::keyClick(grid.get(), key);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->viewport()->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(ds.FieldByName(u"NOM_EMPL"_qs)->AsStringAt(0), u"Ana"_qs);
}

// Uses the model without a grid. Display text follows DisplayFormat, while the stored double stays
// exactly as it was.
TEST(GridFormatTest, NumbersShowByTheFieldsDisplayFormatAndKeepTheirValue)
{
    struct Case { const char* format; double value; const char* shown; };
    // With "#,##0.00" thousands are grouped by points and decimals follow a comma; -0.004 rounds
    // to zero and loses its sign. The "#" places drop trailing zeros and hide binary noise, so 0.1
    // + 0.2 shows as 0,3. An empty format gives the plain text with a decimal point.
    const Case cases[] = {
        {"#,##0.00", 1234567.89, "1.234.567,89"},
        {"#,##0.00", -110800, "-110.800,00"},
        {"#,##0.00", 5540000, "5.540.000,00"},
        {"#,##0.00", 999, "999,00"},
        {"#,##0.00", 0.005, "0,01"},
        {"#,##0.00", -0.004, "0,00"},
        {"#,##0.00", 45000.5, "45.000,50"},
        {"0.##########", 30, "30"},
        {"0.##########", 0.125, "0,125"},
        {"0.##########", 12.5, "12,5"},
        {"0.##########", 0.1 + 0.2, "0,3"},
        {"0.##########", 1234.5, "1234,5"},
        {"", 1234.5, "1234.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + std::string(" ") + std::to_string(c.value));
        TClientDataSet ds;
        ds.AddField({u"VAL_ACUM"_qs, TFieldType::ftFloat, 0, u"Valor"_qs});
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName(u"VAL_ACUM"_qs)->SetAsFloat(c.value);
        ds.Post();
        ds.Append();
        ds.Post(); // an empty value stays empty
        TField* field = ds.FieldByName(u"VAL_ACUM"_qs);
        field->DisplayFormat = QString::fromLatin1(c.format);
        TDataSource source;
        source.SetDataSet(&ds);
        TZentixDBgridModel model;
        model.SetDataSource(&source);
        EXPECT_EQ(model.index(0, 0).data().toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(model.index(1, 0).data().toString(), QString());
        // Exact comparison is right here: no arithmetic is done on the stored value, so even 0.1 +
        // 0.2 must come back bit for bit.
        EXPECT_EQ(field->FloatAt(0), c.value) << "the value itself stays";
    }
}

// Rows whose orders differ by type: numbers as text, dates as text or bytewise text would each
// give another order than the one expected.
class GridSortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddEmployeeFields(ds);
        ds.CreateDataSet();
        // An empty optional means that the field is never set, which leaves that row's value null.
        struct R { int cod; const char* nom; TDateTime fec; std::optional<double> val; };
        const R rows[] = {
            {3, "beto", EncodeDate(2024, 2, 1), 20},
            {10, "Álvaro", EncodeDate(2023, 12, 31), std::nullopt},
            {2, "ana", EncodeDate(2024, 1, 15), -5},
            {1, "Beatriz", EncodeDate(2024, 1, 15), 100},
            {20, "Ana", EncodeDate(2025, 1, 1), 3.5},
        };
        for (const R& r : rows) {
            ds.Append();
            ds.FieldByName(u"COD_EMPL"_qs)->SetAsInteger(r.cod);
            ds.FieldByName(u"NOM_EMPL"_qs)->SetAsString(QString::fromUtf8(r.nom));
            ds.FieldByName(u"FEC_ACUM"_qs)->SetAsDateTime(r.fec);
            if (r.val)
                ds.FieldByName(u"VAL_ACUM"_qs)->SetAsFloat(*r.val);
            ds.Post();
        }
        ds.First();
        source.SetDataSet(&ds);
        grid.resize(640, 220);
        grid.SetDataSource(&source);
        grid.show();
        QCoreApplication::processEvents();
    }

    // The dataset rows in the order the grid shows them, read through the column's cells.
    std::vector<int> Shown(int column)
    {
        // Each view row is mapped to its dataset row, and the cell's text is checked against that
        // record's field, so a mapping that disagrees with the cells fails here.
        std::vector<int> rows;
        TField* field = grid.Model()->FieldAt(column);
        for (int view = 0; view < grid.Model()->rowCount(); ++view) {
            const int row = grid.Model()->DataSetRow(view);
            EXPECT_EQ(grid.Model()->index(view, column).data().toString(), field->AsStringAt(std::size_t(row)));
            rows.push_back(row);
        }
        return rows;
    }

    QStringList DataSetNames()
    {
        // Reads the records by position, past both the grid and the cursor, so it sees the
        // dataset's own order.
        QStringList names;
        for (std::size_t r = 0; r < 5; ++r)
            names << ds.FieldByName(u"NOM_EMPL"_qs)->AsStringAt(r);
        return names;
    }

    void ClickTitle(int column)
    {
        QHeaderView* titles = grid.horizontalHeader();
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(column) + 5, titles->height() / 2));
    }

    TClientDataSet ds;
    TDataSource source;
    TZentixDBgrid grid{nullptr, u"ZentixDBgrid1"_qs};
};

TEST_F(GridSortTest, ATitleClickSortsByTheValuesTypeAndASecondTheOtherWay)
{
    const std::vector<int> unsorted{0, 1, 2, 3, 4};
    ClickTitle(0);
    EXPECT_EQ(Shown(0), unsorted) << "without its option a title does not sort";

    grid.SetOptions(grid.Options() | dgTitleSort);
    EXPECT_EQ(Shown(0), unsorted) << "turning sorting on keeps the dataset's order until a click";
    const QStringList before = DataSetNames();
    struct Case { int column; std::vector<int> ascending; std::vector<int> descending; };
    // Entries are dataset rows in the order shown. The codes 3, 10, 2, 1, 20 sort to rows 3, 2, 0,
    // 1, 4; compared as text, 10 would come before 2. Equal values keep dataset order in both
    // directions: rows 2 and 3 share a date and stay 2, 3 when descending, so a descending sort is
    // not the ascending list reversed.
    const Case cases[] = {
        {0, {3, 2, 0, 1, 4}, {4, 1, 0, 2, 3}},     // 1 2 3 10 20
        {1, {1, 2, 4, 3, 0}, {0, 3, 2, 4, 1}},     // Álvaro ana Ana Beatriz beto; equal names keep their order
        {2, {1, 2, 3, 0, 4}, {4, 0, 2, 3, 1}},     // by date, not by "dd/mm/yyyy" text
        {3, {1, 2, 4, 0, 3}, {3, 0, 4, 2, 1}},     // an empty value first going up, last going down
    };
    QHeaderView* titles = grid.horizontalHeader();
    // The cases share one grid, so a click on a new title must start ascending although the
    // previous column was left descending.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ClickTitle(c.column);
        EXPECT_EQ(Shown(c.column), c.ascending);
        EXPECT_TRUE(titles->isSortIndicatorShown());
        EXPECT_EQ(titles->sortIndicatorSection(), c.column);
        EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
        ClickTitle(c.column);
        EXPECT_EQ(Shown(c.column), c.descending);
        EXPECT_EQ(titles->sortIndicatorOrder(), Qt::DescendingOrder);
        EXPECT_EQ(DataSetNames(), before) << "the dataset keeps its own order";
    }
}

TEST_F(GridSortTest, SortedRowsStillMoveTheDataSetToTheRowShown)
{
    grid.SetOptions(grid.Options() | dgTitleSort);
    ds.SetRecNo(1); // beto
    ClickTitle(0);  // 1 2 3 10 20: beto is shown third
    // Sorting rearranges the view alone. The dataset stays on record 1 and the grid's current row
    // follows that record to its new place.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(grid.Model()->headerData(2, Qt::Vertical).toString(), u"\u25B6"_qs);

    grid.setCurrentIndex(grid.Model()->index(0, 1));
    EXPECT_EQ(ds.FieldByName(u"NOM_EMPL"_qs)->AsString(), u"Beatriz"_qs);
    ds.SetRecNo(2); // Álvaro, code 10
    EXPECT_EQ(grid.currentIndex().row(), 3);
    // Down goes to the next row as shown. From code 10 that is code 20, dataset row 4, and not the
    // next record, whose code is 2.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.FieldByName(u"COD_EMPL"_qs)->AsInteger(), 20);

    // Other rows: the sort no longer describes them, the dataset's order comes back.
    ds.Append();
    // Code 0 would come first under the old sort. Finding the new record at view row 5 below
    // proves that the sort was dropped.
    ds.FieldByName(u"COD_EMPL"_qs)->SetAsInteger(0);
    ds.Post();
    EXPECT_EQ(grid.Model()->SortColumn(), -1);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(grid.Model()->DataSetRow(5), 5);
}

// A packet of many rows as the provider would hand it over.
TDataPacketPtr BigPacket(std::size_t rows)
{
    auto packet = std::make_shared<TDataPacket>();
    TColumnData cod, nom, val;
    cod.Name = u"COD_EMPL"_qs;
    cod.DataType = TFieldType::ftInteger;
    nom.Name = u"NOM_EMPL"_qs;
    nom.DataType = TFieldType::ftString;
    nom.Size = 20;
    val.Name = u"VAL_ACUM"_qs;
    val.DataType = TFieldType::ftFloat;
    // Reserving the full size up front avoids repeated growth while the rows are appended.
    cod.Reserve(rows);
    nom.Reserve(rows);
    val.Reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        cod.AppendInt(int64_t(i));
        nom.AppendString("Empleado " + std::to_string(i));
        // Row i holds i / 4, so row 999998 has 249999.5, the value the test below looks for.
        val.AppendFloat(double(i) / 4);
    }
    // The columns are moved, which avoids copying their contents; all three were filled in the
    // same loop and so have equal length.
    packet->Columns = {std::move(cod), std::move(nom), std::move(val)};
    return packet;
}

TEST(GridModelTest, MillionRowsConvertOnlyTheCellsShown)
{
    constexpr int kRows = 1'000'000;
    TClientDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    TZentixDBgrid grid(nullptr, u"DBGrid1"_qs);
    grid.resize(500, 300);
    grid.SetDataSource(&source);
    grid.show();
    QCoreApplication::processEvents();
    TZentixDBgridModel* model = grid.Model();

    ds.SetData(BigPacket(kRows));
    // Clearing the counter after the data is set leaves out conversions made while loading; what
    // is counted next belongs to the repaint.
    model->ResetConversions();
    grid.viewport()->repaint();
    EXPECT_EQ(model->rowCount(), kRows);
    // What a 300-pixel grid shows: a page of rows, three columns.
    const std::uint64_t page = model->Conversions();
    // Above zero shows that painting really went through the counter, so the upper limit means
    // something.
    EXPECT_GT(page, 0u);
    // The limit is loose because row height depends on the font: with rows of 20 pixels, 15 rows
    // of three columns need 45 conversions.
    EXPECT_LT(page, 200u);

    model->ResetConversions();
    // Jumping to the end must cost about a page as well, not a conversion of the rows passed over.
    ds.Last();
    grid.viewport()->repaint();
    EXPECT_EQ(grid.currentIndex().row(), kRows - 1);
    EXPECT_LT(model->Conversions(), 200u);
    EXPECT_EQ(model->index(kRows - 1, 1).data().toString(), u"Empleado 999999"_qs);
    EXPECT_EQ(model->index(kRows - 2, 2).data().toString(), u"249999.5"_qs);
}

} // namespace

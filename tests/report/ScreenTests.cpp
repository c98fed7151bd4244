// What the screen tells and how it keeps the query in step with what it shows: changes after a
// query run, the status band, Spanish widgets under any locale, the Tab chain.
#include "DNmRpans.h"
#include "ReportFixture.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TZPField.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TZxFecha.h>
#include <ZentixControls/TncExcelExport.h>
#include <ZentixProcesos/UFormaProcesos.h>
#include <vcl/Application.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>

namespace {

using Screen = ReportFixture;

// Both tests that use this text compare it with the whole list of captured errors, so the form's
// wording must match it letter for letter and nothing else may have been reported.
const char* const kNoRows = "No ha seleccionado ningún registro para procesar...";

// Leaves the box with this text typed in it, as the user does with Tab or a click elsewhere.
void TypeAndLeave(TEdit* box, const QString& text, QWidget* next)
{
    // The box needs the focus before the keys are sent, because the last line can only make it
    // lose a focus it holds. The next widget must therefore be a different one that accepts focus.
    box->setFocus();
    // Selecting everything makes the first key replace the old content. With "31/01/2024" in the
    // box, typing "31/0" leaves exactly "31/0" and not a mixture of both.
    box->selectAll();
    QTest::keyClicks(box, text);
    // An empty string sends no keys at all, so the old text would stay selected but present.
    // Backspace deletes that selection.
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    next->setFocus();
}

// Opens the calendar with the mouse and picks the day with Enter.
void PickWithCalendar(TZxFecha* button, const QDate& day)
{
    // The click goes through the button's own handler, so the calendar starts from whatever state
    // the form gives it. The assertions here are fatal only to this helper: after a failure the
    // calling test still goes on to its own checks.
    QTest::mouseClick(button, Qt::LeftButton);
    QCalendarWidget* calendar = button->Calendar();
    ASSERT_NE(button->Popup(), nullptr);
    // Selecting the date only moves the calendar's selection. The pick itself is the Enter key,
    // which has to reach the item view inside the calendar, found here by its base class.
    calendar->setSelectedDate(day);
    QTest::keyClick(calendar->findChild<QAbstractItemView*>(), Qt::Key_Return);
    ASSERT_EQ(button->Popup(), nullptr) << "the pick closes the calendar";
}

// Each case starts from the same open query, for prototype 5 and January 2024, makes one change
// through the widgets and then checks whether the query survived. When it did not, Aceptar must
// report that there are no rows and write nothing.
TEST_F(Screen, ChangesAfterAQueryCloseItAndAcceptThenRefuses)
{
    LoadSqlite();
    struct Change {
        const char* what;
        std::function<void(TFrmNmRpans*)> make;
        bool closes;
    };
    // What counts is the value and not the text: "1/1/2024" is the date already queried and "05"
    // is still prototype 5, so neither closes the query. A text that is no date, an unknown code
    // and an emptied box do count as changes.
    const Change changes[] = {
        {"initial date typed, another", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtFecInic, "02/01/2024", f->EdtFecFina); }, true},
        {"initial date typed, the same", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtFecInic, "1/1/2024", f->EdtFecFina); }, false},
        {"final date typed, another", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtFecFina, "30/01/2024", f->EdtCodProt); }, true},
        {"final date typed, the same", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtFecFina, "31/01/2024", f->EdtCodProt); }, false},
        {"final date left without a date", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtFecFina, "31/0", f->EdtCodProt); }, true},
        {"initial date picked, another", [](TFrmNmRpans* f) { PickWithCalendar(f->ZxFecInic, QDate(2023, 12, 1)); }, true},
        {"initial date picked, the same", [](TFrmNmRpans* f) { PickWithCalendar(f->ZxFecInic, QDate(2024, 1, 1)); }, false},
        {"final date picked, another", [](TFrmNmRpans* f) { PickWithCalendar(f->ZxFecFina, QDate(2024, 2, 29)); }, true},
        {"prototype typed, another", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtCodProt, "6", f->EdtFecInic); }, true},
        {"prototype typed, one that does not exist", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtCodProt, "99", f->EdtFecInic); }, true},
        {"prototype typed, the same", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtCodProt, "05", f->EdtFecInic); }, false},
        {"prototype box emptied", [](TFrmNmRpans* f) { TypeAndLeave(f->EdtCodProt, "", f->EdtFecInic); }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // The list grows from case to case, and the check after Aceptar expects it to hold exactly
        // one message.
        Errors.clear();
        // Setting the text from code does not leave the box, so the exit handler is called by hand
        // to have the code taken in before the query runs.
        Form()->EdtCodProt->SetText(QStringLiteral("5"));
        Form()->EdtCodProtExit(Form()->EdtCodProt);
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        // Without an open query the cases expected to close it would pass with nothing tested. The
        // prototype is checked too, because "05" counts as the same and "6" as another only while
        // the query ran with 5.
        ASSERT_TRUE(Module()->QryNmRpans->Active()) << Errors.join('|').toStdString();
        ASSERT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 5);

        c.make(Form());
        EXPECT_EQ(Module()->QryNmRpans->Active(), !c.closes);
        // The two sides are compared as booleans, so this also demands rows in the grid when the
        // query stays open. It relies on January having data in the fixture.
        EXPECT_EQ(Form()->ZentixDBgrid1->model()->rowCount() == 0, c.closes) << "a closed query empties the grid";
        if (!c.closes)
            continue;
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        // Only the case that leaves "31/0" in the box adds this message. In the others there is
        // nothing to remove, and the list must already hold just the refusal.
        Errors.removeAll(QStringLiteral("Formato de fecha no válido. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024.")); // said by the box left without a date
        EXPECT_EQ(Errors, QStringList{kNoRows});
        // Hidden files are listed as well, so a file begun under a hidden name and left behind
        // would also fail the test.
        EXPECT_TRUE(QDir(ExportDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // The message list is not emptied inside the loop, so this one check covers the whole table:
    // refusals arrive as errors and not as message boxes.
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

TEST_F(Screen, AnEmptiedPrototypeBoxMeansNoPrototypeAtTheNextQuery)
{
    LoadSqlite();
    Form()->EdtCodProt->SetText(QStringLiteral("5"));
    Form()->EdtCodProtExit(Form()->EdtCodProt);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // This count is the baseline for the comparison below. Running with prototype 5 leaves one
    // January value out, so the same dates without a prototype must give exactly one more.
    const std::size_t withPrototype = DetailValues().size();
    TypeAndLeave(Form()->EdtCodProt, QString(), Form()->EdtFecInic);
    EXPECT_EQ(Form()->EdtNomProt->Text(), "");
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // An empty box reaches the query as 0, the parameter's value for no prototype.
    EXPECT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 0);
    EXPECT_EQ(DetailValues().size(), withPrototype + 1) << "the prototype's January value comes back";

    // A code typed and never left (the query button takes no focus) is the one the query uses.
    Form()->EdtCodProt->setFocus();
    // Unlike the start of this test, no call to the exit handler follows. Running the query has to
    // take in the pending code by itself, and the name shown afterwards proves that it was also
    // looked up.
    Form()->EdtCodProt->SetText(QStringLiteral("5"));
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    EXPECT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 5);
    EXPECT_EQ(Form()->EdtNomProt->Text(), "Provisiones");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Screen, TheStatusBandTellsWhatTheQueryFound)
{
    LoadSqlite();
    // Kept before any query runs, so that the end of the test can require the very same text once
    // the query is closed again.
    const QString idle = Form()->LblStatus->Caption();
    EXPECT_TRUE(idle.startsWith("Empresa 1")) << idle.toStdString();
    struct Case { const char* from; const char* to; const char* shown; };
    // The fixture's January and its 10th, counted and summed with the engine's own shell.
    const Case cases[] = {
        {"01/01/2024", "31/01/2024", "10 registros · Valor 5.034.001,50 · Cantidad 86,5"},
        {"01/01/2030", "31/01/2030", "La consulta no encontró registros"},
        {"10/01/2024", "10/01/2024", "1 registro · Valor 910.000,00 · Cantidad 30"},
    };
    // The cases run one after another on the same form with nothing reset between them, so each
    // caption must replace the previous one entirely. They cover the plural, the empty result and
    // the singular "1 registro".
    for (const Case& c : cases) {
        RunQuery(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        EXPECT_EQ(Form()->LblStatus->Caption(), QString::fromUtf8(c.shown)) << c.from;
    }
    // Read while the last case, which found one record, is still on screen. The band and this
    // label therefore do not share a count, and feeding both from one source would break the
    // check.
    EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0") << "the count label keeps its own rule";
    // Changing a payroll type is a change to the query's conditions, so it closes the query in the
    // same way as a new date does.
    QTest::mouseClick(Form()->ChkNomVaca, Qt::LeftButton);
    EXPECT_EQ(Form()->LblStatus->Caption(), idle) << "a closed query has found nothing to tell";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Screen, AfterAnExportTheStatusBandNamesTheFileAndAFailedOpeningSaysWhereItIs)
{
    LoadSqlite();
    struct Case { const char* opener; bool told; };
    const Case cases[] = {
        {"none", false},
        {"/nonexistent/zentix-opener", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        // The form gets its opener through the environment. With "none" no opening is attempted
        // that could fail, while a path that does not exist makes the opening fail after the file
        // has been written.
        qputenv("ZENTIX_OPEN_COMMAND", c.opener);
        QList<int> flags;
        QStringList texts;
        // The hook answers in place of the real box, so the click on Aceptar returns without
        // waiting for a user. It keeps texts and flags in step: the same index in both lists
        // belongs to the same message.
        Application->SetMessageHook([&](const QString& text, const QString&, int f) {
            texts << text;
            flags << f;
            return IDOK;
        });
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        const QString file = Module()->ncExcelExport->LastFile();
        // This holds in both cases: a failed opening must not undo the export.
        ASSERT_TRUE(QFileInfo(file).isFile());
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(ExportDir).absoluteFilePath());
        // The file's grouped rows add up to the grid's totals.
        EXPECT_EQ(Form()->LblStatus->Caption(),
                  QStringLiteral("Archivo generado: %1 (9 filas · Valor 5.034.001,50 · Cantidad 86,5)").arg(file));
        // The first message comes with the export in either case. A second one appears only when
        // the opening failed, which is why the checks below look at index 1.
        ASSERT_EQ(texts.size(), c.told ? 2 : 1) << texts.join('|').toStdString();
        if (c.told) {
            EXPECT_TRUE(texts[1].contains(file)) << texts[1].toStdString();
            EXPECT_TRUE(texts[1].contains("no se pudo abrir", Qt::CaseInsensitive)) << texts[1].toStdString();
            // The mask drops the button bits and keeps those of the icon, so the check does not
            // depend on which buttons the box offers.
            EXPECT_EQ(flags[1] & 0xF0, MB_ICONINFORMATION) << "the file is there: no error";
        }
        QFile::remove(file);
    }
    // The variable belongs to the whole process, so the failing opener of the last case would
    // otherwise remain set after this test.
    qputenv("ZENTIX_OPEN_COMMAND", "none");
}

// Under LANG=C (as ctest runs this program) the widgets' own texts are still Spanish.
TEST_F(Screen, CalendarAndMessageBoxesSpeakSpanishWhateverTheLocale)
{
    // The working day decides the month on which the calendar opens. December is asked for so that
    // its caption can be compared with a known Spanish name.
    LoadSqlite(Day(2023, 12, 15));
    QTest::mouseClick(Form()->ZxFecInic, Qt::LeftButton);
    ASSERT_NE(Form()->ZxFecInic->Popup(), nullptr);
    // This is the object name Qt itself gives to the month button inside the calendar, which has
    // no public accessor for it.
    auto* month = Form()->ZxFecInic->Calendar()->findChild<QToolButton*>("qt_calendar_monthbutton");
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), "diciembre");
    QTest::keyClick(Form()->ZxFecInic->Calendar()->findChild<QAbstractItemView*>(), Qt::Key_Escape);

    // Qt hands the ownership of this menu to the caller, hence the smart pointer.
    std::unique_ptr<QMenu> menu(Form()->EdtFecInic->createStandardContextMenu());
    QStringList actions;
    // Menu texts carry a mnemonic mark and, after a tab, the shortcut. A text such as
    // "&Copiar\tCtrl+C" is cut down to "Copiar" before the comparison.
    for (QAction* a : menu->actions())
        actions << a->text().remove('&').section('\t', 0, 0);
    EXPECT_TRUE(actions.contains("Copiar") && actions.contains("Pegar")) << actions.join('|').toStdString();

    // Without a hook the real message box opens, which is needed here because its buttons are what
    // is being read.
    Application->SetMessageHook(nullptr);
    struct Box { int flags; QStringList buttons; };
    const Box boxes[] = {
        {MB_OKCANCEL | MB_ICONQUESTION, {"Aceptar", "Cancelar"}},
        {MB_YESNO | MB_ICONQUESTION, {"Sí", "No"}},
    };
    for (const Box& b : boxes) {
        QStringList seen;
        QWidget* over = nullptr;
        // MessageBox blocks in its own event loop, so the inspection must be queued before the
        // call and runs once that loop is turning. It also has to close the box, or the call would
        // never return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            over = box->parentWidget();
            for (QAbstractButton* button : box->buttons())
                seen << button->text().remove('&');
            box->reject();
        });
        Application->MessageBox(QStringLiteral("¿Continuar?"), QStringLiteral("Reporte DANE Minavel"), b.flags);
        // The order of the buttons depends on the platform's style, so both lists are sorted and
        // only the captions are compared.
        seen.sort();
        QStringList expected = b.buttons;
        expected.sort();
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(over, Form()->window()) << "the box opens over the report, not the middle of the screen";
    }
}

TEST_F(Screen, TabGoesThroughTheControlsInTheirOrderWithTheFocusAlwaysOnOne)
{
    LoadSqlite();
    Form()->EdtFecInic->setFocus();
    QStringList chain{QApplication::focusWidget()->objectName()};
    // There are 13 stops, so the thirteenth Tab must come back to the first box. The chain ends up
    // with 14 names, the first and the last being equal, which proves the cycle closes.
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
        if (auto* grid = qobject_cast<TZentixDBgrid*>(focused)) {
            // Empty, it has no current cell to show the focus on: its frame shows it.
            const QImage picture = grid->grab().toImage();
            // The point is on the left edge at half height, where the frame is drawn. No query has
            // run in this test, so the grid is empty when it gets the focus.
            EXPECT_EQ(picture.pixelColor(0, picture.height() / 2), grid->ColorFoco());
        }
        chain << focused->objectName();
    }
    // The prototype's name only shows what the code chose: Tab passes it by.
    EXPECT_EQ(chain, (QStringList{"EdtFecInic", "EdtFecFina", "EdtCodProt", "ChkNomNorm", "ChkNomVaca",
                                  "ChkNomDefi", "ChkNomAdic", "ChkNomCesa", "ChkNomPrix", "ChkNomExtr", "ChkNomPrim",
                                  "ZentixDBgrid1", "BitBtnAcepta", "EdtFecInic"}));
}

TEST_F(Screen, TheGridTakesTheRoomAWiderAndTallerWindowGivesAndTheRestKeepsItsPlace)
{
    LoadSqlite();
    TFrmNmRpans* f = Form();
    // The arithmetic further down subtracts 690 and 497, so it means nothing unless the form
    // starts at that size.
    ASSERT_EQ(f->size(), QSize(690, 497));
    const std::vector<QWidget*> parameters = {f->Label1, f->EdtFecInic, f->ZxFecInic, f->EdtFecFina, f->ZxFecFina,
                                              f->EdtCodProt, f->EdtNomProt, f->ZPFieldCodProt, f->GroupBox1,
                                              f->LblNroRegistros};
    std::map<QWidget*, QRect> placed;
    for (QWidget* w : parameters)
        placed[w] = w->geometry();
    const QRect grid = f->ZentixDBgrid1->geometry();
    const QRect buttons = f->PnlOkCancel->geometry();
    const QRect accept = f->BitBtnAcepta->geometry();
    const QRect query = f->ZXDBQbe1->geometry();
    EXPECT_EQ(grid, QRect(16, 136, 649, 154)) << "the designed place at the designed size";
    EXPECT_EQ(buttons.topLeft(), QPoint(220, 296));
    // The distance is measured from the client area of the scroll box and not from the form, since
    // that is the area the panel is placed in.
    const int below = f->ScBFrm->Client()->height() - buttons.bottom();

    f->resize(1600, 1000);
    QApplication::processEvents();
    // The window gains 910 by 503 pixels and the grid must take all of them: 649 by 154 becomes
    // 1559 by 657, with its top left corner unmoved.
    EXPECT_EQ(f->ZentixDBgrid1->geometry(), grid.adjusted(0, 0, 1600 - 690, 1000 - 497)) << "all the room, both ways";
    EXPECT_EQ(f->PnlOkCancel->size(), buttons.size());
    EXPECT_EQ(f->PnlOkCancel->x(), buttons.x());
    EXPECT_EQ(f->ScBFrm->Client()->height() - f->PnlOkCancel->geometry().bottom(), below) << "under the grid, as far from the bottom";
    EXPECT_GT(f->PnlOkCancel->y(), f->ZentixDBgrid1->geometry().bottom());
    EXPECT_EQ(f->BitBtnAcepta->geometry(), accept);
    EXPECT_EQ(f->ZXDBQbe1->geometry(), query);
    for (QWidget* w : parameters)
        EXPECT_EQ(w->geometry(), placed[w]) << w->objectName().toStdString();

    // Smaller than designed: nothing shrinks, the box scrolls.
    f->resize(640, 400);
    QApplication::processEvents();
    // The form has just come back from 1600 by 1000, so equality with the first geometry also
    // shows that enlarging leaves no trace.
    EXPECT_EQ(f->ZentixDBgrid1->geometry(), grid);
    EXPECT_EQ(f->PnlOkCancel->geometry(), buttons);
    // A client area wider than the 640 pixel window means that the contents kept their width and
    // are reached by scrolling.
    EXPECT_GE(f->ScBFrm->Client()->width(), 676);
    EXPECT_GT(f->ScBFrm->Client()->height(), f->ScBFrm->viewport()->height());
    EXPECT_TRUE(f->ScBFrm->verticalScrollBar()->isVisible());
}

TEST_F(Screen, ColumnsAreWideEnoughForTheirTitlesAndTheirFirstRows)
{
    LoadSqlite();
    TZentixDBgrid* grid = Form()->ZentixDBgrid1;
    QHeaderView* titles = grid->horizontalHeader();
    // Titles are measured in the header's font and cells in the grid's own, as the two may differ.
    // With zero rows only the titles are checked, which is the state before any query.
    auto check = [&](int rows) {
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_LE(titles->fontMetrics().horizontalAdvance(title), titles->sectionSize(c)) << title.toStdString();
            for (int r = 0; r < rows; ++r) {
                const QString cell = grid->model()->index(r, c).data().toString();
                EXPECT_LE(grid->fontMetrics().horizontalAdvance(cell), titles->sectionSize(c)) << cell.toStdString();
            }
        }
    };
    check(0);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // Fatal on purpose, because the next call reads ten rows by index.
    ASSERT_EQ(grid->model()->rowCount(), 10) << Errors.join('|').toStdString();
    check(10);
}

TEST_F(Screen, AmountsReadAsInColombiaAndTheValuesStayAsTheyAre)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    TZentixDBgrid* grid = Form()->ZentixDBgrid1;
    auto column = [&](const char* name) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->Model()->FieldAt(c)->FieldName() == QLatin1String(name))
                return c;
        return -1;
    };
    const int value = column("VAL_ACUM");
    const int quantity = column("CAN_ACUM");
    const int employee = column("COD_EMPL");
    const int date = column("FEC_FINA");
    TField* valueField = Module()->QryNmRpans->FieldByName(QStringLiteral("VAL_ACUM"));
    // The shown texts by the stored value of the row.
    struct Case { double stored; const char* value; const char* quantity; };
    // The stored amount serves as the key that finds the row, so it must be unique within the
    // fixture's January. The value shows two decimals even when whole, while a quantity shows only
    // those it has, and some rows show none.
    const Case cases[] = {
        {1500001, "1.500.001,00", "15"},
        {-60000, "-60.000,00", ""},
        {125000, "125.000,00", ""},
        {45000.5, "45.000,50", "2,5"},
        {80000, "80.000,00", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        int row = -1;
        // The same index is used for the grid and for the dataset. That is valid only because
        // nothing has been sorted since the query ran.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (!valueField->IsNullAt(std::size_t(r)) && valueField->FloatAt(std::size_t(r)) == c.stored)
                row = r;
        ASSERT_GE(row, 0);
        EXPECT_EQ(grid->model()->index(row, value).data().toString(), QString::fromUtf8(c.value));
        EXPECT_EQ(grid->model()->index(row, quantity).data().toString(), QString::fromUtf8(c.quantity));
        // The grid's format must not reach the field: 45000.5 reads "45.000,50" on screen and is
        // still "45000.5" as the field's text.
        EXPECT_EQ(valueField->AsStringAt(std::size_t(row)), QString::number(c.stored, 'g', QLocale::FloatingPointShortest)) << "the value keeps its form";
        // Identifications and dates keep theirs.
        EXPECT_FALSE(grid->model()->index(row, employee).data().toString().contains('.'));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"))
                        .match(grid->model()->index(row, date).data().toString()).hasMatch());
    }
}

TEST_F(Screen, TheGridIsForReadingAndSortingWithoutTouchingTheQuery)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    TZentixDBgrid* grid = Form()->ZentixDBgrid1;
    NClientDataSet* detail = Module()->QryNmRpans;
    TField* valueField = detail->FieldByName(QStringLiteral("VAL_ACUM"));
    // Reads the dataset by its own row numbers and never through the grid, so it can tell a sorted
    // view from a reordered dataset.
    auto datasetValues = [&] {
        QStringList values;
        for (int r = 0; r < detail->RecordCount(); ++r)
            values << valueField->AsStringAt(std::size_t(r));
        return values;
    };
    const QStringList before = datasetValues();

    grid->setFocus();
    // Row index 2 is the third record. RecNo counts from one, hence the 3 expected below, which
    // also shows that none of the keys moved the record.
    grid->setCurrentIndex(grid->model()->index(2, 2));
    QTest::keyClicks(grid, QStringLiteral("Zz9"));
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->viewport()->findChild<QLineEdit*>(), nullptr) << "no editor opens";
    EXPECT_EQ(detail->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(detail->RecNo(), 3);
    EXPECT_EQ(datasetValues(), before);

    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->Model()->FieldAt(c)->FieldName() == QLatin1String("VAL_ACUM"))
            column = c;
    QHeaderView* titles = grid->horizontalHeader();
    const QPoint title(titles->sectionViewportPosition(column) + 5, titles->height() / 2);
    // Both passes click the same title: the first click sorts upwards and the second turns the
    // order round.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, title);
        std::vector<double> shown;
        for (int view = 0; view < grid->model()->rowCount(); ++view) {
            // Once sorted, a row of the view is no longer the row of the dataset with that number,
            // so each one is translated before its value is read.
            const std::size_t row = std::size_t(grid->Model()->DataSetRow(view));
            if (!valueField->IsNullAt(row))
                shown.push_back(valueField->FloatAt(row));
        }
        EXPECT_EQ(shown.size(), 10u);
        if (order == Qt::AscendingOrder)
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        else
            EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
        EXPECT_EQ(titles->sortIndicatorOrder(), order);
        EXPECT_EQ(datasetValues(), before) << "the query's rows keep their order";
        // The current cell has to follow its record to wherever the sort puts it, so translating
        // it back gives the dataset row the cursor was on.
        EXPECT_EQ(grid->Model()->DataSetRow(grid->currentIndex().row()), detail->RecNo() - 1);
    }
    // A new query shows its rows as they come.
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    EXPECT_EQ(grid->Model()->SortColumn(), -1);
    EXPECT_EQ(titles->sortIndicatorSection(), -1);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Screen, TheKeyboardRunsTheQueryAndAcceptAndEditsTheDates)
{
    LoadSqlite();
    TFrmNmRpans* f = Form();
    f->EdtFecInic->SetText(QStringLiteral("01/01/2024"));
    f->EdtFecFina->SetText(QStringLiteral("31/01/2024"));
    // Answers the conditions dialog in its place, accepting without adding any, so the shortcuts
    // can run the query with no window waiting.
    f->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
    struct Keys { const char* what; Qt::Key key; Qt::KeyboardModifiers modifiers; };
    const Keys queries[] = {{"F5", Qt::Key_F5, Qt::NoModifier}, {"Alt+C", Qt::Key_C, Qt::AltModifier}};
    for (const Keys& k : queries) {
        SCOPED_TRACE(k.what);
        QTest::mouseClick(f->ChkNomVaca, Qt::LeftButton);
        QTest::mouseClick(f->ChkNomVaca, Qt::LeftButton); // closes the query, keeps the type ticked
        ASSERT_FALSE(Module()->QryNmRpans->Active());
        // The shortcuts must work while a text box has the focus, which is where a key could be
        // taken as typing instead.
        f->EdtCodProt->setFocus();
        QTest::keyClick(f->EdtCodProt, k.key, k.modifiers);
        EXPECT_TRUE(Module()->QryNmRpans->Active());
        EXPECT_EQ(f->ZentixDBgrid1->model()->rowCount(), 10);
    }
    // With the query closed again, Aceptar can only refuse, and that refusal is the proof that the
    // key reached it. The list was not emptied before, so it also shows that the two queries
    // reported nothing.
    QTest::mouseClick(f->ChkNomVaca, Qt::LeftButton);
    QTest::mouseClick(f->ChkNomVaca, Qt::LeftButton);
    QTest::keyClick(f->EdtCodProt, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(Errors, QStringList{kNoRows}) << "Alt+A pressed Aceptar";

    // No two captions underline the same letter.
    std::map<QString, QString> letters;
    for (QAbstractButton* b : f->findChildren<QAbstractButton*>()) {
        // The result is empty for a caption with no marked letter. The two left to count are the
        // query button and Aceptar, the ones reached above with Alt+C and Alt+A.
        const QString mnemonic = QKeySequence::mnemonic(b->text()).toString();
        if (mnemonic.isEmpty())
            continue;
        EXPECT_EQ(letters.count(mnemonic), 0u) << mnemonic.toStdString();
        letters[mnemonic] = b->objectName();
    }
    EXPECT_EQ(letters.size(), 2u);

    // The date boxes: all selected on entering, Ctrl+A, Ctrl+C, and a paste judged like typing.
    Errors.clear();
    TEdit* box = f->EdtFecFina;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(box->selectedText(), "31/01/2024") << "a click selects it all";
    // End drops the selection left by the click, so the next check can only pass through Ctrl+A.
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box->selectedText(), "31/01/2024");
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "31/01/2024");
    // Dropping everything but digits and slashes turns this into "29/02/2024". As 2024 is a leap
    // year that is a real date, so leaving the box afterwards must report nothing.
    QApplication::clipboard()->setText(QStringLiteral(" 2x9/0 2-/20\t24 y más"));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->Text(), "29/02/2024") << "only what typing would let in";
    f->EdtCodProt->setFocus();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    // Entering by keyboard is a separate path from the click tested above, so the focus is given
    // with the reason a Tab would carry.
    f->EdtFecInic->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(f->EdtFecInic->selectedText(), f->EdtFecInic->Text());
}

TEST_F(Screen, AMessageBoxIsWideEnoughForItsTitleAndTheFrame)
{
    LoadSqlite();
    Application->SetMessageHook(nullptr);
    const QString titles[] = {QStringLiteral("Reporte DANE Minavel"),
                              QStringLiteral("GESTIÓN Y ADMÓN. DE REC. HUMANOS - Nómina - Reporte DANE Minavel"),
                              QStringLiteral("Reporte DANE Minavel - GESTIÓN Y ADMÓN. DE REC. HUMANOS - Nómina - Tipos")};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        int width = 0;
        int needed = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The width has to be read while the box is open, and accepting it is what lets the
            // blocked call below return.
            width = box->width();
            // The title in the title bar's face, and room for the frame's icon and three buttons.
            needed = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) + 100;
            box->accept();
        });
        // The message is kept very short so that its own text cannot be what makes the box wide
        // enough for the title.
        Application->MessageBox(QStringLiteral("Sí."), title, MB_OK);
        EXPECT_GE(width, needed);
    }
}

} // namespace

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
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

using Screen = ReportFixture;

const char* const kNoRows = "No ha seleccionado ningún registro para procesar...";

// Leaves the box with this text typed in it, as the user does with Tab or a click elsewhere.
void TypeAndLeave(TEdit* box, const QString& text, QWidget* next)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    next->setFocus();
}

// Opens the calendar with the mouse and picks the day with Enter.
void PickWithCalendar(TZxFecha* button, const QDate& day)
{
    QTest::mouseClick(button, Qt::LeftButton);
    QCalendarWidget* calendar = button->Calendar();
    ASSERT_NE(button->Popup(), nullptr);
    calendar->setSelectedDate(day);
    QTest::keyClick(calendar->findChild<QAbstractItemView*>(), Qt::Key_Return);
    ASSERT_EQ(button->Popup(), nullptr) << "the pick closes the calendar";
}

TEST_F(Screen, ChangesAfterAQueryCloseItAndAcceptThenRefuses)
{
    LoadSqlite();
    struct Change {
        const char* what;
        std::function<void(TFrmNmRpans*)> make;
        bool closes;
    };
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
        Errors.clear();
        Form()->EdtCodProt->SetText(QStringLiteral("5"));
        Form()->EdtCodProtExit(Form()->EdtCodProt);
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_TRUE(Module()->QryNmRpans->Active()) << Errors.join('|').toStdString();
        ASSERT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 5);

        c.make(Form());
        EXPECT_EQ(Module()->QryNmRpans->Active(), !c.closes);
        EXPECT_EQ(Form()->ZentixDBgrid1->model()->rowCount() == 0, c.closes) << "a closed query empties the grid";
        if (!c.closes)
            continue;
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        Errors.removeAll(QStringLiteral("Formato de fecha no válido...")); // said by the box left without a date
        EXPECT_EQ(Errors, QStringList{kNoRows});
        EXPECT_TRUE(QDir(ExportDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

TEST_F(Screen, AnEmptiedPrototypeBoxMeansNoPrototypeAtTheNextQuery)
{
    LoadSqlite();
    Form()->EdtCodProt->SetText(QStringLiteral("5"));
    Form()->EdtCodProtExit(Form()->EdtCodProt);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    const std::size_t withPrototype = DetailValues().size();
    TypeAndLeave(Form()->EdtCodProt, QString(), Form()->EdtFecInic);
    EXPECT_EQ(Form()->EdtNomProt->Text(), "");
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    EXPECT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 0);
    EXPECT_EQ(DetailValues().size(), withPrototype + 1) << "the prototype's January value comes back";

    // A code typed and never left (the query button takes no focus) is the one the query uses.
    Form()->EdtCodProt->setFocus();
    Form()->EdtCodProt->SetText(QStringLiteral("5"));
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    EXPECT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 5);
    EXPECT_EQ(Form()->EdtNomProt->Text(), "Provisiones");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Screen, TheStatusBandTellsWhatTheQueryFound)
{
    LoadSqlite();
    const QString idle = Form()->LblStatus->Caption();
    EXPECT_TRUE(idle.startsWith("Empresa 1")) << idle.toStdString();
    struct Case { const char* from; const char* to; const char* shown; };
    const Case cases[] = {
        {"01/01/2024", "31/01/2024", "10 registros"},
        {"01/01/2030", "31/01/2030", "La consulta no encontró registros"},
        {"10/01/2024", "10/01/2024", "1 registro"},
    };
    for (const Case& c : cases) {
        RunQuery(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        EXPECT_EQ(Form()->LblStatus->Caption(), QString::fromUtf8(c.shown)) << c.from;
    }
    EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0") << "the count label keeps its own rule";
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
        qputenv("ZENTIX_OPEN_COMMAND", c.opener);
        QList<int> flags;
        QStringList texts;
        Application->SetMessageHook([&](const QString& text, const QString&, int f) {
            texts << text;
            flags << f;
            return IDOK;
        });
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        const QString file = Module()->ncExcelExport->LastFile();
        ASSERT_TRUE(QFileInfo(file).isFile());
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(ExportDir).absoluteFilePath());
        EXPECT_EQ(Form()->LblStatus->Caption(), QStringLiteral("Archivo generado: %1 (9 filas)").arg(file));
        ASSERT_EQ(texts.size(), c.told ? 2 : 1) << texts.join('|').toStdString();
        if (c.told) {
            EXPECT_TRUE(texts[1].contains(file)) << texts[1].toStdString();
            EXPECT_TRUE(texts[1].contains("no se pudo abrir", Qt::CaseInsensitive)) << texts[1].toStdString();
            EXPECT_EQ(flags[1] & 0xF0, MB_ICONINFORMATION) << "the file is there: no error";
        }
        QFile::remove(file);
    }
    qputenv("ZENTIX_OPEN_COMMAND", "none");
}

// Under LANG=C (as ctest runs this program) the widgets' own texts are still Spanish.
TEST_F(Screen, CalendarAndMessageBoxesSpeakSpanishWhateverTheLocale)
{
    LoadSqlite(Day(2023, 12, 15));
    QTest::mouseClick(Form()->ZxFecInic, Qt::LeftButton);
    ASSERT_NE(Form()->ZxFecInic->Popup(), nullptr);
    auto* month = Form()->ZxFecInic->Calendar()->findChild<QToolButton*>("qt_calendar_monthbutton");
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), "diciembre");
    QTest::keyClick(Form()->ZxFecInic->Calendar()->findChild<QAbstractItemView*>(), Qt::Key_Escape);

    std::unique_ptr<QMenu> menu(Form()->EdtFecInic->createStandardContextMenu());
    QStringList actions;
    for (QAction* a : menu->actions())
        actions << a->text().remove('&').section('\t', 0, 0);
    EXPECT_TRUE(actions.contains("Copiar") && actions.contains("Pegar")) << actions.join('|').toStdString();

    Application->SetMessageHook(nullptr);
    struct Box { int flags; QStringList buttons; };
    const Box boxes[] = {
        {MB_OKCANCEL | MB_ICONQUESTION, {"Aceptar", "Cancelar"}},
        {MB_YESNO | MB_ICONQUESTION, {"Sí", "No"}},
    };
    for (const Box& b : boxes) {
        QStringList seen;
        QWidget* over = nullptr;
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
    for (int i = 0; i < 14; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
        if (auto* grid = qobject_cast<TZentixDBgrid*>(focused)) {
            // Empty, it has no current cell to show the focus on: its frame shows it.
            const QImage picture = grid->grab().toImage();
            EXPECT_EQ(picture.pixelColor(0, picture.height() / 2), grid->ColorFoco());
        }
        chain << focused->objectName();
    }
    EXPECT_EQ(chain, (QStringList{"EdtFecInic", "EdtFecFina", "EdtCodProt", "EdtNomProt", "ChkNomNorm", "ChkNomVaca",
                                  "ChkNomDefi", "ChkNomAdic", "ChkNomCesa", "ChkNomPrix", "ChkNomExtr", "ChkNomPrim",
                                  "ZentixDBgrid1", "BitBtnAcepta", "EdtFecInic"}));
}

} // namespace

// The process information window driven through its public operations, with the clock set by the
// test for the time texts.
#include "UINFOP50.h"
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

// A TDateTime counts days, so adding the time part puts the start at 9:00 that morning. Elapsed
// times in the tests come from moving away from this value, never from the real clock.
const TDateTime kInicio = EncodeDate(2024, 3, 14) + EncodeTime(9, 0, 0, 0);

class InfoP50 : public ::testing::Test {
protected:
    // The time is set and the clock installed before the window is built, so a clock reading made
    // during construction already gets kInicio.
    void SetUp() override
    {
        FAhora = kInicio;
        // The lambda reads FAhora at each call, so moving FAhora is enough to move the window's
        // time; the clock need not be installed again.
        SetClock([this] { return FAhora; });
        Frm = new TFrmInfoP50(Application);
    }
    // The lambda holds a pointer to this fixture object, and GoogleTest makes a new one for each
    // test. It has to be dropped here, once the window is gone, or the clock would outlive the
    // variable it reads.
    void TearDown() override
    {
        delete Frm;
        SetClock({});
    }
    // Steps shorter than a day only. A whole day is added to FAhora directly as 1.0.
    void Avanzar(int h, int m, int s, int ms) { FAhora += EncodeTime(h, m, s, ms); }
    // One complete item. Both calls are needed: the first moves the "n de total" counter, the
    // second moves the bar and its colour.
    void Item(const QString& nombre = QStringLiteral("item"))
    {
        Frm->NombreItemActual(nombre);
        Frm->ItemActualTerminado();
    }
    QColor Color() const { return Frm->GBarraDeAvance->ForeColor(); }

    TDateTime FAhora = 0;
    TFrmInfoP50* Frm = nullptr;
};

TEST_F(InfoP50, NewWindowLayout)
{
    EXPECT_EQ(Frm->objectName(), QStringLiteral("FrmInfoP50"));
    EXPECT_EQ(Frm->Caption(), QStringLiteral("Información del Proceso"));
    EXPECT_EQ(Frm->size(), QSize(507, 181));
    // Construction alone does not show the window; Inicializar does.
    EXPECT_FALSE(Frm->isVisible());

    // Positions are relative to each control's parent, which is why several start near 0. The
    // three outer panels stack without gaps: 0 + 89 = 89, 89 + 60 = 149, 149 + 31 = 180, inside
    // the window's 181.
    const struct { const char* name; QRect geometry; } controls[] = {
        {"PSuperior", {0, 0, 507, 89}},
        {"GBTiempos", {0, 89, 507, 60}},
        {"PInferior", {0, 149, 507, 31}},
        {"LNombreItemActual", {8, 8, 331, 13}},
        {"LItemActual", {352, 8, 137, 13}},
        {"LMensajeDelProceso", {120, 24, 377, 13}},
        {"LUltimoError", {72, 40, 417, 25}},
        {"LUltimoTiempo", {144, 0, 129, 13}},
        {"LTiempoTranscurrido", {144, 12, 137, 13}},
        {"GBarraDeAvance", {4, 2, 493, 11}},
        {"SBVerDetalles", {194, 5, 95, 25}},
        {"BDetenerProceso", {294, 5, 131, 25}},
        {"BSalir", {430, 5, 75, 25}},
    };
    for (const auto& c : controls) {
        // The lookup goes by object name, so renaming a control fails here even if its geometry is
        // right.
        auto* widget = Frm->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
    }
    // For these labels only the position and text are compared, not the size.
    const struct { const char* name; QPoint at; const char* text; } labels[] = {
        {"LMensaje", {8, 24}, "Mensaje del Proceso:"},
        {"LUltimo", {8, 40}, "Ultimo Error:"},
        {"LErrores", {8, 72}, "Número de errores producidos:"},
        {"LNumeroDeErroresProducidos", {160, 72}, ""},
        {"LUltimoT", {5, -1}, "Ultimo tiempo Registrado:"},
        {"LTmpTrn", {7, 12}, "Tiempo Transcurrido:"},
    };
    for (const auto& c : labels) {
        auto* label = Frm->findChild<TLabel*>(QLatin1String(c.name));
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->pos(), c.at) << c.name;
        EXPECT_EQ(label->Caption(), QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(Frm->GBTiempos->Caption(), QStringLiteral(" Estadísticas "));
    EXPECT_EQ(Frm->PSuperior1->height(), 26);
    EXPECT_EQ(Frm->PInferior1->height(), 17);
    EXPECT_EQ(Frm->SBVerDetalles->Caption(), QStringLiteral("&Ver Detalles"));
    EXPECT_EQ(Frm->BDetenerProceso->Caption(), QStringLiteral("Detener Proceso"));
    EXPECT_EQ(Frm->BSalir->Caption(), QStringLiteral("&Salir"));
    for (TSpeedButton* button : {Frm->SBVerDetalles, Frm->BDetenerProceso, Frm->BSalir}) {
        EXPECT_TRUE(button->Flat()) << button->objectName().toStdString();
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    }
    EXPECT_EQ(Frm->GBarraDeAvance->ForeColor(), QColor(0, 255, 0));
    EXPECT_EQ(Frm->GBarraDeAvance->BackColor(), QColor(255, 255, 255));
    EXPECT_EQ(Frm->GBarraDeAvance->MaxValue(), 0);
    // No run has been started yet, so a loop that asks before Inicializar is told not to go on.
    EXPECT_FALSE(Frm->ContinuarProceso());
}

TEST_F(InfoP50, InicializarResetsEverything)
{
    // The second argument marks a new run; false means a further phase of the same run, which
    // keeps the errors, the run clock and a pending stop.
    Frm->Inicializar(120, true);
    EXPECT_TRUE(Frm->isVisible());
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("0 de 120"));
    EXPECT_EQ(Frm->LNumeroDeErroresProducidos->Caption(), QStringLiteral("0"));
    EXPECT_EQ(Frm->LUltimoError->Caption(), QString());
    // The reset texts are padded differently from measured ones: an item time later reads like
    // "2m:3s:500ms", without leading zeros.
    EXPECT_EQ(Frm->LUltimoTiempo->Caption(), QStringLiteral("00m:00s:00ms"));
    EXPECT_EQ(Frm->LTiempoTranscurrido->Caption(), QStringLiteral("0h:00m:00s"));
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QString());
    EXPECT_EQ(Frm->LNombreItemActual->Caption(), QString());
    EXPECT_EQ(Frm->GBarraDeAvance->MaxValue(), 120);
    EXPECT_EQ(Frm->GBarraDeAvance->Progress(), 0);
    EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("0%"));
    EXPECT_EQ(Color(), QColor(0, 255, 0));
    // Stop and exit are enabled in turn: stop while the run lasts, exit once Finalizar has been
    // called.
    EXPECT_TRUE(Frm->BDetenerProceso->isEnabled());
    EXPECT_FALSE(Frm->BSalir->isEnabled());
    EXPECT_TRUE(Frm->ContinuarProceso());
}

TEST_F(InfoP50, CounterMovesAtItemStartAndBarAtItemEnd)
{
    Frm->Inicializar(10, true);
    // Two finished items put the bar at 2 of 10, 20%. Starting the third moves the counter to 3 at
    // once, but the bar waits for its end to reach 30%.
    Item();
    Item();
    Frm->NombreItemActual(QStringLiteral("tercero"));
    EXPECT_EQ(Frm->LNombreItemActual->Caption(), QStringLiteral("tercero"));
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("3 de 10"));
    EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("20%"));
    Frm->ItemActualTerminado();
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("3 de 10"));
    EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("30%"));
}

TEST_F(InfoP50, ExplicitItemNumberThenNextOne)
{
    Frm->Inicializar(120, true);
    // An explicit number replaces the counter, and a call without one adds 1 to whatever is there:
    // 7 then 8, 40 then 41. Both naming methods share that counter.
    Frm->NombreItemActual(QStringLiteral("A"), 7);
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("7 de 120"));
    Frm->NombreItemActual(QStringLiteral("B"));
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("8 de 120"));
    Frm->EmpleadoActual(1, QStringLiteral("C"), 40);
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("40 de 120"));
    Frm->EmpleadoActual(2, QStringLiteral("D"));
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("41 de 120"));
}

TEST_F(InfoP50, EmployeeIdentificationIsRoundedAndFollowedByThreeSpaces)
{
    Frm->Inicializar(120, true);
    // The first argument is the identification shown in the name, not the position in the run; the
    // position is the optional third one.
    Frm->EmpleadoActual(812, QStringLiteral("ANA MARIA PEREZ"));
    EXPECT_EQ(Frm->LNombreItemActual->Caption(), QStringLiteral("812   ANA MARIA PEREZ"));
    Frm->EmpleadoActual(12.6L, QStringLiteral("LUIS"), 5);
    EXPECT_EQ(Frm->LNombreItemActual->Caption(), QStringLiteral("13   LUIS"));
    // This identification does not fit in 32 bits, so rounding through an int would spoil it.
    Frm->EmpleadoActual(1234567890123.0L, QStringLiteral("X"));
    EXPECT_EQ(Frm->LNombreItemActual->Caption(), QStringLiteral("1234567890123   X"));
    // The value labels keep their design size, however long the text.
    Frm->EmpleadoActual(7, QString(300, QLatin1Char('W')));
    Frm->MensajeDelProceso(QString(300, QLatin1Char('M')));
    EXPECT_EQ(Frm->LNombreItemActual->width(), 331);
    EXPECT_EQ(Frm->LMensajeDelProceso->width(), 377);
}

TEST_F(InfoP50, LastErrorNamesTheItemAndCounts)
{
    Frm->Inicializar(120, true);
    // The error text takes its prefix from the item named last, so the item has to be named before
    // its error is reported.
    Frm->NombreItemActual(QStringLiteral("X"));
    Frm->UltimoError(QStringLiteral("E"));
    EXPECT_EQ(Frm->LUltimoError->Caption(), QStringLiteral("X: E"));
    EXPECT_EQ(Frm->LNumeroDeErroresProducidos->Caption(), QStringLiteral("1"));
    Frm->NombreItemActual(QStringLiteral("Y"));
    Frm->UltimoError(QStringLiteral("F"));
    EXPECT_EQ(Frm->LUltimoError->Caption(), QStringLiteral("Y: F"));
    EXPECT_EQ(Frm->LNumeroDeErroresProducidos->Caption(), QStringLiteral("2"));
    // An empty error clears the line: it gets no "Y: " prefix and is not counted, so the total
    // stays at 2.
    Frm->UltimoError(QString());
    EXPECT_EQ(Frm->LUltimoError->Caption(), QString());
    EXPECT_EQ(Frm->LNumeroDeErroresProducidos->Caption(), QStringLiteral("2"));

    // A further phase keeps the errors; a new run clears them.
    Frm->UltimoError(QStringLiteral("G"));
    // The item counter and total start over at "0 de 5" even though the error text and its count,
    // 2 + 1 = 3, are carried into the phase.
    Frm->Inicializar(5, false);
    EXPECT_EQ(Frm->LUltimoError->Caption(), QStringLiteral("Y: G"));
    EXPECT_EQ(Frm->LNumeroDeErroresProducidos->Caption(), QStringLiteral("3"));
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("0 de 5"));
    Frm->Inicializar(5, true);
    EXPECT_EQ(Frm->LUltimoError->Caption(), QString());
    EXPECT_EQ(Frm->LNumeroDeErroresProducidos->Caption(), QStringLiteral("0"));
}

TEST_F(InfoP50, StopShowsItsMessageThenSilencesTheRest)
{
    Frm->Inicializar(10, true);
    Frm->MensajeDelProceso(QStringLiteral("copiando"));
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QStringLiteral("copiando"));
    Frm->BDetenerProceso->click(); // the signal path, as a user's click takes it
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QStringLiteral("DETENIENDO EL PROCESO..."));
    EXPECT_FALSE(Frm->ContinuarProceso());
    // After a stop the message line is closed to later texts, including the "PROCESO TERMINADO"
    // that Finalizar would otherwise show. The buttons and the bar colour still change as at any
    // end.
    Frm->MensajeDelProceso(QStringLiteral("otra cosa"));
    Frm->Inicializar(10, false); // a further phase does not empty the line either
    Item();
    Frm->Finalizar();
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QStringLiteral("DETENIENDO EL PROCESO..."));
    EXPECT_FALSE(Frm->ContinuarProceso());
    EXPECT_TRUE(Frm->BSalir->isEnabled());
    EXPECT_FALSE(Frm->BDetenerProceso->isEnabled());
    EXPECT_EQ(Color(), QColor(0, 0, 255));

    // Only a new run listens again.
    Frm->Inicializar(10, true);
    EXPECT_TRUE(Frm->ContinuarProceso());
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QString());
    Frm->Finalizar();
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QStringLiteral("PROCESO TERMINADO"));
}

TEST_F(InfoP50, StopWaitingInTheQueueIsTakenByThePump)
{
    Frm->Inicializar(10, true);
    // A queued click does not run until events are processed, as with a user's click while the
    // process is busy. ContinuarProceso still answers true on the next line, so it does not
    // process events itself.
    QMetaObject::invokeMethod(Frm->BDetenerProceso, "click", Qt::QueuedConnection);
    EXPECT_TRUE(Frm->ContinuarProceso());
    Frm->Inicializar(10, false); // always pumps once
    EXPECT_FALSE(Frm->ContinuarProceso());
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QStringLiteral("DETENIENDO EL PROCESO..."));
}

TEST_F(InfoP50, MessagesBeforeTheFirstResetAreIgnored)
{
    // Messages are refused until a run has been started with true. A phase started with false does
    // not open the line, nor does it make ContinuarProceso true.
    Frm->MensajeDelProceso(QStringLiteral("hola"));
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QString());
    Frm->Inicializar(3, false);
    Frm->MensajeDelProceso(QStringLiteral("hola"));
    EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QString());
    EXPECT_FALSE(Frm->ContinuarProceso());
}

TEST_F(InfoP50, ItemAndRunTimes)
{
    Frm->Inicializar(10, true);
    Avanzar(0, 10, 0, 0); // the run clock starts at the first item, not at Inicializar
    Frm->NombreItemActual(QStringLiteral("uno"));
    // The item time leaves out the hours and the run time leaves out the milliseconds, so 1 h 2
    // min 3.5 s reads "2m:3s:500ms" in one and "1h:02m:03s" in the other. The ten minutes before
    // the first item appear in neither.
    Avanzar(1, 2, 3, 500);
    Frm->ItemActualTerminado();
    EXPECT_EQ(Frm->LUltimoTiempo->Caption(), QStringLiteral("2m:3s:500ms"));
    EXPECT_EQ(Frm->LTiempoTranscurrido->Caption(), QStringLiteral("1h:02m:03s"));

    Frm->NombreItemActual(QStringLiteral("dos"));
    // The run has now lasted 1 h 2 min 5.545 s. It shows 05, not 06: seconds are cut, not rounded.
    Avanzar(0, 0, 2, 45);
    Frm->EmpleadoActualTerminado();
    EXPECT_EQ(Frm->LUltimoTiempo->Caption(), QStringLiteral("0m:2s:45ms"));
    EXPECT_EQ(Frm->LTiempoTranscurrido->Caption(), QStringLiteral("1h:02m:05s"));

    // A further phase keeps the run clock; past 24 hours only the time of day shows.
    Frm->Inicializar(10, false);
    // The day passes between two items, so it belongs to the run but not to the next item, which
    // still measures 7 ms. The run stands at 25 h 2 min 5.552 s and shows 1h:02m:05s.
    FAhora += 1.0;
    Frm->NombreItemActual(QStringLiteral("tres"));
    Avanzar(0, 0, 0, 7);
    Frm->EmpleadoActualTerminado(1);
    EXPECT_EQ(Frm->LUltimoTiempo->Caption(), QStringLiteral("0m:0s:7ms"));
    Frm->Finalizar();
    EXPECT_EQ(Frm->LTiempoTranscurrido->Caption(), QStringLiteral("1h:02m:05s"));

    // A new run starts its clock again.
    Frm->Inicializar(10, true);
    // These five minutes come before the run's first item and are not counted; only the nine
    // seconds after it are.
    Avanzar(0, 5, 0, 0);
    Frm->NombreItemActual(QStringLiteral("cuatro"));
    Avanzar(0, 0, 9, 0);
    Frm->ItemActualTerminado();
    EXPECT_EQ(Frm->LTiempoTranscurrido->Caption(), QStringLiteral("0h:00m:09s"));
}

// The count given to Inicializar and the number of items really run are separate: the length of
// afterEachItem decides the latter, so a case can run past its count.
struct ColorRun {
    const char* name;
    int items;
    std::vector<QColor> afterEachItem;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const ColorRun& r) { return os << r.name; }

class InfoP50Colors : public InfoP50, public ::testing::WithParamInterface<ColorRun> {};

TEST_P(InfoP50Colors, GreenThroughYellowToRedThenBlue)
{
    const ColorRun& run = GetParam();
    Frm->Inicializar(run.items, true);
    // Colours are checked after each item, since each one builds on the colour before it.
    for (std::size_t i = 0; i < run.afterEachItem.size(); ++i) {
        Item();
        EXPECT_EQ(Color(), run.afterEachItem[i]) << "after item " << i + 1;
    }
    Frm->Finalizar();
    EXPECT_EQ(Color(), QColor(0, 0, 255));
}

// The values match a step of 510 / count, added to red in the first half, then taken from green,
// within 0 to 255. Ten items step by 51 and reach yellow at the fifth. Three step by 170: red gets
// one step (3 / 2 = 1), then green goes 255, 85, 0. One item has no first half (1 / 2 = 0), so red
// stays 0 and green drops to 0: black. The case names become part of the test names, so they must
// be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Runs, InfoP50Colors,
    ::testing::Values(
        ColorRun{"TenItems", 10,
                 {{51, 255, 0}, {102, 255, 0}, {153, 255, 0}, {204, 255, 0}, {255, 255, 0},
                  {255, 204, 0}, {255, 153, 0}, {255, 102, 0}, {255, 51, 0}, {255, 0, 0}}},
        ColorRun{"OneItemTurnsBlack", 1, {{0, 0, 0}}},
        ColorRun{"ThreeItems", 3, {{170, 255, 0}, {170, 85, 0}, {170, 0, 0}}},
        // Items beyond the count keep the bar full and the colour where it ended.
        ColorRun{"MoreItemsThanCount", 2, {{255, 255, 0}, {255, 0, 0}, {255, 0, 0}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(InfoP50, ItemNumberAboveTheCountFillsTheBar)
{
    Frm->Inicializar(120, true);
    Frm->EmpleadoActual(1, QStringLiteral("A"));
    // An explicit number at the end of an item sets the bar's position instead of adding one. The
    // gauge holds it within 0 and 120, so 500 fills the bar and -3 empties it.
    Frm->EmpleadoActualTerminado(500);
    EXPECT_EQ(Frm->GBarraDeAvance->Progress(), 120);
    EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("100%"));
    Frm->EmpleadoActualTerminado(-3);
    EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("0%"));
}

TEST_F(InfoP50, DetailsTwiceRestoresTheLayout)
{
    Frm->Inicializar(10, true);
    // Measured after Inicializar has shown the window and before any click, to compare against
    // when the details come back.
    const int alto = Frm->frameGeometry().height();
    const int altoCliente = Frm->Height();
    const QRect grupo = Frm->GBTiempos->geometry();
    const QRect botones = Frm->PInferior->geometry();
    const QRect barra = Frm->PInferior1->geometry();

    Frm->SBVerDetalles->click();
    // 115 is what gets hidden: PSuperior's 89 plus PSuperior1's 26. The second lies inside the
    // statistics box, whose height therefore falls from 60 to 34.
    EXPECT_EQ(Frm->frameGeometry().height(), alto - 115);
    EXPECT_EQ(Frm->Height(), altoCliente - 115);
    EXPECT_EQ(Frm->GBTiempos->height(), 34);
    EXPECT_FALSE(Frm->PSuperior->isVisible());
    EXPECT_FALSE(Frm->PSuperior1->isVisible());
    EXPECT_TRUE(Frm->GBarraDeAvance->isVisible());
    EXPECT_TRUE(Frm->BDetenerProceso->isVisible());
    // The statistics box moves to the top and the buttons follow it.
    EXPECT_EQ(Frm->GBTiempos->y(), 0);
    EXPECT_EQ(Frm->PInferior->y(), 34);
    // QRect::bottom() is y + height - 1, hence the - 1 on the other side: 34 + 31 - 1 = 64 against
    // 181 - 115 - 1 = 65.
    EXPECT_LE(Frm->PInferior->geometry().bottom(), Frm->Height() - 1);
    EXPECT_EQ(Frm->SBVerDetalles->Caption(), QStringLiteral("&Ver Detalles"));

    // The same button toggles back, and every position must return exactly, so repeated clicks
    // cannot make the layout drift.
    Frm->SBVerDetalles->click();
    EXPECT_EQ(Frm->frameGeometry().height(), alto);
    EXPECT_EQ(Frm->Height(), altoCliente);
    EXPECT_EQ(Frm->GBTiempos->geometry(), grupo);
    EXPECT_EQ(Frm->PInferior->geometry(), botones);
    EXPECT_EQ(Frm->PInferior1->geometry(), barra);
    EXPECT_TRUE(Frm->PSuperior->isVisible());
    EXPECT_TRUE(Frm->PSuperior1->isVisible());
}

TEST_F(InfoP50, ExitHidesAndInicializarShowsAgain)
{
    // A QPointer turns null when its object is destroyed, which tells a hidden window from a
    // deleted one.
    QPointer<TFrmInfoP50> vivo(Frm);
    Frm->Inicializar(2, true);
    Item();
    // click() on a disabled button does nothing, so the window stays visible.
    Frm->BSalir->click(); // disabled during the run
    EXPECT_TRUE(Frm->isVisible());
    Frm->Finalizar();
    Frm->BSalir->click();
    // A deletion asked for with deleteLater waits for the event loop. Delivering it here makes
    // sure the next check would notice one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(vivo.isNull());
    EXPECT_FALSE(Frm->isVisible());
    Frm->Inicializar(2, true);
    EXPECT_TRUE(Frm->isVisible());

    // The title-bar close box hides it during a run; item calls go on updating it unseen.
    Frm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(vivo.isNull());
    EXPECT_FALSE(Frm->isVisible());
    Frm->NombreItemActual(QStringLiteral("oculto"));
    Frm->ItemActualTerminado();
    // The item finished before the exit belonged to the earlier run. This is the first of the new
    // one, so the bar stands at 1 of 2.
    EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("1 de 2"));
    EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("50%"));
}

TEST_F(InfoP50, CountsBelowOneDoNotBreakTheRun)
{
    // Both counts use the same window, so the second pass also shows that a new run recovers from
    // the blue left by Finalizar.
    for (int count : {0, -5}) {
        SCOPED_TRACE(count);
        Frm->Inicializar(count, true);
        // The label repeats the count as given, "0 de -5" included, while the bar's maximum is
        // held at 0.
        EXPECT_EQ(Frm->LItemActual->Caption(), QStringLiteral("0 de %1").arg(count));
        EXPECT_EQ(Frm->GBarraDeAvance->MaxValue(), 0);
        Frm->EmpleadoActual(1, QStringLiteral("A"));
        Frm->EmpleadoActualTerminado();
        EXPECT_EQ(Frm->GBarraDeAvance->Progress(), 0);
        EXPECT_EQ(Frm->GBarraDeAvance->PercentText(), QStringLiteral("0%"));
        EXPECT_EQ(Color(), QColor(255, 255, 0)); // the step of one item, never below the first half
        // Numbers above the count, an error, and two ends in a row for one start are all accepted.
        // The bar cannot leave 0, so the colour stays in its first half: red is already at 255 and
        // green is never lowered.
        Frm->NombreItemActual(QStringLiteral("B"), 4);
        Frm->UltimoError(QStringLiteral("falla"));
        Frm->EmpleadoActualTerminado(4);
        Frm->ItemActualTerminado();
        EXPECT_EQ(Frm->GBarraDeAvance->Progress(), 0);
        EXPECT_EQ(Color(), QColor(255, 255, 0));
        Frm->Finalizar();
        EXPECT_EQ(Color(), QColor(0, 0, 255));
        EXPECT_EQ(Frm->LMensajeDelProceso->Caption(), QStringLiteral("PROCESO TERMINADO"));
    }
}

} // namespace

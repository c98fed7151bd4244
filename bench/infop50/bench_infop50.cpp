// A million-item loop reported through the process information window, against the same loop
// without it: the window's cost per item, with painting and pumping paced to the screen's frames.
#include "UINFOP50.h"
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Reloj = std::chrono::steady_clock;

double Segundos(Reloj::time_point desde)
{
    return std::chrono::duration<double>(Reloj::now() - desde).count();
}

// The caller's own work per item: what the export does to name an employee.
QString NombreDelItem(int i, const QString& nombres, const QString& apellidos)
{
    return nombres + QLatin1Char(' ') + apellidos + QString::number(i % 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString nombres = QStringLiteral("ANA MARIA");
    const QString apellidos = QStringLiteral("PEREZ GOMEZ");

    qsizetype control = 0;
    auto inicio = Reloj::now();
    for (int i = 0; i < items; ++i)
        control += NombreDelItem(i, nombres, apellidos).size();
    const double sinVentana = Segundos(inicio);

    QString barra;
    auto conLaVentana = [&] {
        auto* frm = new TFrmInfoP50(Application);
        const auto desde = Reloj::now();
        frm->Inicializar(items, true);
        for (int i = 0; i < items; ++i) {
            const QString nombre = NombreDelItem(i, nombres, apellidos);
            control += nombre.size();
            frm->EmpleadoActual(1000.0L + i, nombre);
            frm->EmpleadoActualTerminado();
            if (!frm->ContinuarProceso())
                break;
        }
        frm->Finalizar();
        const double segundos = Segundos(desde);
        barra = frm->GBarraDeAvance->PercentText();
        delete frm;
        return segundos;
    };
    const double conVentana = conLaVentana();

    // The same run with a clock that costs nothing to read, to tell the window's own cost apart
    // from that of reading the time of day twice per item.
    const auto arranque = Reloj::now();
    SetClock([&] { return 45000.0 + std::chrono::duration<double>(Reloj::now() - arranque).count() / 86400.0; });
    const double conRelojBarato = conLaVentana();
    SetClock({});

    std::printf("items: %d (control %lld, bar at the end %s)\n", items, static_cast<long long>(control), qPrintable(barra));
    std::printf("without window: %9.3f ms total, %8.3f us per item\n", sinVentana * 1e3, sinVentana * 1e6 / items);
    std::printf("with window:    %9.3f ms total, %8.3f us per item\n", conVentana * 1e3, conVentana * 1e6 / items);
    std::printf("window cost:    %9.3f ms total, %8.3f us per item\n", (conVentana - sinVentana) * 1e3,
                (conVentana - sinVentana) * 1e6 / items);
    std::printf("with window, steady clock instead of Now(): %9.3f ms total, %8.3f us per item\n", conRelojBarato * 1e3,
                conRelojBarato * 1e6 / items);
    return 0;
}

#include "UAvanceEnVentana.h"
#include "UINFOP50.h"
#include <vcl/Application.h>
#include <QLocale>

TAvanceEnVentana::TAvanceEnVentana() = default;

TAvanceEnVentana::~TAvanceEnVentana() = default;

void TAvanceEnVentana::PhaseStarted(ReportRun::TPhase phase, std::size_t total)
{
    using ReportRun::TPhase;
    if (phase == TPhase::Copy) {
        FVentana = std::make_unique<TFrmInfoP50>(Application);
        FVentana->Inicializar(int32_t(total), true);
        FVentana->MensajeDelProceso(QStringLiteral("Copiando información para exportar..."));
    } else if (phase == TPhase::File) {
        // A close of the host asked the run to stop: nobody is there to answer a message.
        if (!Application->StopRequested())
            Application->MessageBox(QStringLiteral("El archivo de Excel se abrirá una vez se termine el proceso de exportación..."),
                                    QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONINFORMATION);
        // Writing a big file takes a while: the window counts the rows written, its clock runs, its
        // bar moves and Stop stays available.
        if (FVentana)
            FVentana->Inicializar(int32_t(total), false);
    }
}

void TAvanceEnVentana::ItemStarted(ReportRun::TPhase phase, double identification, const QString& name)
{
    if (phase == ReportRun::TPhase::Copy && FVentana)
        FVentana->EmpleadoActual(identification, name);
}

// Copied rows are counted one by one by the window itself, whereas the file phase passes the
// absolute number written.
void TAvanceEnVentana::Progress(ReportRun::TPhase phase, std::size_t done, std::size_t total)
{
    if (!FVentana)
        return;
    if (phase == ReportRun::TPhase::Copy) {
        FVentana->EmpleadoActualTerminado();
    } else if (phase == ReportRun::TPhase::File) {
        const QLocale espanol = SpanishLocale();
        FVentana->MensajeDelProceso(QStringLiteral("Exportando a Excel: %1 de %2 registros...")
                                        .arg(espanol.toString(qulonglong(done)), espanol.toString(qulonglong(total))));
        FVentana->AvanceDelProceso(int32_t(done));
        // The writer reports from its own loop: Stop and the other windows answer here.
        Application->ProcessMessages();
    }
}

bool TAvanceEnVentana::Continue()
{
    // Before the copy there is no window to hold a Stop button, so the application's own stop
    // request decides.
    return FVentana ? FVentana->ContinuarProceso() : !Application->StopRequested();
}

void TAvanceEnVentana::Ended(const ReportRun::TOutcome& outcome)
{
    using ReportRun::TEnd;
    if (FVentana && (outcome.End == TEnd::Written || outcome.End == TEnd::Stopped || outcome.End == TEnd::Failed))
        FVentana->Finalizar();
    // Stopped by a close of the host, the window goes: a question there would keep it waiting for
    // an answer nobody can give. Stopped by the user's Stop, the user is told.
    if (outcome.End == TEnd::Stopped && !Application->StopRequested())
        Application->MessageBox(outcome.Message, QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONWARNING);
    else if (outcome.End == TEnd::Failed || outcome.End == TEnd::Target)
        ShowMessage(outcome.Message);
    FVentana.reset();
}

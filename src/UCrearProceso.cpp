#include "UCrearProceso.h"
#include "DLLUFORM.h"
#include "DNmRpans.h"
#include "ReportCore.h"
#include "ReportService.h"
#include "UNmRpans.h"
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/Application.h>

TDtmNmRpans* DtmNmRpans = nullptr;
TReportCore* NucleoDelReporte = nullptr;
TFrmNmRpans* FrmNmRpans = nullptr;
TCaptura* Captura = nullptr;
TFrmFormaProcesos* gFrmProceso = nullptr;

namespace {

ReportService::THostChoices& Elecciones()
{
    static ReportService::THostChoices elecciones;
    return elecciones;
}

// The window's objects take the host's choices: after the base form has set the connection up
// from the host parameters.
void AplicarElecciones()
{
    const ReportService::THostChoices& elecciones = Elecciones();
    if (DtmNmRpans)
        DtmNmRpans->ncExcelExport->Folder = elecciones.ExportFolder;
    if (FrmNmRpans) {
        TConnectionSettings& conexion = FrmNmRpans->DCOMCnction->ConnectionSettings;
        conexion.SslMode = elecciones.SslMode;
        conexion.MaxConnections = elecciones.MaxConnections;
    }
}

} // namespace

void TomarEleccionesDelAnfitrion(const ReportService::THostChoices& elecciones)
{
    Elecciones() = elecciones;
    AplicarElecciones();
}

const ReportService::THostChoices& EleccionesDelAnfitrion()
{
    return Elecciones();
}

void CrearProceso()
{
    // Each reference is set only once its instance was built, so a failed creation leaves it clear.
    if (!DtmNmRpans)
        DtmNmRpans = new TDtmNmRpans(Application);
    if (!NucleoDelReporte)
        NucleoDelReporte = new TReportCore(*DtmNmRpans);
    if (!FrmNmRpans)
        FrmNmRpans = new TFrmNmRpans(Application);
    if (!Captura)
        Captura = new TCaptura(Application);
    AplicarElecciones();
    gFrmProceso = FrmNmRpans;
    // Dialogs and message boxes open over the report's window when the host named none.
    if (!Application->MainForm)
        Application->MainForm = FrmNmRpans;
}

void LiberarProceso()
{
    if (Captura) {
        TCaptura* dialog = Captura;
        Captura = nullptr;
        delete dialog;
    }
    if (FrmNmRpans) {
        TFrmNmRpans* form = FrmNmRpans;
        form->Close();
        FrmNmRpans = nullptr;
        gFrmProceso = nullptr;
        delete form;
    }
    if (NucleoDelReporte) {
        TReportCore* core = NucleoDelReporte;
        NucleoDelReporte = nullptr;
        delete core;
    }
    if (DtmNmRpans) {
        TDtmNmRpans* module = DtmNmRpans;
        DtmNmRpans = nullptr;
        delete module;
    }
}

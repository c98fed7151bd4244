#include "UCrearProceso.h"
#include "DLLUFORM.h"
#include "DNmRpans.h"
#include "ReportCore.h"
#include "UNmRpans.h"
#include <vcl/Application.h>

TDtmNmRpans* DtmNmRpans = nullptr;
TReportCore* NucleoDelReporte = nullptr;
TFrmNmRpans* FrmNmRpans = nullptr;
TCaptura* Captura = nullptr;
TFrmFormaProcesos* gFrmProceso = nullptr;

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

#pragma once
// The plug-in's long-lived objects, created at load and freed at unload.
class TDtmNmRpans;
class TReportCore;
class TFrmNmRpans;
class TCaptura;
class TFrmFormaProcesos;
namespace ReportService {
struct THostChoices;
}

extern TDtmNmRpans* DtmNmRpans;
// The report's run over the window's data module.
extern TReportCore* NucleoDelReporte;
extern TFrmNmRpans* FrmNmRpans;
extern TCaptura* Captura;
extern TFrmFormaProcesos* gFrmProceso;

// Creates, owned by the application, the data module, the main form and the lookup dialog, in
// this order, each only when it does not exist yet, and the report's run after the data module;
// sets gFrmProceso to the main form. The window takes the host's choices.
void CrearProceso();
// Frees the lookup dialog, closes and frees the main form, takes the report's run back, then frees
// the data module.
void LiberarProceso();

// What the host chose for the window (the service's SetHostChoices), kept for every window built
// after and given at once to the one built: the exporter's folder, the connection's TLS mode and
// cap. The screen names the file's author from the account.
void TomarEleccionesDelAnfitrion(const ReportService::THostChoices& elecciones);
const ReportService::THostChoices& EleccionesDelAnfitrion();

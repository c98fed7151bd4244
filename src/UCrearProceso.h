#pragma once
// The plug-in's long-lived objects, created at load and freed at unload.
class TDtmNmRpans;
class TReportCore;
class TFrmNmRpans;
class TCaptura;
class TFrmFormaProcesos;

extern TDtmNmRpans* DtmNmRpans;
// The report's run over the window's data module.
extern TReportCore* NucleoDelReporte;
extern TFrmNmRpans* FrmNmRpans;
extern TCaptura* Captura;
extern TFrmFormaProcesos* gFrmProceso;

// Creates, owned by the application, the data module, the main form and the lookup dialog, in
// this order, each only when it does not exist yet, and the report's run after the data module;
// sets gFrmProceso to the main form.
void CrearProceso();
// Frees the lookup dialog, closes and frees the main form, takes the report's run back, then frees
// the data module.
void LiberarProceso();

#pragma once
// The plug-in's long-lived objects, created at load and freed at unload.
class TDtmNmRpans;
class TFrmNmRpans;
class TCaptura;
class TFrmFormaProcesos;

extern TDtmNmRpans* DtmNmRpans;
extern TFrmNmRpans* FrmNmRpans;
extern TCaptura* Captura;
extern TFrmFormaProcesos* gFrmProceso;

// Creates, owned by the application, the data module, the main form and the lookup dialog, in
// this order, each only when it does not exist yet; sets gFrmProceso to the main form.
void CrearProceso();
// Frees the lookup dialog, closes and frees the main form, then frees the data module.
void LiberarProceso();

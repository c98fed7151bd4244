#pragma once
// The host parameters of the running process, as the loader hands them over.
#include "ZentixProcesos/ZentixProcesosExport.h"
#include <vcl/Classes.h>
#include <QString>
#include <QtGlobal>

extern ZENTIXPROCESOS_EXPORT quintptr gHandleTareas;
extern ZENTIXPROCESOS_EXPORT QString gStParSrv;
extern ZENTIXPROCESOS_EXPORT QString gStParUsu;
extern ZENTIXPROCESOS_EXPORT QString gStParPas;   // the password: kept in memory only, never shown or logged
extern ZENTIXPROCESOS_EXPORT QString gStParEmp;
extern ZENTIXPROCESOS_EXPORT QString gStParHpv;
extern ZENTIXPROCESOS_EXPORT TStringList* gSlParams; // nullptr until a non-blank parameter line was split
extern ZENTIXPROCESOS_EXPORT QString gStAliasCnx;
extern ZENTIXPROCESOS_EXPORT QString gStProtocolo;
extern ZENTIXPROCESOS_EXPORT QString gStServerGUID;
extern ZENTIXPROCESOS_EXPORT QString gStServerName;
extern ZENTIXPROCESOS_EXPORT QString gStServerGUIDNet;
extern ZENTIXPROCESOS_EXPORT QString gStServerNameNet;
extern ZENTIXPROCESOS_EXPORT QString gStPublicKeyToken;
extern ZENTIXPROCESOS_EXPORT QString gStVersionCliente;
extern ZENTIXPROCESOS_EXPORT QString gStFechaCliente;
extern ZENTIXPROCESOS_EXPORT QString gStNombProg;

// Replaces gSlParams with a new, empty list (the previous one is freed) and returns it.
ZENTIXPROCESOS_EXPORT TStringList* NuevaListaDeParametros();

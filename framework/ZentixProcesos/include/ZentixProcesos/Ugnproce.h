#pragma once
// The host parameters of the running process, as the loader hands them over.
#include <vcl/Classes.h>
#include <QString>
#include <QtGlobal>

extern quintptr gHandleTareas;
extern QString gStParSrv;
extern QString gStParUsu;
extern QString gStParPas;   // the password: kept in memory only, never shown or logged
extern QString gStParEmp;
extern QString gStParHpv;
extern TStringList* gSlParams; // nullptr until a non-blank parameter line was split
extern QString gStAliasCnx;
extern QString gStProtocolo;
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
extern QString gStNombProg;

// Replaces gSlParams with a new, empty list (the previous one is freed) and returns it.
TStringList* NuevaListaDeParametros();

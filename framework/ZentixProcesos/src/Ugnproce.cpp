/*
 * Defines the process-wide parameters, with the strings empty at start, and the routine that
 * replaces the parameter list.
 */
#include "ZentixProcesos/Ugnproce.h"

quintptr gHandleTareas = 0;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
TStringList* gSlParams = nullptr;
QString gStAliasCnx;
QString gStProtocolo;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;
QString gStVersionCliente;
QString gStFechaCliente;
QString gStNombProg;

TStringList* NuevaListaDeParametros()
{
    // Pointers kept from an earlier call dangle from here on.
    delete gSlParams;
    gSlParams = new TStringList;
    return gSlParams;
}

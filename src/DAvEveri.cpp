// The plug-in's C exports. The host drives the library only through these functions.
// Failures of a load or of CambiarTamanoW reach the host as the framework's exceptions (the host is
// C++ and catches them); nothing else raises.
#include "SepararParametros.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixProcesos/UFormaProcesos.h>
#include <ZentixProcesos/Ugnproce.h>
#include <vcl/Application.h>
#include <vcl/Secret.h>
#include <vcl/SysString.h>
#include <vcl/SysUtils.h>
#include <cstdint>

#define DAVEVERI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char16_t kServerGuid[] = u"" ZENTIX_SERVER_GUID;
const char16_t kServerName[] = u"ZNmRpans.ZNmRpansDmr";
const char16_t kServerGuidNet[] = u"" ZENTIX_SERVER_GUID_NET;
const char16_t kServerNameNet[] = u"ZNmRpansBD.ZNmRpans";
const char16_t kPublicKeyToken[] = u"" ZENTIX_PUBLIC_KEY_TOKEN;

struct HostTexts {
    quintptr handle;
    QString protocolo, aliasCnx, parSrv, parUsu, parPas, parEmp, parHpv, versionFecha;
};

// A code wider than the 16-bit COD_EMPR would be bound as another company's: refused before
// anything is built.
void CheckCompanyCode(const QString& parEmp)
{
    if (!IsCompanyCode(Application->Tag))
        throw Exception(CompanyCodeOutOfRangeMessage(QString::number(Application->Tag)));
    int64_t code = 0;
    if (TryStrToInt64(parEmp, code) && !IsCompanyCode(code))
        throw Exception(CompanyCodeOutOfRangeMessage(parEmp));
}

uint32_t Load(const HostTexts& t)
{
    // A second load while loaded changes nothing and hands back the same window.
    if (FrmNmRpans)
        return static_cast<uint32_t>(FrmNmRpans->Handle());
    CheckCompanyCode(t.parEmp);

    gHandleTareas = t.handle;
    Application->Handle = t.handle;

    gStParSrv = t.parSrv;
    gStParUsu = t.parUsu;
    gStParPas = t.parPas;
    gStParEmp = t.parEmp;
    gStParHpv = t.parHpv;
    gStAliasCnx = t.aliasCnx;

    if (!Trim(gStParHpv).isEmpty())
        SepararParametros(gStParHpv);

    gStProtocolo = t.protocolo;

    gStServerGUID = QString::fromUtf16(kServerGuid);
    gStServerName = QString::fromUtf16(kServerName);
    gStServerGUIDNet = QString::fromUtf16(kServerGuidNet);
    gStServerNameNet = QString::fromUtf16(kServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);

    // Version and date: without ";" the whole text is the version and the date is empty; with
    // several, the date is everything after the first.
    const int split = t.versionFecha.indexOf(QLatin1Char(';'));
    gStVersionCliente = split < 0 ? t.versionFecha : t.versionFecha.left(split);
    gStFechaCliente = split < 0 ? QString() : t.versionFecha.mid(split + 1);

    CrearProceso();
    return static_cast<uint32_t>(FrmNmRpans->Handle());
}

void StoreSysString(BSTR* target, const char16_t* value)
{
    if (!target)
        return;
    SysFreeString(*target);
    *target = SysAllocString(value);
}

const char16_t** StoreWide(const char16_t** target, const char16_t* value)
{
    if (target)
        *target = value;
    return target;
}

} // namespace

DAVEVERI_EXPORT uint32_t ZOpLoadDll(uint32_t pHandleTareas, BSTR pProtocolo, BSTR pAliasCnx, BSTR pParSrv,
                                    BSTR pParUsu, BSTR pParPas, BSTR pParEmp, BSTR pParHpv, BSTR pVersionFecha)
{
    return Load({pHandleTareas, FromSysString(pProtocolo), FromSysString(pAliasCnx), FromSysString(pParSrv),
                 FromSysString(pParUsu), FromSysString(pParPas), FromSysString(pParEmp), FromSysString(pParHpv),
                 FromSysString(pVersionFecha)});
}

DAVEVERI_EXPORT uint32_t ZOpLoadDllW(uint32_t pHandleTareas, const char16_t* pProtocolo, const char16_t* pAliasCnx,
                                     const char16_t* pParSrv, const char16_t* pParUsu, const char16_t* pParPas,
                                     const char16_t* pParEmp, const char16_t* pParHpv, const char16_t* pVersionFecha)
{
    return Load({pHandleTareas, FromWideText(pProtocolo), FromWideText(pAliasCnx), FromWideText(pParSrv),
                 FromWideText(pParUsu), FromWideText(pParPas), FromWideText(pParEmp), FromWideText(pParHpv),
                 FromWideText(pVersionFecha)});
}

DAVEVERI_EXPORT void ZOpUnLoadDll()
{
    LiberarProceso();
    // The connections that could reconnect with it are gone with the forms.
    WipeText(gStParPas);
}

DAVEVERI_EXPORT void getServerGuidNet(BSTR* value) { StoreSysString(value, kServerGuidNet); }
DAVEVERI_EXPORT void getServerNameNet(BSTR* value) { StoreSysString(value, kServerNameNet); }
DAVEVERI_EXPORT void getServerPublicT(BSTR* value) { StoreSysString(value, kPublicKeyToken); }

DAVEVERI_EXPORT const char16_t** getServerGuidNetW(const char16_t** value) { return StoreWide(value, kServerGuidNet); }
DAVEVERI_EXPORT const char16_t** getServerNameNetW(const char16_t** value) { return StoreWide(value, kServerNameNet); }
DAVEVERI_EXPORT const char16_t** getServerPublicTW(const char16_t** value) { return StoreWide(value, kPublicKeyToken); }

DAVEVERI_EXPORT void CambiarAltura(int32_t pAltura)
{
    if (gFrmProceso)
        gFrmProceso->CambiarAltura(pAltura);
}

DAVEVERI_EXPORT void CambiarTamano(int32_t pAncho, int32_t pAlto)
{
    if (gFrmProceso)
        gFrmProceso->CambiarTamano(pAncho, pAlto);
}

DAVEVERI_EXPORT void CambiarTamanoW(RTLSTR pAncho, RTLSTR pAlto)
{
    // Both texts stay referenced for the length of the call; the second is read only when the first converts.
    TRuntimeStringRef ancho(pAncho);
    TRuntimeStringRef alto(pAlto);
    const int a = StrToInt(ancho.Text());
    const int b = StrToInt(alto.Text());
    CambiarTamano(a, b);
}

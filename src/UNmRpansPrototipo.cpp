// The prototype row's lookup button of the parameter screen.
#include "DLLUFORM.h"
#include "DNmRpans.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZPField.h>
#include <vcl/Application.h>
#include <vcl/SysUtils.h>

void TFrmNmRpans::CrearBotonPrototipo(QWidget* area)
{
    ZPFieldCodProt = new TZPField(area, QStringLiteral("ZPFieldCodProt"));
    SetBounds(ZPFieldCodProt, 643, 40, 22, 22);
    ZPFieldCodProt->Variables = {QStringLiteral("COD_PROT"), QStringLiteral("NOM_PROT")};
    // Until a row is taken the values hold the field names, as the button is laid out.
    ZPFieldCodProt->Valores = {QStringLiteral("COD_PROT"), QStringLiteral("NOM_PROT")};
    ZPFieldCodProt->Titulo = QStringLiteral(" Lista de Prototipos ");
    ZPFieldCodProt->Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
    ZPFieldCodProt->Tag = 0;
    // The screen has one application-server connection; the list goes over it too.
    ZPFieldCodProt->Conexion = DCOMCnction;
    ZPFieldCodProt->OnClick = [this](QObject* s) { ZPFieldCodProtClick(s); };
}

void TFrmNmRpans::ZPFieldCodProtClick(QObject* Sender)
{
    ZPFieldCodProt->Sentencia.Clear();
    ZPFieldCodProt->Sentencia.Add(QStringLiteral(" SELECT COD_PROT, NOM_PROT  FROM NM_TPROT  WHERE (COD_EMPR = ")
                                  + QString::number(Application->Tag) + QStringLiteral(") "));
    if (!CapturarCampo(ZPFieldCodProt))
        return;
    FAvisoPrototipo.clear(); // the list offers only the company's own prototypes
    EdtCodProt->SetText(ZPFieldCodProt->Valores[0]);
    EdtNomProt->SetText(ZPFieldCodProt->Valores[1]);
    // The name stays the one from the list; only the dataset follows the code.
    ConsultarPrototipo(StrToInt(EdtCodProt->Text()));
    CerrarConsultaSiCambioLaPantalla();
}

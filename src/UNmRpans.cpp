#include "UNmRpans.h"
#include <ZentixControls/TZNotas.h>
#include <ZentixProcesos/Ugnproce.h>

TFrmNmRpans::TFrmNmRpans(QObject* owner) : TFrmFormaProcesos(owner, QStringLiteral("FrmNmRpans"))
{
    SetCaption(QStringLiteral("GESTIÓN Y ADMÓN. DE REC. HUMANOS - Nómina - Reporte DANE Minavel"));
    SetClientSize(690, 497);
    NotasZentix->TituloForma = QStringLiteral("Reporte DANE Minavel");
    NotasZentix->Forma = QStringLiteral("FrmNmRpans");
    FormCreate(this);
}

TFrmNmRpans::~TFrmNmRpans() = default;

void TFrmNmRpans::FormCreate(QObject* Sender)
{
    gStNombProg = QStringLiteral("ZNmRpans");
    TFrmFormaProcesos::FormCreate(Sender);
}

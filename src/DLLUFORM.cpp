#include "DLLUFORM.h"

TCaptura::TCaptura(QObject* owner) : TForm(owner, QStringLiteral("Captura"))
{
    SetClientSize(721, 409);
    FVariables = new TStringList;
    FValores = new TStringList;
}

TCaptura::~TCaptura()
{
    delete FVariables;
    delete FValores;
}

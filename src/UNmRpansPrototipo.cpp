// The prototype row's lookup button of the parameter screen.
#include "UNmRpans.h"

void TFrmNmRpans::CrearBotonPrototipo(QWidget* area)
{
    ZPFieldCodProt = nullptr;
}

void TFrmNmRpans::ZPFieldCodProtClick(QObject* Sender)
{
}

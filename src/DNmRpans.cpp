#include "DNmRpans.h"

TDtmNmRpans::TDtmNmRpans(QObject* owner) : TDataModule(owner, QStringLiteral("DtmNmRpans"))
{
}

TDtmNmRpans::~TDtmNmRpans() = default;

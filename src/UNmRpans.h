#pragma once
// The report's parameter screen: date range, payment prototype, payroll types, the detail grid,
// the query and Accept.
#include <ZentixProcesos/UFormaProcesos.h>

class TFrmNmRpans : public TFrmFormaProcesos {
    Q_OBJECT
public:
    explicit TFrmNmRpans(QObject* owner);
    ~TFrmNmRpans() override;

    void FormCreate(QObject* Sender);
};

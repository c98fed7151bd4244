#pragma once
// The report's data module: the detail query, the grouped query of the export, the prototype
// query, the local export table and the spreadsheet exporter.
#include <vcl/Forms.h>

class TDtmNmRpans : public TDataModule {
    Q_OBJECT
public:
    explicit TDtmNmRpans(QObject* owner);
    ~TDtmNmRpans() override;
};

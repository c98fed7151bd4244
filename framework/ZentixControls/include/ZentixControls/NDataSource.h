#pragma once
// The host's data source: the class library's, under the name the host's forms use.
#include "ZentixControls/ZentixControlsExport.h"
#include "vcl/DB.h"

class ZENTIXCONTROLS_EXPORT NDataSource : public TDataSource {
    Q_OBJECT
public:
    using TDataSource::TDataSource;
};

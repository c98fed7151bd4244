#pragma once
// The plug-in's side of ReportService::TService: the batch's run on a data module and a connection
// of its own, and the window's opening of its database.
#include "ReportService.h"

// The one instance, which the library registers on Application as it loads.
ReportService::TService& ServicioDelReporte();

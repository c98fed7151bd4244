// The library offers its service from the moment it is loaded, before any export is called: the
// batch loads it only for the service and calls no export.
#include "ReportServiceProvider.h"
#include <vcl/Application.h>

namespace {

struct TRegistro {
    TRegistro() { Application->RegisterService(&ServicioDelReporte()); }
    ~TRegistro()
    {
        if (Application)
            Application->UnregisterService(&ServicioDelReporte());
    }
} gRegistro;

} // namespace

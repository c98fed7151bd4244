#pragma once
#include "appserver/AppServerExport.h"
// The payroll report's application server. Clients find it by the name "ZNmRpans.ZNmRpansDmr".

// Registers the server with the class library; the host and the tests call it once at start.
APPSERVER_EXPORT void RegisterZNmRpansServer();

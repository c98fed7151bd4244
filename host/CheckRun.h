#pragma once
// zentix-host --check: whether this workstation can run the report, without a window and without
// writing anything.
#include "HostOptions.h"

// Prints the settings in force with their origins, opens the database as a run would, says how it
// is reached (TLS included), whether each of the report's tables can be read and how many contracts
// the company has. 0 when all is well, 1 naming what is not. A QCoreApplication must exist and the
// application server must be registered.
int RunCheck(const HostOptions& options);

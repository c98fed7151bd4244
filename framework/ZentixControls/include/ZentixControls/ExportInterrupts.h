#pragma once
#include "ZentixControls/ZentixControlsExport.h"
// Termination signals (SIGTERM, SIGINT, SIGHUP) while the process runs: the handler removes any
// export's temporary, says on standard error what was interrupted, and ends the process as the
// signal would have. An export whose file already has its name has succeeded: the handler keeps
// the file and says where it is. A signal found ignored (nohup) stays ignored. The host installs
// it once, at start, before any export can run.
ZENTIXCONTROLS_EXPORT void InstallExportInterruptHandlers();

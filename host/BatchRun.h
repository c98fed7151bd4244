#pragma once
// The batch mode of the host: the report run without a person at the screen.
#include "HostOptions.h"

// Loads the plug-in through its exports as the window does, fills the report screen from
// options.BatchRun as a person would, runs the query, presses Accept and writes the spreadsheet to
// its file. Returns the exit status: 0 when the file was written, 1 after printing the system's
// message of a refusal or failure on standard error. A QApplication must exist.
int RunBatch(const HostOptions& options);

// Keeps Qt's own debug and warning lines (platform plug-in notes and the like) off standard error,
// which in batch mode carries only the report's messages and progress. Call before the QApplication.
void QuietQtMessages();

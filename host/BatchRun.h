#pragma once
// The batch mode of the host: the report run without a person at the screen.
#include "HostOptions.h"

// The exit statuses of a batch run (2, a usage error, comes from the option parsing).
inline constexpr int kBatchWritten = 0; // the file is written; its line is on standard output
inline constexpr int kBatchFailed = 1;  // a refusal or failure, its message on standard error
inline constexpr int kBatchNoRows = 3;  // the query found no rows: nothing to write
inline constexpr int kBatchNoContracts = 4; // no rows, and the company has no contract at all: likely the wrong code

// Loads the plug-in library, asks it for its service (ReportService.h) and runs the report without
// a screen for a request made from the options, writing the spreadsheet (or comma-separated text)
// to its file. Returns one of the statuses above; the system's messages go to standard error, whose
// first line, once the service is found, says what the run is about. A QCoreApplication must
// exist and the application server must be registered; no widget is built and no display or
// platform plug-in is needed.
int RunBatch(const HostOptions& options);

// Keeps Qt's own debug and warning lines (platform plug-in notes and the like) off standard error,
// which in batch mode carries only the report's messages and progress. Call before the application object.
void QuietQtMessages();

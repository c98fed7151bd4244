#pragma once
// The report's run as a front end follows it: a typed request in, events out. The window's form and
// the host's batch mode build the request where the text enters and read the events of its sink.
#include "PayrollTypes.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/AppServer.h>
#include <vcl/DateTime.h>
#include <QString>
#include <cstddef>
#include <vector>

namespace ReportRun {

struct TRequest {
    int Company = 0;      // COD_EMPR of every row
    TConnectionSettings Connection; // the database and its login; the user names the file's author
    QString Account;      // the system account the front end runs as: the file's author when the
                          // login is empty (a file database); empty: none. Never read from the
                          // environment by the run.
    TDateTime From = 0;   // first payment date, a whole day
    TDateTime To = 0;     // last payment date: every row paid that day, at any time, is in
    int Prototype = 0;    // payment prototype whose concepts are left out; 0 for none
    TPayrollTypeSet Types = TPayrollTypeSet::All();
    std::vector<TCondicionLeida> Conditions; // the user's conditions on the detail columns, read and checked
                                             // where they were given (LeerCondiciones)
    QString OutputFile;   // the file to write (.xlsx or .csv), not opened; empty: the screen's
                          // own target and opening
    TncExcelExport::TCsvFormat CsvFormat = TncExcelExport::TCsvFormat::Rfc4180; // of a .csv OutputFile
};

// The long steps of a run, in their order.
enum class TPhase {
    Detail,  // the detail query (total unknown: 0)
    Grouped, // the grouped re-query (total unknown: 0)
    Copy,    // the grouped rows into the local table (total: grouped rows)
    File,    // the file written (total: rows)
};

enum class TEnd {
    Written,        // the file is complete: File and Rows
    NoRows,         // the detail or the grouped query found nothing to write
    NoContracts,    // nothing to write, and the company has no contract at all (most likely a wrong code)
    DateRange,      // the initial date lies after the final one
    NoPayrollTypes, // no payroll type chosen
    Target,         // the export's folder or file cannot take the file (the exporter's message)
    PayrollChanged, // the grouped rows do not add up to the detail's: nothing written
    Stopped,        // the listener said not to go on: nothing written
    Failed,         // the database or the exporter failed
};

// The rows of a result (the detail's, the file's) and the exact decimal sums of the stored value and
// quantity (VAL_ACUM, CAN_ACUM) they come from, never of the grouped rows' rounded cells, each the
// double nearest its exact sum.
struct TTotals {
    std::size_t Rows = 0;
    double Value = 0;
    double Quantity = 0;
};

struct TOutcome {
    TEnd End = TEnd::Failed;
    QString Message; // in Spanish, the system's own words; empty when written
    QString File;    // when written
    TFileIdentity FileIdentity; // of the file written: File names it only while it leads there
    std::size_t Rows = 0;
    TTotals Totals;  // of the file, when written
};

// Whoever follows a run: the progress window, the batch's bar, a test. Events come on the calling
// thread, in the order of the phases; Ended comes once, last. A run without a screen writes the
// grouped rows as they are read, with the detail counted alongside: there the file's progress
// comes before the detail's count, and its total is a forecast until the last rows.
class TSink {
public:
    virtual ~TSink() = default;
    virtual void PhaseStarted(TPhase phase, std::size_t total) {}
    // One item of a phase begins (a grouped row of the copy: its employee).
    virtual void ItemStarted(TPhase phase, double identification, const QString& name) {}
    // How far the phase got; done reaches total when the phase is complete.
    virtual void Progress(TPhase phase, std::size_t done, std::size_t total) {}
    // The rows and totals of the detail query once it is open (Detail), and of the file before it
    // is written (File).
    virtual void Counted(TPhase phase, const TTotals& totals) {}
    // Something the run chose for the user that the user should know (an unknown prototype).
    virtual void Notice(const QString& text) {}
    // Asked after each item of the copy and each report of the file: false stops the run.
    virtual bool Continue() { return true; }
    virtual void Ended(const TOutcome& outcome) {}
};

} // namespace ReportRun

#pragma once
// What the plug-in offers its host beyond the twelve C exports: the batch's run, which needs no
// screen, the conditions' fields and their reading, what the host chose for the window and the
// window's opening of its database. The library registers it on Application as it loads (before
// any export is called); the host finds it by the interface's name and version, so a plug-in built
// against another version is refused, never called. Virtual calls need no symbol.
#include "ReportRun.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace ReportService {

// What the host chose for the window beyond the host parameters: its connection's, its export's
// and who runs it.
struct THostChoices {
    QString SslMode;        // the TLS mode chosen on purpose, lower case; empty: the backend's choice
    int MaxConnections = 0; // the most connections the window holds at once; 0: the backend's default
    QString ExportFolder;   // the folder of the window's files; empty: the exporter's own (ZENTIX_EXPORT_DIR,
                            // else Documents, else the home folder)
    QString Account;        // the system account the host runs as: the file's author when the login is empty
};

// A field a condition may name: its name and its label in the grid.
struct TConditionField {
    QString Name;
    QString Label;
};

// Conditions given as text ("CAMPO OPERADOR VALOR"), read and checked as the criteria dialog
// would take them, or the first refusal.
struct TConditionsRead {
    enum class TFault {
        None,
        Incomplete,      // a field, an operator or the value is missing
        UnknownField,    // the message lists the fields
        UnknownOperator, // the message lists the operators
        Value,           // a value the field does not take, or too many conditions
    };
    TFault Fault = TFault::None;
    QString Refusal; // in Spanish, when Fault is not None
    std::vector<TCondicionLeida> Conditions; // in the order given, when Fault is None
};

// What a check of a workstation learns of the database, having written nothing.
struct TDatabaseCheck {
    QString Failure;    // why the database could not be opened; empty: it was
    QString Connection; // how it is reached: engine, server, database, user, TLS
    struct TTable {
        QString Name;
        QString Failure; // why the login cannot read it; empty: it can
    };
    std::vector<TTable> Tables;      // each table the report reads
    std::optional<qint64> Contracts; // the company's contracts; none when they could not be counted
    QString ContractsFailure;
};

class TService {
public:
    static constexpr const char* kServiceName = "ZNmRpans.ReportService";
    // Raised whenever a member changes or its meaning does.
    static constexpr int kServiceVersion = 3;

    // The defaults of a run for the company: the current month, every payroll type, no prototype,
    // no conditions. A run without rows for a company without any contract ends NoContracts.
    virtual ReportRun::TRequest DefaultRequest(int company) const = 0;
    // The whole report on a data module and a connection of its own (request.Connection): no form,
    // no widget, nothing of the window's. Never raises: every end, failures included, comes as the
    // sink's Ended and as the result. The request's password copies are wiped when it ends.
    virtual ReportRun::TOutcome RunWithoutScreen(const ReportRun::TRequest& request, ReportRun::TSink& sink) = 0;
    // The fields a condition may name, in the detail query's order: those the criteria dialog
    // offers (the run's own company is none of them).
    virtual std::vector<TConditionField> FieldList() const = 0;
    // Reads each text as the field by its name or its label (the longest that begins the text),
    // the operator in either form the dialog shows (the longest after it), each ending at a blank
    // or at the end, and the value as the rest as typed; case and accents do not count in the field
    // and the operator. Then checks them all against the detail's fields: the value read as a
    // parameter of the field's type. Never raises.
    virtual TConditionsRead ReadConditions(const QStringList& texts) const = 0;
    // The window takes them: a window built later as it is built, one already built at once. Given
    // after the library loads and before the load export is called.
    virtual void SetHostChoices(const THostChoices& choices) = 0;
    // The window's connection opens its database now (the login included), with the host's TLS
    // mode and connection cap, so that a missing file or a refused login is met before any work;
    // raises as the first query would. Nothing when the window's report is not loaded.
    virtual void OpenDatabase() = 0;
    // Opens the database on a connection of its own, as a run would, and looks at what a run needs:
    // how it is reached, whether each of the report's tables can be read, the company's contracts.
    // Reads only; never raises. The connection's password copy is wiped when it ends.
    virtual TDatabaseCheck CheckDatabase(const TConnectionSettings& connection, int company) = 0;

protected:
    ~TService() = default;
};

} // namespace ReportService

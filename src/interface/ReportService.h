#pragma once
// What the plug-in offers its host beyond the twelve C exports: the batch's run, which needs no
// screen, and the window's opening of its database. The library registers it on Application as it
// loads (before any export is called); the host finds it by the interface's name and version, so a
// plug-in built against another version is refused, never called. Virtual calls need no symbol.
#include "ReportRun.h"

#include <optional>
#include <vector>

namespace ReportService {

// What the host chose for the window's connection beyond the host parameters.
struct TConnectionChoices {
    QString SslMode;        // the TLS mode chosen on purpose, lower case; empty: the backend's choice
    int MaxConnections = 0; // the most connections the window holds at once; 0: the backend's default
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
    static constexpr int kServiceVersion = 2;

    // The defaults of a run for the company: the current month, every payroll type, no prototype,
    // no conditions. A run without rows for a company without any contract ends NoContracts.
    virtual ReportRun::TRequest DefaultRequest(int company) const = 0;
    // The whole report on a data module and a connection of its own (request.Connection): no form,
    // no widget, nothing of the window's. Never raises: every end, failures included, comes as the
    // sink's Ended and as the result. The request's password copies are wiped when it ends.
    virtual ReportRun::TOutcome RunWithoutScreen(const ReportRun::TRequest& request, ReportRun::TSink& sink) = 0;
    // The window's connection takes the choices and opens its database now (the login included),
    // so that a missing file or a refused login is met before any work; raises as the first query
    // would. Nothing when the window's report is not loaded.
    virtual void OpenDatabase(const TConnectionChoices& choices) = 0;
    // Opens the database on a connection of its own, as a run would, and looks at what a run needs:
    // how it is reached, whether each of the report's tables can be read, the company's contracts.
    // Reads only; never raises. The connection's password copy is wiped when it ends.
    virtual TDatabaseCheck CheckDatabase(const TConnectionSettings& connection, int company) = 0;

protected:
    ~TService() = default;
};

} // namespace ReportService

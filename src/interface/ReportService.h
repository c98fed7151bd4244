#pragma once
// What the plug-in offers its host beyond the twelve C exports: the batch's run, which needs no
// screen, and the window's opening of its database. The library registers it on Application as it
// loads (before any export is called); the host finds it by the interface's name and version, so a
// plug-in built against another version is refused, never called. Virtual calls need no symbol.
#include "ReportRun.h"

namespace ReportService {

class TService {
public:
    static constexpr const char* kServiceName = "ZNmRpans.ReportService";
    // Raised whenever a member changes or its meaning does.
    static constexpr int kServiceVersion = 1;

    // The defaults of a run for the company: the current month, every payroll type, no prototype,
    // no conditions.
    virtual ReportRun::TRequest DefaultRequest(int company) const = 0;
    // The whole report on a data module and a connection of its own (request.Connection): no form,
    // no widget, nothing of the window's. Never raises: every end, failures included, comes as the
    // sink's Ended and as the result. The request's password copies are wiped when it ends.
    virtual ReportRun::TOutcome RunWithoutScreen(const ReportRun::TRequest& request, ReportRun::TSink& sink) = 0;
    // The window's connection opens its database now (the login included), so that a missing file
    // or a refused login is met before any work; raises as the first query would. Nothing when the
    // window's report is not loaded.
    virtual void OpenDatabase() = 0;

protected:
    ~TService() = default;
};

} // namespace ReportService

#pragma once
// What the host says about its command line, in Spanish: the usage, the help and the exit
// statuses. Texts only; whoever shows them prints them.
#include <QString>

namespace ReportService {
class TService;
}

// The short usage that follows a usage error of a batch run.
QString BatchUsage();
// The --version text: the program's name and version, and the source revision it was built from
// when that was a git checkout.
QString VersionText();

// The --help text: the usage, what the host does, every option with its text wrapped beside it, the
// fields of --where as the report's service lists them (without one, a line that says they could
// not be listed and `whyNoService`), the operators of --where and the exit statuses.
QString HelpText(ReportService::TService* service, const QString& whyNoService);

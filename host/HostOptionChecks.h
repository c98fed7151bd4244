#pragma once
// The checks of the values the host's command line gives, each with its Spanish text of what is
// wrong. A check that reads a value (a date, the month, the prototype, a condition, the CSV form)
// gives it in its last argument when the value passes.
#include "ReportService.h"
#include <ZentixControls/TncExcelExport.h>
#include <vcl/DateTime.h>
#include <QString>
#include <QStringList>
#include <optional>

enum class OptionFault {
    Usage,   // a usage error: status 2, the usage follows the text
    Refusal, // the run is refused, as the report refuses a value: status 1, the text alone
};

struct OptionError {
    OptionFault Fault;
    QString Text;
};

// Nothing when the value passes.
using OptionCheck = std::optional<OptionError>;

// Where a connection value came from, as its check's message names it. A bad value on the command
// line is a usage error; one from a variable or a settings file is refused, as the usage would not
// help.
struct ValueOrigin {
    enum class Source { CommandLine, Environment, SettingsFile };
    QString Name; // "--server", "ZENTIX_SERVER", "<file>, clave server"
    Source From = Source::CommandLine;
    QString File; // the settings file's path, for a value from one
};

// Where a password goes instead of a file or the command line, as every refusal of one says it.
QString WherePasswordsGo();

// An option that takes one value was given `times` times: which one was meant is not guessed.
OptionCheck CheckGivenOnce(const QString& option, qsizetype times);
// --protocol: SQLITE or POSTGRESQL, in any case; `protocol` receives it in upper case.
OptionCheck CheckProtocol(const ValueOrigin& origin, const QString& given, QString& protocol);
// --sslmode: one of libpq's modes, in any case; `mode` receives it in lower case.
OptionCheck CheckSslMode(const ValueOrigin& origin, const QString& given, QString& mode);
// --company: an integer within the company codes.
OptionCheck CheckCompany(const ValueOrigin& origin, const QString& given);
// --server: a server or a file, never a password in a libpq URI (postgresql://user:secret@host) or
// in a connection text (password=...). The refusal does not show the value.
OptionCheck CheckServer(const ValueOrigin& origin, const QString& given);
// --alias and --user: a name, never a password in the same forms as the server's (libpq reads a
// database name that looks like a connection text as one).
OptionCheck CheckAlias(const ValueOrigin& origin, const QString& given);
OptionCheck CheckUser(const ValueOrigin& origin, const QString& given);
// Any connection value: text without control characters (a NUL, a line break, a tab...), which
// would cut or break it on its way to the server and in every message that names it.
OptionCheck CheckPlainText(const ValueOrigin& origin, const QString& given);
// --max-connections: an integer from 1 to 64; --query-timeout: whole seconds from 1 to 86400. A bad
// one is refused wherever it came from, as a bad number of the report is.
OptionCheck CheckMaxConnections(const ValueOrigin& origin, const QString& given, int& count);
OptionCheck CheckQueryTimeout(const ValueOrigin& origin, const QString& given, int& seconds);
// --batch writes the report, --check only checks: one run is one of them.
OptionCheck CheckRunMode(bool batch, bool check);
// The export folder of a settings file: absolute, or under the home folder as ~/...; `folder`
// receives it with the home folder in place of ~.
OptionCheck CheckExportFolder(const ValueOrigin& origin, const QString& given, QString& folder);
// The report's options belong to a batch run: `given` names those a window run was given.
OptionCheck CheckOnlyInBatch(const QStringList& given);
// --month fixes both dates: it goes without --from and --to.
OptionCheck CheckMonthAlone(bool month, bool dates);
// --month: mm/aaaa with the dates' separator, or "anterior", the month before today's; `first` and
// `last` receive its first and last day.
OptionCheck CheckMonth(const QString& given, TDateTime& first, TDateTime& last);
// A date taken only whole: the text, blanks around it aside, is two digits of day, two of month and
// four of year with the format settings' separator, and a real calendar day.
OptionCheck CheckDate(const QString& option, const QString& given, TDateTime& date);
// --types: letters of the payroll types, already in upper case.
OptionCheck CheckPayrollTypes(const QString& letters);
// --prototype: blank for none, else an integer code.
OptionCheck CheckPrototype(const QString& given, std::optional<int>& code);
// --where, as the report's service read the conditions: an incomplete one is a usage error; an
// unknown field or operator, or a value its field does not take, the report's refusal.
OptionCheck CheckConditions(const ReportService::TConditionsRead& read);
// --out: given, and a .xlsx or .csv file.
OptionCheck CheckOutputFile(const QString& given);
// --csv-format: rfc4180 or excel, in any case.
OptionCheck CheckCsvFormat(const QString& given, TncExcelExport::TCsvFormat& form);
// The result line names the file on one line: a path that breaks it, or that the terminal or a
// script would read as other bytes than the ones written to the disk, is refused.
OptionCheck CheckOutputName(const QString& path);

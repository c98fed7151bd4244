#pragma once
// The host's command line: the connection and host parameters handed to the plug-in, and the
// report's parameters of a batch run.
#include "HostSettings.h"
#include "PayrollTypes.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/AppServer.h>
#include <vcl/DateTime.h>
#include <QCommandLineOption>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ReportService {
class TService;
}

// The report's parameters of a batch run, read and checked from the command line.
struct BatchOptions {
    std::optional<TDateTime> From; // whole days; unset keeps the screen's own
    std::optional<TDateTime> To;
    QString Types = QLatin1String(ReportRun::kPayrollTypeLetters.data()); // payroll type letters to leave ticked
    std::optional<int> Prototype;               // unset: the screen's own, no prototype
    std::vector<TCondicionLeida> Conditions;    // the --where conditions, as the report's service read them
    QString OutputFile;                         // absolute path of the .xlsx or .csv file
    TncExcelExport::TCsvFormat CsvFormat = TncExcelExport::TCsvFormat::Rfc4180; // the form of a .csv file
};

// Each connection value from the command line, else from the host's variables and settings files
// (HostSettings), else the default here; an empty server, alias or user is left to libpq.
struct HostOptions {
    QString Protocol = QStringLiteral("SQLITE"); // in upper case
    QString Server;
    QString Alias;
    QString User;
    QString Company = QStringLiteral("1");
    QString CompanyFrom; // who gave the company code ("--company", a variable, a file's key); empty: the default
    QString Hpv;
    QString VersionDate;
    QString PluginPath;
    QString Password; // from ZENTIX_PASSWORD or PGPASSWORD or a prompt, never from the command line
    QString SslMode;  // the TLS mode chosen (option, variable or file), in lower case; empty: the backend's choice by server
    QString ExportFolder; // a settings file's folder, handed to the window's exporter; empty: the exporter's own
                          // (ZENTIX_EXPORT_DIR as it is, Documents, home)
    int MaxConnections = 0;      // 1..64 as given; 0: not given, the backend's default
    int QueryTimeoutSeconds = 0; // 1..86400 as given; 0: not given, no limit (the window never has one)
    // Every setting as it was given, the command line's included, with where it came from (unset:
    // not given), and the settings files' notices, which the run says before it starts.
    HostSettings Settings;
    // The password: which variable gave it, or the terminal (empty: none, or not read yet). Missing:
    // a PostgreSQL run without a window that got none and had no terminal to ask on, so that a
    // refusal of the server can say that none was given.
    QString PasswordFrom;
    bool PasswordRead = false; // ReadPassword has run
    bool PasswordMissing = false;
    bool Batch = false;
    bool Check = false; // --check: the settings and the connection are checked, nothing is written
    BatchOptions BatchRun;
};

// The connection a run without a window holds: the login, the TLS mode, the cap on connections and
// the statement time limit as the options give them.
TConnectionSettings ConnectionOf(const HostOptions& options);
// Where the TLS mode chosen on purpose came from ("--sslmode", a variable, a file's key); empty
// when none was chosen.
QString SslModeFrom(const HostOptions& options);

// Finds the report's service in the plug-in library at `path` (empty: the default one), or gives
// null and the Spanish reason. The parsing asks it only when it needs it: the help's fields, and
// the --where conditions of a batch run, read by the service.
using ReportServiceFinder = std::function<ReportService::TService*(const QString& path, QString& error)>;

// Parses the arguments, taking what they leave out from this process's environment and settings
// files; false with the text to print (usage or error) and the exit code. The service is the
// library's (PluginLibrary::FindService) unless one is given.
bool ParseHostOptions(const QStringList& arguments, HostOptions& options, QString& message, int& exitCode);
// The same, with the environment and the settings files given.
bool ParseHostOptions(const QStringList& arguments, const QProcessEnvironment& environment, const HostSettingsFiles& files,
                      HostOptions& options, QString& message, int& exitCode);
bool ParseHostOptions(const QStringList& arguments, const QProcessEnvironment& environment, const HostSettingsFiles& files,
                      HostOptions& options, QString& message, int& exitCode, const ReportServiceFinder& findService);

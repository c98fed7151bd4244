#pragma once
// The host's command line: the connection and host parameters handed to the plug-in, and the
// report's parameters of a batch run.
#include "ReportNames.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <ZentixControls/TncExcelExport.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What a batch run fills in on the report screen instead of a person.
struct BatchOptions {
    std::optional<QString> From; // dates in the screen's short format; unset keeps the screen's own
    std::optional<QString> To;
    QString Types = QLatin1String(ReportNames::kPayrollTypeLetters.data()); // payroll type letters to leave ticked
    QString Prototype;                          // empty: no prototype
    std::vector<TCondicionQbe> Conditions;      // the query-by-example run's conditions
    QString OutputFile;                         // absolute path of the .xlsx or .csv file
    TncExcelExport::TCsvFormat CsvFormat = TncExcelExport::TCsvFormat::Rfc4180; // the form of a .csv file
};

struct HostOptions {
    QString Protocol = QStringLiteral("SQLITE");
    QString Server;
    QString Alias;
    QString User;
    QString Company = QStringLiteral("1");
    QString Hpv;
    QString VersionDate;
    QString PluginPath;
    QString Password; // from ZENTIX_PASSWORD or PGPASSWORD or a prompt, never from the command line
    QString SslMode;  // --sslmode, in lower case; empty: the backend's choice by server
    bool Batch = false;
    BatchOptions BatchRun;
};


// Parses the arguments; false with the text to print (usage or error) and the exit code.
bool ParseHostOptions(const QStringList& arguments, HostOptions& options, QString& message, int& exitCode);
// Takes ZENTIX_PASSWORD and libpq's PGPASSWORD out of the process's environment before anything is
// started: no child inherits them, and their texts are blanked where the environment block holds
// them. ZENTIX_PASSWORD's value when both are set; empty when neither is.
std::optional<QString> TakeEnvironmentPassword();
// The connection's password: the one taken from the environment, or asked for on the terminal
// without echo when the backend needs one and there is a terminal.
void ReadPassword(HostOptions& options, std::optional<QString> fromEnvironment);
// While it lives, what is typed on the terminal is not echoed; the echo comes back when it ends,
// when SIGINT, SIGTERM, SIGHUP or SIGQUIT end the process meanwhile, and while SIGTSTP, SIGTTIN or
// SIGTTOU stop it. When it goes on (SIGCONT) the typing is hidden again, what was typed before the
// stop is dropped and `promptAgain` says so and asks again.
class HiddenTerminalInput {
public:
    explicit HiddenTerminalInput(const QByteArray& promptAgain);
    ~HiddenTerminalInput();
    HiddenTerminalInput(const HiddenTerminalInput&) = delete;
    HiddenTerminalInput& operator=(const HiddenTerminalInput&) = delete;

private:
    bool FActive = false;
};
// From the moment a password is held: no core dump, and no other process of the same user may
// read the memory (ptrace, /proc/PID/mem).
void KeepSecretsOutOfDumps();

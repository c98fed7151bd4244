#pragma once
// The connection's password: taken out of the environment at start or asked for on the terminal,
// and the process's memory kept from others while it holds it.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

struct HostOptions;

// Takes ZENTIX_PASSWORD and libpq's PGPASSWORD out of the process's environment before anything is
// started: no child inherits them, and their texts are blanked where the environment block holds
// them. ZENTIX_PASSWORD's value when both are set; empty when neither is.
std::optional<QString> TakeEnvironmentPassword();
// The connection's password: the one taken from the environment, or asked for on the terminal
// without echo when the backend needs one and there is a terminal. Says where it came from in
// `options`; a PostgreSQL run without a window and without a terminal that got none is marked
// PasswordMissing, and told so (NoPasswordNotice) on standard error.
void ReadPassword(HostOptions& options, std::optional<QString> fromEnvironment);
// What a run that has no password and no terminal to ask for one is told before it connects: that
// none was given and where one goes. None when libpq may still find one (PGPASSFILE or ~/.pgpass
// exists, or PGSERVICE names a service, whose file may hold one), or when the server may want
// none: the run goes on either way.
std::optional<QString> NoPasswordNotice(const QProcessEnvironment& environment);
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

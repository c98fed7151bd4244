#pragma once
// The connection's password: taken out of the environment at start or asked for on the terminal,
// and the process's memory kept from others while it holds it.
#include <QByteArray>
#include <QString>
#include <optional>

struct HostOptions;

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

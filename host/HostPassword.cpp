#include "HostPassword.h"
#include "HostOptions.h"
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <iterator>
#include <pwd.h>
#include <vector>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// The terminal as it was before the prompt hid the typing, for the signal handlers: a signal at
// the prompt must not leave the user's terminal without echo, nor a stopped program's terminal.
termios gTerminalBeforePrompt{};
termios gTerminalAtPrompt{};
volatile sig_atomic_t gEchoHidden = 0;
// Signals that end the program at the prompt, and those that stop it (Ctrl-Z, a read or write
// from the background); SIGCONT hides the typing again.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
struct sigaction gActionsBeforePrompt[std::size(kPromptSignals)];
struct sigaction gPromptAction{};
// What the prompt says when the program goes on after a stop: the kernel dropped what was typed.
char gPromptAgain[640];
std::size_t gPromptAgainLength = 0;
// The variable the password was taken from, for the settings in force to name.
const char* gPasswordVariable = nullptr;

void RestoreAction(int signal)
{
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        if (kPromptSignals[i] == signal)
            sigaction(signal, &gActionsBeforePrompt[i], nullptr);
}

bool IsOneOf(int signal, const int* first, const int* last)
{
    return std::find(first, last, signal) != last;
}

extern "C" void KeepTerminalThroughSignal(int signal)
{
    // Only async-signal-safe calls: tcsetattr, tcflush, write, sigaction, raise.
    const int savedErrno = errno;
    if (signal == SIGCONT) {
        if (gEchoHidden) {
            tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalAtPrompt);
            tcflush(STDIN_FILENO, TCIFLUSH);
            const ssize_t ignored = write(STDERR_FILENO, gPromptAgain, gPromptAgainLength);
            (void)ignored;
        }
        for (int stop : kStoppingSignals)
            sigaction(stop, &gPromptAction, nullptr);
        errno = savedErrno;
        return;
    }
    if (gEchoHidden)
        tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBeforePrompt);
    const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    // Delivered once the handler returns, with the disposition the process had: it ends or stops
    // as the signal does, with the usual status.
    if (IsOneOf(signal, std::begin(kStoppingSignals), std::end(kStoppingSignals))) {
        struct sigaction stop{};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        sigaction(signal, &stop, nullptr);
    } else {
        RestoreAction(signal);
    }
    raise(signal);
    errno = savedErrno;
}

} // namespace

HiddenTerminalInput::HiddenTerminalInput(const QByteArray& promptAgain)
{
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) != 0)
        return;
    gTerminalBeforePrompt = current;
    gTerminalAtPrompt = current;
    gTerminalAtPrompt.c_lflag &= ~tcflag_t(ECHO);
    gPromptAgainLength = std::min(promptAgain.size(), qsizetype(sizeof gPromptAgain));
    std::memcpy(gPromptAgain, promptAgain.constData(), gPromptAgainLength);
    gPromptAction.sa_handler = KeepTerminalThroughSignal;
    sigemptyset(&gPromptAction.sa_mask);
    for (int signal : kPromptSignals)
        sigaddset(&gPromptAction.sa_mask, signal);
    gPromptAction.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
        sigaction(kPromptSignals[i], nullptr, &gActionsBeforePrompt[i]);
        if (gActionsBeforePrompt[i].sa_handler != SIG_IGN) // nohup's SIGHUP stays ignored
            sigaction(kPromptSignals[i], &gPromptAction, nullptr);
    }
    gEchoHidden = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalAtPrompt);
    FActive = true;
}

HiddenTerminalInput::~HiddenTerminalInput()
{
    if (!FActive)
        return;
    gEchoHidden = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBeforePrompt);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        sigaction(kPromptSignals[i], &gActionsBeforePrompt[i], nullptr);
}

void KeepSecretsOutOfDumps()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<QString> TakeEnvironmentPassword()
{
    // libpq's own variable is taken the same way: left in place, every child would inherit it.
    static const char* const kNames[] = {"ZENTIX_PASSWORD=", "PGPASSWORD="};
    std::vector<char*> entries;
    std::optional<QString> password;
    for (const char* name : kNames) {
        const std::size_t length = std::strlen(name);
        for (char** entry = environ; entry && *entry; ++entry)
            if (std::strncmp(*entry, name, length) == 0) {
                if (!password) {
                    KeepSecretsOutOfDumps();
                    password = QString::fromLocal8Bit(*entry + length); // ZENTIX_PASSWORD first
                    gPasswordVariable = name == kNames[0] ? "ZENTIX_PASSWORD" : "PGPASSWORD";
                }
                entries.push_back(*entry);
            }
    }
    if (entries.empty())
        return std::nullopt;
    qunsetenv("ZENTIX_PASSWORD");
    qunsetenv("PGPASSWORD");
    // unsetenv only drops the pointers: the text stays in the block /proc/PID/environ shows.
    for (char* entry : entries)
        explicit_bzero(entry, std::strlen(entry));
    return password;
}

std::optional<QString> NoPasswordNotice(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("PGSERVICE")).isEmpty())
        return std::nullopt;
    // libpq reads PGPASSFILE instead of ~/.pgpass when it is set.
    QString file = environment.value(QStringLiteral("PGPASSFILE"));
    if (file.isEmpty()) {
        QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            if (const passwd* entry = getpwuid(getuid()))
                home = QString::fromLocal8Bit(entry->pw_dir);
        file = home + QStringLiteral("/.pgpass");
    }
    if (QFileInfo::exists(file))
        return std::nullopt;
    return QStringLiteral("Aviso: no se dio ninguna contraseña y no hay una terminal en la que pedirla; si el servidor PostgreSQL "
                          "pide una, rechazará la conexión. Désela en la variable ZENTIX_PASSWORD (o PGPASSWORD), en el archivo "
                          "de contraseñas de PostgreSQL (~/.pgpass, o el que diga PGPASSFILE), o ejecute el programa desde una "
                          "terminal para escribirla.");
}

void ReadPassword(HostOptions& options, std::optional<QString> fromEnvironment)
{
    options.PasswordRead = true;
    if (fromEnvironment) {
        options.Password = std::move(*fromEnvironment);
        options.PasswordFrom = QLatin1String(gPasswordVariable ? gPasswordVariable : "ZENTIX_PASSWORD");
        return;
    }
    if (options.Protocol.compare(QStringLiteral("POSTGRESQL"), Qt::CaseInsensitive) != 0)
        return;
    if (!isatty(STDIN_FILENO)) {
        // The window asks in its login dialog; a run without one has nobody to ask.
        if (options.Batch || options.Check) {
            options.PasswordMissing = true;
            if (const std::optional<QString> notice = NoPasswordNotice(QProcessEnvironment::systemEnvironment()))
                std::fprintf(stderr, "%s\n", notice->toLocal8Bit().constData());
        }
        return;
    }
    KeepSecretsOutOfDumps();
    char buffer[512] = {};
    bool read = false;
    {
        const QByteArray prompt = QStringLiteral("Contraseña de %1: ").arg(options.User.left(200)).toLocal8Bit();
        const QByteArray again = QStringLiteral("Lo que escribió antes de detener el programa se descartó; escriba la "
                                                "contraseña de nuevo.\n").toLocal8Bit() + prompt;
        const HiddenTerminalInput hidden(again); // before the prompt: once it shows, nothing typed is echoed
        std::fputs(prompt.constData(), stderr);
        std::fflush(stderr);
        read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    }
    if (read) {
        std::size_t length = std::strlen(buffer);
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
            --length;
        options.Password = QString::fromLocal8Bit(buffer, qsizetype(length));
        options.PasswordFrom = QStringLiteral("la terminal");
    }
    std::fputc('\n', stderr);
    explicit_bzero(buffer, sizeof buffer);
}

// The batch run's password prompt on a terminal: what is typed is not echoed, and the echo comes
// back however the prompt ends, a signal included.
#include <QByteArray>
#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <vector>

extern char** environ;

namespace {

bool Echoes(int terminal)
{
    termios settings{};
    return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Reads the terminal's output until `text` shows, for up to a minute; false when it never does.
bool WaitFor(int master, const QByteArray& text, QByteArray& screen)
{
    pollfd waiting{master, POLLIN, 0};
    while (!screen.contains(text) && poll(&waiting, 1, 60000) == 1) {
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        screen.append(buffer, n);
    }
    return screen.contains(text);
}

// The host's environment for a prompt: this process's without a password, a display or a
// platform, and the entries given; built before fork, since a threaded process's child may not
// allocate.
class TPromptEnvironment {
public:
    explicit TPromptEnvironment(const std::vector<QByteArray>& extra = {})
    {
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "ZENTIX_PASSWORD=", 16) != 0 && std::strncmp(*entry, "PGPASSWORD=", 11) != 0
                && std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
                FKept.emplace_back(*entry);
        FKept.insert(FKept.end(), extra.begin(), extra.end());
        for (QByteArray& entry : FKept)
            FPointers.push_back(entry.data());
        FPointers.push_back(nullptr);
    }
    char* const* Entries() { return FPointers.data(); }

private:
    std::vector<QByteArray> FKept;
    std::vector<char*> FPointers;
};

TEST(TerminalPrompt, TheEchoComesBackWhenASignalEndsThePrompt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray out = dir.filePath(QStringLiteral("r.xlsx")).toUtf8();
    // A child can only build its arguments and environment before fork in a threaded process.
    TPromptEnvironment environment;
    const char* const arguments[] = {HOST_PATH, "--batch", "--protocol", "POSTGRESQL", "--server", "127.0.0.1:1", "--alias", "nomina",
                                     "--user", "ana", "--out", out.constData(), nullptr};

    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_TRUE(Echoes(slave)) << "a fresh terminal echoes";
        const pid_t host = fork();
        ASSERT_GE(host, 0);
        if (host == 0) {
            // The terminal becomes the host's own, as a shell gives one to what it runs.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            close(master);
            close(slave);
            execve(HOST_PATH, const_cast<char* const*>(arguments), environment.Entries());
            _exit(127);
        }
        QByteArray screen;
        const bool prompted = WaitFor(master, "Contraseña de ana: ", screen);
        EXPECT_TRUE(prompted) << screen.toStdString();
        EXPECT_FALSE(Echoes(slave)) << "the prompt shows while the typing is echoed";
        kill(host, signal);
        int status = 0;
        ASSERT_EQ(waitpid(host, &status, 0), host);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(Echoes(slave)) << "the terminal was left without echo";
        close(master);
        close(slave);
    }
}

// A server on this machine that asks for the password in clear and keeps it: what the prompt read.
class PasswordCatcher {
public:
    PasswordCatcher()
    {
        FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        listen(FListener, 1);
        FThread = std::thread([this] { Serve(); });
    }
    ~PasswordCatcher()
    {
        shutdown(FListener, SHUT_RDWR);
        FThread.join();
        close(FListener);
    }
    int Port() const { return FPort; }
    // Valid once the client has sent it (after the run ended).
    QByteArray Password() const { return FPassword; }

private:
    static bool ReadExactly(int fd, char* buffer, std::size_t n)
    {
        pollfd reading{fd, POLLIN, 0};
        for (std::size_t done = 0; done < n;) {
            if (poll(&reading, 1, 60000) != 1)
                return false;
            const ssize_t got = read(fd, buffer + done, n - done);
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        return true;
    }
    static uint32_t Int32(const char* bytes)
    {
        uint32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return ntohl(value);
    }
    void Serve()
    {
        pollfd waiting{FListener, POLLIN, 0};
        if (poll(&waiting, 1, 60000) != 1)
            return;
        const int client = accept(FListener, nullptr, nullptr);
        if (client < 0)
            return;
        char header[8];
        // TLS and GSS requests first: declined. Then the start-up message, of any length.
        while (ReadExactly(client, header, 8) && (Int32(header + 4) == 80877103 || Int32(header + 4) == 80877104))
            if (write(client, "N", 1) != 1)
                break;
        std::vector<char> rest(std::max<uint32_t>(Int32(header), 8) - 8);
        char message[5];
        if (ReadExactly(client, rest.data(), rest.size())) {
            const char cleartext[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
            if (write(client, cleartext, sizeof cleartext) == ssize_t(sizeof cleartext) && ReadExactly(client, message, 5)
                && message[0] == 'p') {
                std::vector<char> password(Int32(message + 1) - 4);
                if (ReadExactly(client, password.data(), password.size()))
                    FPassword = QByteArray(password.data(), qsizetype(strnlen(password.data(), password.size())));
            }
        }
        close(client);
    }

    int FListener = -1;
    int FPort = 0;
    QByteArray FPassword;
    std::thread FThread;
};

// The state letter of a process (R, S, T...), from /proc.
char ProcessState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text[close + 2] : '?';
}

// Ctrl-Z at the prompt and fg, as an interactive shell runs them: the host in a foreground process
// group of its own under a session leader that plays the shell. Stopped, the terminal echoes;
// going on, the typing is hidden again, what was typed before is dropped and the prompt asks again.
TEST(TerminalPrompt, AStopShowsTheTerminalAndGoingOnHidesTheTypingAndAsksAgain)
{
    PasswordCatcher server;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray out = dir.filePath(QStringLiteral("r.xlsx")).toUtf8();
    const QByteArray target = "127.0.0.1:" + QByteArray::number(server.Port());
    TPromptEnvironment environment({"PGPASSFILE=/nonexistent"});
    const char* const arguments[] = {HOST_PATH, "--batch", "--protocol", "POSTGRESQL", "--server", target.constData(), "--alias",
                                     "nomina", "--user", "ana", "--out", out.constData(), nullptr};

    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pids[2];
    ASSERT_EQ(pipe(pids), 0);
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const pid_t host = fork();
        if (host == 0) {
            setpgid(0, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            close(master);
            close(slave);
            execve(HOST_PATH, const_cast<char* const*>(arguments), environment.Entries());
            _exit(127);
        }
        setpgid(host, host);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave, host);
        if (write(pids[1], &host, sizeof host) != sizeof host)
            _exit(126);
        int status = 0;
        waitpid(host, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    pid_t host = -1;
    ASSERT_EQ(read(pids[0], &host, sizeof host), ssize_t(sizeof host));

    QByteArray screen;
    ASSERT_TRUE(WaitFor(master, "Contraseña de ana: ", screen)) << screen.toStdString();
    EXPECT_FALSE(Echoes(slave));
    ASSERT_EQ(write(master, "tecleado-antes", 14), 14);
    kill(host, SIGTSTP);
    for (int i = 0; i < 600 && ProcessState(host) != 'T'; ++i)
        usleep(10000);
    EXPECT_EQ(ProcessState(host), 'T') << "Ctrl-Z stops the program";
    EXPECT_TRUE(Echoes(slave)) << "a stopped program leaves the terminal as it found it";

    kill(host, SIGCONT);
    screen.clear();
    EXPECT_TRUE(WaitFor(master, "escriba la contraseña de nuevo.\r\nContraseña de ana: ", screen)) << screen.toStdString();
    EXPECT_FALSE(Echoes(slave)) << "going on, the typing is hidden again";
    ASSERT_EQ(write(master, "Clave-7731\n", 11), 11);
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    for (char buffer[512]; poll(std::array<pollfd, 1>{pollfd{master, POLLIN, 0}}.data(), 1, 100) == 1;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        screen.append(buffer, n);
    }
    EXPECT_EQ(server.Password(), QByteArray("Clave-7731")) << "only what was typed after going on";
    EXPECT_FALSE(screen.contains("Clave-7731")) << screen.toStdString();
    EXPECT_FALSE(screen.contains("tecleado-antes")) << screen.toStdString();
    EXPECT_TRUE(Echoes(slave));
    close(master);
    close(slave);
    close(pids[0]);
    close(pids[1]);
}

} // namespace

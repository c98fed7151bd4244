// The batch run's password prompt on a terminal: what is typed is not echoed, and the echo comes
// back however the prompt ends, a signal included.
#include <QByteArray>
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

TEST(TerminalPrompt, TheEchoComesBackWhenASignalEndsThePrompt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray out = dir.filePath(QStringLiteral("r.xlsx")).toUtf8();
    // A child can only build its arguments and environment before fork in a threaded process.
    std::vector<QByteArray> keep;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ZENTIX_PASSWORD=", 16) != 0 && std::strncmp(*entry, "PGPASSWORD=", 11) != 0
            && std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            keep.emplace_back(*entry);
    std::vector<char*> environment;
    for (QByteArray& entry : keep)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    const char* const arguments[] = {HOST_PATH, "--batch", "--protocol", "POSTGRESQL", "--server", "127.0.0.1:1", "--alias", "nomina",
                                     "--user", "ana", "--out", out.constData(), nullptr};

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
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
            execve(HOST_PATH, const_cast<char* const*>(arguments), environment.data());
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

} // namespace

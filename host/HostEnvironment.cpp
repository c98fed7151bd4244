#include "HostEnvironment.h"
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kOffscreen = "offscreen";

// Set when the host itself put the offscreen fallback behind a named display.
bool gDisplayFallback = false;

QtMessageHandler gPreviousHandler = nullptr;

bool gStandardOutputClosed = false;

void DropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const bool note = type != QtCriticalMsg && type != QtFatalMsg && context.category
                      && qstrncmp(context.category, "qt.qpa", 6) == 0;
    if (note)
        return;
    if (gPreviousHandler)
        gPreviousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

bool PrivateFolderOfOurs(const QByteArray& path)
{
    struct stat info{};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
           && (info.st_mode & 07777) == 0700;
}

} // namespace

void GuardStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            gStandardOutputClosed = true;
        // open() takes the lowest free number: this one.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

bool StandardOutputWasClosed()
{
    return gStandardOutputClosed;
}

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool ChoosePlatform(bool batch, QString& message)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true; // the user's choice
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        if (batch) {
            // A batch run on a server: the report's widgets live on the offscreen platform.
            qputenv("QT_QPA_PLATFORM", kOffscreen);
            return true;
        }
        message = QStringLiteral("No hay una pantalla disponible (DISPLAY no está definido). "
                                 "Ejecute el programa bajo un entorno gráfico o con xvfb-run, o genere la hoja "
                                 "sin pantalla con --batch (vea zentix-host --help).");
        return false;
    }
    // Qt tries the plug-ins in order while each declines: one whose display does not answer
    // declines, where on its own it would abort the process.
    QByteArray platforms;
    if (x11)
        platforms += "xcb;";
    if (wayland)
        platforms += "wayland;";
    platforms += kOffscreen;
    qputenv("QT_QPA_PLATFORM", platforms);
    gDisplayFallback = true;
    return true;
}

bool DisplayUnavailable(QString& message)
{
    if (!gDisplayFallback)
        return false;
    qunsetenv("QT_QPA_PLATFORM");
    gDisplayFallback = false;
    if (QGuiApplication::platformName() != QLatin1String(kOffscreen))
        return false;
    const QString display = qEnvironmentVariableIsEmpty("DISPLAY") ? qEnvironmentVariable("WAYLAND_DISPLAY")
                                                                   : qEnvironmentVariable("DISPLAY");
    message = QStringLiteral("No se pudo abrir la pantalla \"%1\". Ejecute el programa en un entorno gráfico "
                             "que esté en marcha o con xvfb-run, o genere la hoja sin pantalla con --batch "
                             "(vea zentix-host --help).").arg(display);
    return true;
}

void ProvideRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray name = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(::getuid());
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700); // whatever the umask took away
    QByteArray folder = name;
    if (!PrivateFolderOfOurs(folder)) {
        // Someone else's, a link, or readable by others: a name nobody can have taken.
        folder = name + "-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return; // Qt warns and makes do, as without the host's help
        ::chmod(folder.constData(), 0700);
    }
    ::setenv("XDG_RUNTIME_DIR", folder.constData(), 1);
}

QuietPlatformNotes::QuietPlatformNotes() { gPreviousHandler = qInstallMessageHandler(DropPlatformNotes); }

QuietPlatformNotes::~QuietPlatformNotes()
{
    qInstallMessageHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
}

QString SystemAccount()
{
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_name)
        return QString::fromLocal8Bit(account->pw_name);
    return {};
}

#include "TncExportFile.h"
#include "TncExcelExportFiles.h"
#include "ZentixControls/ExportInterrupts.h"
#include "vcl/Exceptions.h"
#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <climits>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace TncExcelExportFiles {

namespace {

constexpr char kPrefix[] = ".zentix-export-";
constexpr char kSuffix[] = ".tmp";
constexpr int kRandomChars = 10;
constexpr time_t kStaleSeconds = 24 * 60 * 60;

// What a termination signal must know of each running export. The handler may only read plain
// memory and call async-signal-safe functions, so the list is fixed and each slot is claimed
// atomically. The names are only ever trusted after checking that they hold the export's own file.
struct TCleanupSlot {
    std::atomic<int> State{0}; // 0 free, 1 being filled, 2 live
    int Folder = -1;
    int File = -1;
    char Name[NAME_MAX + 1] = {};  // the temporary's name; empty while anonymous
    char Final[NAME_MAX + 1] = {}; // the name the file is being given
    char Path[PATH_MAX] = {};      // the final path, for the message
    // A link or rename of the file under way, by thread Thread: a handler on another thread
    // waits for it to end, so that what the folder holds afterwards is what it reports.
    std::atomic<pid_t> Thread{0};
    std::atomic<bool> InFlight{false};
    std::atomic<bool> Placed{false};
};
TCleanupSlot gSlots[16];
std::atomic<int> gUnwatchedExports{0}; // exports that found no free slot
std::atomic<bool> gDying{false};       // a handler runs: no export starts another step
void (*gAfterPlacedHook)() = nullptr;
void (*gBeforePlacingHook)() = nullptr;

int ClaimSlot(int folder, int file, const QByteArray& name)
{
    for (int i = 0; i < int(std::size(gSlots)); ++i) {
        TCleanupSlot& slot = gSlots[i];
        int expected = 0;
        if (!slot.State.compare_exchange_strong(expected, 1))
            continue;
        slot.Folder = folder;
        slot.File = file;
        std::memcpy(slot.Name, name.constData(), std::size_t(name.size()) + 1);
        slot.Final[0] = '\0';
        slot.Path[0] = '\0';
        slot.InFlight.store(false);
        slot.Placed.store(false);
        slot.State.store(2);
        return i;
    }
    ++gUnwatchedExports; // more exports at once than slots: the sweep of a later export removes it
    return -1;
}

void ReleaseSlot(int& slot)
{
    if (slot >= 0)
        gSlots[slot].State.store(0);
    else
        --gUnwatchedExports;
    slot = -1;
}

void CopyName(char* to, std::size_t size, const QByteArray& from)
{
    const std::size_t n = std::min(std::size_t(from.size()), size - 1);
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

QByteArray RandomName()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    QByteArray name(kPrefix);
    for (int i = 0; i < kRandomChars; ++i)
        name += alphabet[engine() % (sizeof alphabet - 1)];
    return name + kSuffix;
}

QString DisplayName(const QString& folder, const QByteArray& name)
{
    return folder + QLatin1Char('/') + QFile::decodeName(name);
}

[[noreturn]] void CannotCreate(const QString& folder, int error)
{
    throw Exception(QStringLiteral("No se puede escribir en la carpeta de exportación %1: %2").arg(folder, SystemReason(error)));
}

// A file system without anonymous files answers O_TMPFILE with one of these.
bool NoAnonymousFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT; }

QString UserName(uid_t uid)
{
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// The owner of a link as a message names them: by name and uid, or by uid alone.
QString OwnerText(uid_t uid)
{
    const QString name = UserName(uid);
    if (name == QString::number(uid))
        return QStringLiteral("con uid %1").arg(uid);
    return QStringLiteral("%1 (uid %2)").arg(name).arg(uid);
}

// The kernel's own bound on the links of one path.
constexpr int kMaxLinks = 40;

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : FFd(fd) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }
    void Reset(int fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// Puts the names of a path before those still to walk; empty ones (a repeated or trailing slash)
// name nothing.
void PushFront(std::deque<QByteArray>& pending, const QByteArray& path)
{
    const QList<QByteArray> names = path.split('/');
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        if (!name->isEmpty())
            pending.push_front(*name);
}

// The path of the folder reached, for messages.
QByteArray Joined(const QByteArray& folder, const QByteArray& name)
{
    if (name == "..") {
        const qsizetype slash = folder.lastIndexOf('/');
        return slash == 0 ? QByteArray("/") : slash < 0 ? folder + "/.." : folder.left(slash);
    }
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray CurrentFolder()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray(".");
}

// The link `name` of the folder: its owner and its target, read through one descriptor of the
// link itself so that both are of the same link. Returns 0, or the error: ENOTDIR when it is no
// link.
int ReadLink(int folder, const QByteArray& name, struct stat& link, QByteArray& target)
{
    const TDescriptor fd(::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &link) != 0)
        return errno;
    if (!S_ISLNK(link.st_mode))
        return ENOTDIR;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(fd.Get(), "", buffer, sizeof buffer);
    if (length < 0)
        return errno;
    if (std::size_t(length) == sizeof buffer)
        return ENAMETOOLONG;
    target = QByteArray(buffer, length);
    return 0;
}

// In a folder others may write, a link of somebody else decides where the user's file goes; only
// the user's own links and those of the folder's owner (who may change anything there anyway) are
// taken.
void CheckLinkMayBeFollowed(int folder, const struct stat& link, const QByteArray& name, const QByteArray& where)
{
    struct stat holder{};
    const bool known = ::fstat(folder, &holder) == 0;
    const bool shared = !known || (holder.st_mode & (S_IWOTH | S_ISVTX)) != 0;
    if (!shared || link.st_uid == ::geteuid() || (known && link.st_uid == holder.st_uid))
        return;
    throw Exception(QStringLiteral("No se escribe a través del enlace \"%1\" de la carpeta compartida \"%2\": es del "
                                   "usuario %3, no de usted ni del dueño de la carpeta, y podría llevar el archivo a "
                                   "donde ese usuario quiera. Indique la carpeta sin pasar por ese enlace")
                        .arg(QFile::decodeName(name), QFile::decodeName(where), OwnerText(link.st_uid)));
}

// What a name of the folder holds that is no file to replace, as a message says it.
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("una carpeta");
    if (S_ISFIFO(mode))
        return QStringLiteral("una tubería con nombre (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("un socket");
    if (S_ISCHR(mode))
        return QStringLiteral("un dispositivo de caracteres");
    if (S_ISBLK(mode))
        return QStringLiteral("un dispositivo de bloques");
    return QStringLiteral("algo que no es un archivo");
}

// Only a regular file of the user's own is replaced, or a link of the user's to one (the link is
// replaced; what it points to stays). A file of another user never, whoever runs the export: in a
// shared folder it may be a trap laid for a privileged user, and it is somebody else's work in any
// case. A folder, a FIFO, a socket or a device are no report to replace: a reader or a device the
// user meant may be behind them.
void CheckReplaceable(int folder, const QByteArray& name, const QString& path, struct stat* existing = nullptr)
{
    struct stat st{};
    if (fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (existing)
            existing->st_mode = 0; // nothing there (or nothing to see): a new file
        return;
    }
    if (st.st_uid != geteuid())
        throw Exception(QStringLiteral("No se puede reemplazar «%1»: el archivo pertenece al usuario «%2». Elija otro "
                                       "nombre o carpeta")
                            .arg(path, UserName(st.st_uid)));
    if (S_ISDIR(st.st_mode))
        throw Exception(QStringLiteral("No se puede reemplazar %1: es una carpeta").arg(path));
    if (S_ISLNK(st.st_mode)) {
        QByteArray target;
        struct stat link{};
        ReadLink(folder, name, link, target);
        struct stat pointed{};
        QString why;
        if (fstatat(folder, name.constData(), &pointed, 0) != 0)
            why = QStringLiteral("no lleva a nada que exista");
        else if (!S_ISREG(pointed.st_mode))
            why = QStringLiteral("lleva a %1").arg(KindOf(pointed.st_mode));
        else if (pointed.st_uid != geteuid())
            why = QStringLiteral("lleva a un archivo del usuario «%1»").arg(UserName(pointed.st_uid));
        if (!why.isEmpty())
            throw Exception(QStringLiteral("No se puede reemplazar %1: es un enlace a %2, que %3. Elija otro nombre o "
                                           "quite el enlace")
                                .arg(path, QFile::decodeName(target), why));
    } else if (!S_ISREG(st.st_mode)) {
        throw Exception(QStringLiteral("No se puede reemplazar %1: es %2, no un archivo. Elija otro nombre")
                            .arg(path, KindOf(st.st_mode)));
    }
    if (existing)
        *existing = st;
}

// The mode a replacing file takes. It stays the user's and 0600 unless it replaces a regular file
// of the user's own; then it takes that file's permissions, without set-id bits and never
// writable by others, and its group when the user may give the file that group (one of the
// user's groups; any for root). Where the group cannot be kept, its bits are dropped: they would
// otherwise open the file to the user's own group, which the replaced file did not.
void TakePermissionsOf(int file, const struct stat& replaced)
{
    if (!S_ISREG(replaced.st_mode))
        return;
    mode_t mode = replaced.st_mode & 0777 & ~mode_t(S_IWOTH);
    struct stat own{};
    if (fstat(file, &own) == 0 && own.st_gid != replaced.st_gid && fchown(file, uid_t(-1), replaced.st_gid) != 0)
        mode &= ~mode_t(S_IRWXG);
    fchmod(file, mode);
}

bool HoldsFile(int folder, const char* name, int file)
{
    struct stat entry{}, own{};
    return name[0] != '\0' && fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && fstat(file, &own) == 0 &&
           entry.st_dev == own.st_dev && entry.st_ino == own.st_ino;
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "de terminación";
    }
}

void WriteAll(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= std::size_t(n);
    }
}

// Removes what a signal must not leave, and tells whether the export's file already has its
// name (then the export has succeeded and nothing of it is undone).
bool SettleOnSignal(TCleanupSlot& slot)
{
    if (slot.InFlight.load() && slot.Thread.load() != ::gettid())
        while (slot.InFlight.load()) {
            // The link or rename of another thread ends within its system call.
        }
    // On the exporting thread itself the call has either happened or not: the folder tells.
    const bool placed = slot.Placed.load() || HoldsFile(slot.Folder, slot.Final, slot.File);
    if (HoldsFile(slot.Folder, slot.Name, slot.File))
        ::unlinkat(slot.Folder, slot.Name, 0);
    return placed;
}

void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;
    gDying.store(true);
    bool cutShort = gUnwatchedExports.load() > 0;
    const char* placedPath = nullptr;
    for (TCleanupSlot& slot : gSlots) {
        if (slot.State.load() != 2)
            continue;
        if (SettleOnSignal(slot))
            placedPath = slot.Path;
        else
            cutShort = true;
    }
    WriteAll(cutShort ? "\nExportación interrumpida por la señal " : "\nProceso interrumpido por la señal ");
    WriteAll(SignalName(signal));
    if (cutShort) {
        WriteAll(": no se generó el archivo.\n");
    } else if (placedPath) {
        WriteAll(" después de la exportación: el archivo ");
        WriteAll(placedPath);
        WriteAll(" quedó guardado completo.\n");
    } else {
        WriteAll(".\n");
    }
    // Ended as the signal ends a process, so callers see the usual status.
    ::signal(signal, SIG_DFL);
    errno = savedErrno;
    ::raise(signal);
}

} // namespace

void SetAfterPlacedHook(void (*hook)()) { gAfterPlacedHook = hook; }

void SetBeforePlacingHook(void (*hook)()) { gBeforePlacingHook = hook; }

int OpenFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty())
        CannotCreate(folder, ENOENT);
    const bool absolute = path.startsWith('/');
    TDescriptor current(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.Get() < 0)
        CannotCreate(folder, errno);
    QByteArray where = absolute ? QByteArray("/") : CurrentFolder();
    std::deque<QByteArray> pending;
    PushFront(pending, path);
    int links = 0;
    while (!pending.empty()) {
        const QByteArray name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        const int next = ::openat(current.Get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            current.Reset(next);
            where = Joined(where, name);
            continue;
        }
        if (errno != ENOTDIR && errno != ELOOP)
            CannotCreate(folder, errno);
        // No folder: a link, or something that is no folder at all.
        struct stat link{};
        QByteArray target;
        if (const int error = ReadLink(current.Get(), name, link, target))
            CannotCreate(folder, error);
        CheckLinkMayBeFollowed(current.Get(), link, name, where);
        if (++links > kMaxLinks)
            throw Exception(QStringLiteral("La ruta de la carpeta de exportación %1 pasa por más de %2 enlaces (el último, "
                                           "\"%3\" de la carpeta \"%4\"); puede que formen un ciclo. Indique la carpeta "
                                           "sin pasar por ellos")
                                .arg(folder)
                                .arg(kMaxLinks)
                                .arg(QFile::decodeName(name), QFile::decodeName(where)));
        if (target.isEmpty())
            CannotCreate(folder, ENOENT);
        if (target.startsWith('/')) {
            current.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (current.Get() < 0)
                CannotCreate(folder, errno);
            where = "/";
        }
        PushFront(pending, target);
    }
    // The export lists, writes and flushes through it: a descriptor for reading, of the folder reached.
    const int reached = ::openat(current.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reached < 0)
        CannotCreate(folder, errno);
    return reached;
}

bool IsTemporaryName(const QByteArray& name)
{
    static const QByteArray prefix(kPrefix), suffix(kSuffix);
    if (name.startsWith(prefix) && name.endsWith(suffix) && name.size() == prefix.size() + kRandomChars + suffix.size())
        return true;
    // Earlier versions named it after the target: ".NAME.xlsx.tmp-XXXXXX".
    const qsizetype at = name.lastIndexOf(".xlsx.tmp-");
    return name.startsWith('.') && at > 0 && name.size() == at + qsizetype(std::strlen(".xlsx.tmp-")) + 6;
}

void SweepStaleTemporaries(int folder)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return;
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!IsTemporaryName(name))
            continue;
        struct stat st{};
        if (fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || now - st.st_mtime < kStaleSeconds)
            continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

TTempFile::TTempFile(const TTarget& target) : FTarget(target)
{
    FFolder = OpenFolder(target.Folder);
    try {
        CheckName();
        // Refused before the writing, so that the user does not wait for nothing; checked again
        // just before the file takes the name.
        if (target.Exact)
            CheckReplaceable(FFolder, FinalName(), target.Path);
    } catch (...) {
        ::close(FFolder);
        throw;
    }
    SweepStaleTemporaries(FFolder);

    // The link step of an anonymous file goes through /proc; without it, a named file.
    if (::access("/proc/self/fd", X_OK) == 0)
        FFile = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (FFile < 0) {
        const int error = errno;
        if (::access("/proc/self/fd", X_OK) == 0 && !NoAnonymousFiles(error)) {
            ::close(FFolder);
            CannotCreate(target.Folder, error);
        }
        CreateNamed();
    }
    // 0600 whatever the umask, until the complete file takes its final permissions.
    fchmod(FFile, 0600);
    FSlot = ClaimSlot(FFolder, FFile, FName);
}

QByteArray TTempFile::FinalName() const { return QFile::encodeName(FTarget.Path.section(QLatin1Char('/'), -1)); }

void TTempFile::CheckName() const
{
    long longest = ::fpathconf(FFolder, _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    // An automatic name may take " (1000)" to be free.
    const QByteArray name = FTarget.Exact ? FinalName() : QFile::encodeName(FTarget.BaseName + QStringLiteral(" (1000)") + FTarget.Extension);
    if (name.size() > longest)
        throw Exception(QStringLiteral("El nombre del archivo es demasiado largo (%1 bytes; el máximo es %2): «%3». Use "
                                       "un nombre más corto")
                            .arg(name.size())
                            .arg(longest)
                            .arg(FTarget.Exact ? FTarget.Path : DisplayName(FTarget.Folder, name)));
}

void TTempFile::CreateNamed()
{
    for (int attempt = 0;; ++attempt) {
        const QByteArray name = RandomName();
        // Exclusive and not through a link: nobody's planted name is ever opened.
        FFile = ::openat(FFolder, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (FFile >= 0) {
            FName = name;
            return;
        }
        const int error = errno;
        if (error != EEXIST || attempt >= 100) {
            ::close(FFolder);
            CannotCreate(FTarget.Folder, error);
        }
    }
}

int OpenScratchFile(int folder)
{
    int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    if (!NoAnonymousFiles(errno))
        throw std::system_error(errno, std::generic_category(), "scratch file");
    for (int attempt = 0;; ++attempt) {
        // The exporter's own temporary name: a later export sweeps it should it ever be left.
        const QByteArray name = RandomName();
        fd = ::openat(folder, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlinkat(folder, name.constData(), 0);
            return fd;
        }
        if (errno != EEXIST || attempt >= 100)
            throw std::system_error(errno, std::generic_category(), "scratch file");
    }
}

TTempFile::~TTempFile()
{
    if (!FCommitted && !FName.isEmpty())
        ::unlinkat(FFolder, FName.constData(), 0);
    ReleaseSlot(FSlot);
    if (FFile >= 0)
        ::close(FFile);
    if (FFolder >= 0)
        ::close(FFolder);
}

// One link or rename of the file, watched by the signal handler: it either sees the call not yet
// made, or waits for its end and finds the name it gave. `placing` when the call gives the final
// name `name`, shown as `path`.
template <class TCall>
int TTempFile::Step(const QByteArray& name, const QString& path, bool placing, TCall call)
{
    if (placing)
        CheckFolderBeforePlacing(path);
    if (FSlot < 0)
        return call();
    TCleanupSlot& slot = gSlots[FSlot];
    slot.Thread.store(::gettid());
    slot.InFlight.store(true);
    if (gDying.load())
        for (;;)
            ::pause(); // a handler ends the process; this call must not change what it found
    if (placing) {
        CopyName(slot.Final, sizeof slot.Final, name);
        CopyName(slot.Path, sizeof slot.Path, QFile::encodeName(path));
    } else {
        CopyName(slot.Name, sizeof slot.Name, name);
    }
    const int result = call();
    const int error = errno;
    if (result == 0 && placing) {
        if (gAfterPlacedHook)
            gAfterPlacedHook();
        slot.Placed.store(true);
    }
    slot.InFlight.store(false);
    errno = error;
    return result;
}

// Gives the written file the name; with replace, an existing file of that name is replaced.
// Returns an empty string when the name is taken and replace is off.
QString TTempFile::LinkInto(const QByteArray& name, bool replace)
{
    const QString path = replace ? FTarget.Path : DisplayName(FTarget.Folder, name);
    if (gBeforePlacingHook)
        gBeforePlacingHook();
    auto fail = [&](int error) -> QString {
        if (replace)
            throw Exception(QStringLiteral("No se puede reemplazar el archivo %1: %2").arg(path, SystemReason(error)));
        throw Exception(QStringLiteral("No se puede guardar el archivo %1: %2").arg(path, SystemReason(error)));
    };
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(FFile);
    if (FName.isEmpty() && replace) {
        // An anonymous file cannot replace a name in one step: it takes a private name first.
        for (int attempt = 0; FName.isEmpty(); ++attempt) {
            const QByteArray transient = RandomName();
            if (Step(transient, path, false, [&] {
                    return ::linkat(AT_FDCWD, proc.constData(), FFolder, transient.constData(), AT_SYMLINK_FOLLOW);
                }) == 0)
                FName = transient;
            else if (errno != EEXIST || attempt >= 100)
                return fail(errno);
        }
    }
    if (FName.isEmpty()) {
        if (Step(name, path, true, [&] {
                return ::linkat(AT_FDCWD, proc.constData(), FFolder, name.constData(), AT_SYMLINK_FOLLOW);
            }) == 0)
            return path;
        return errno == EEXIST ? QString() : fail(errno);
    }
    if (replace) {
        // Checked again at the last moment, and the permissions taken only now: until the file is
        // complete and about to be placed it stays 0600.
        struct stat existing{};
        CheckReplaceable(FFolder, name, path, &existing);
        TakePermissionsOf(FFile, existing);
        if (Step(name, path, true, [&] { return ::renameat(FFolder, FName.constData(), FFolder, name.constData()); }) != 0)
            return fail(errno);
        FName.clear();
        return path;
    }
    int result = Step(name, path, true, [&] {
        return int(::renameat2(FFolder, FName.constData(), FFolder, name.constData(), RENAME_NOREPLACE));
    });
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the no-replace rename: a hard link fails the same way.
        result = Step(name, path, true, [&] { return ::linkat(FFolder, FName.constData(), FFolder, name.constData(), 0); });
        if (result == 0) {
            ::unlinkat(FFolder, FName.constData(), 0);
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            // Nor hard links (FAT drives): look first, then rename.
            struct stat st{};
            if (fstatat(FFolder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                result = Step(name, path, true, [&] { return ::renameat(FFolder, FName.constData(), FFolder, name.constData()); });
        }
    }
    if (result == 0) {
        FName.clear();
        return path;
    }
    return errno == EEXIST ? QString() : fail(errno);
}

// The name holds the file that was written, not something swapped in on the way.
void TTempFile::CheckPlaced(const QByteArray& name, const QString& path) const
{
    struct stat placed{}, written{};
    if (fstatat(FFolder, name.constData(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || fstat(FFile, &written) != 0 ||
        placed.st_dev != written.st_dev || placed.st_ino != written.st_ino)
        throw Exception(QStringLiteral("Otro programa cambió el archivo %1 mientras se guardaba; revise la carpeta "
                                       "y vuelva a exportar")
                            .arg(path));
}

// The folder's path still leads to the folder the file is written in: another folder put at its
// name (or the folder moved away) would make the path name something else than the file written.
bool TTempFile::FolderStillThere() const
{
    struct stat named{}, own{};
    return ::stat(QFile::encodeName(FTarget.Folder).constData(), &named) == 0 && ::fstat(FFolder, &own) == 0 &&
           named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

namespace {

// Where a folder open as `folder` is now, by the system's own record of the descriptor; empty when
// that path does not lead back to it (removed, or out of this process's sight).
QString CurrentPathOf(int folder)
{
    char buffer[PATH_MAX];
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t length = ::readlink(proc.constData(), buffer, sizeof buffer);
    if (length <= 0 || std::size_t(length) == sizeof buffer || buffer[0] != '/')
        return {};
    const QByteArray path(buffer, length);
    struct stat named{}, own{};
    if (::stat(path.constData(), &named) != 0 || ::fstat(folder, &own) != 0 || named.st_dev != own.st_dev ||
        named.st_ino != own.st_ino)
        return {};
    return QFile::decodeName(path);
}

} // namespace

void TTempFile::CheckFolderBeforePlacing(const QString& path) const
{
    if (FolderStillThere())
        return;
    const QString now = CurrentPathOf(FFolder);
    throw Exception(QStringLiteral("La carpeta %1 se movió o se reemplazó mientras se generaba el archivo%2: no se guardó %3 "
                                   "y no se reemplazó nada. Vuelva a exportar cuando la carpeta esté en su sitio")
                        .arg(FTarget.Folder,
                             now.isEmpty() ? QString() : QStringLiteral(" (la carpeta en que se escribía está ahora en %1)").arg(now),
                             path));
}

void TTempFile::CheckFolderAfterPlacing(const QByteArray& name, const QString& path) const
{
    if (FolderStillThere())
        return;
    const QString now = CurrentPathOf(FFolder);
    if (!now.isEmpty())
        throw Exception(QStringLiteral("La carpeta %1 se movió o se reemplazó justo cuando se guardaba el archivo: el archivo "
                                       "quedó en %2, no en %3")
                            .arg(FTarget.Folder, DisplayName(now == QLatin1String("/") ? QString() : now, name), path));
    throw Exception(QStringLiteral("La carpeta %1 se movió o se reemplazó justo cuando se guardaba el archivo: el archivo quedó "
                                   "con el nombre «%2» en la carpeta que se movió, y no se pudo saber dónde está ahora; no "
                                   "está en %3")
                        .arg(FTarget.Folder, QFile::decodeName(name), path));
}

QString TTempFile::Commit()
{
    if (::fsync(FFile) != 0)
        throw Exception(DiskFailure(FTarget, errno));

    QString finalPath;
    QByteArray finalName;
    if (FTarget.Exact) {
        finalName = FinalName();
        finalPath = LinkInto(finalName, true);
    } else {
        // A repeated export within the same second gets the next free " (n)"; taking the name
        // and writing it is one step, so two exports never share a file.
        for (int n = 1; finalPath.isEmpty(); ++n) {
            if (n > 1000)
                throw Exception(QStringLiteral("No se puede guardar el archivo en %1: %2")
                                    .arg(FTarget.Folder, SystemReason(EEXIST)));
            finalName = QFile::encodeName(FTarget.BaseName + (n > 1 ? QStringLiteral(" (%1)").arg(n) : QString()) +
                                          FTarget.Extension);
            finalPath = LinkInto(finalName, false);
        }
    }
    FCommitted = true;
    // The new directory entry reaches the disk too; a failure here loses nothing already done.
    ::fsync(FFolder);
    CheckPlaced(finalName, finalPath);
    CheckFolderAfterPlacing(finalName, finalPath);
    return finalPath;
}

} // namespace TncExcelExportFiles

void InstallExportInterruptHandlers()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous{};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action{};
        action.sa_handler = TncExcelExportFiles::OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

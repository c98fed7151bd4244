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
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace TncExcelExportFiles {

namespace {

constexpr char kPrefix[] = ".zentix-export-";
constexpr char kSuffix[] = ".tmp";
constexpr int kRandomChars = 10;
constexpr time_t kStaleSeconds = 24 * 60 * 60;

// Named temporaries a signal handler must remove. The handler may only read plain memory and
// call async-signal-safe functions, so the list is fixed and each slot is claimed atomically.
struct TCleanupSlot {
    std::atomic<int> State{0}; // 0 free, 1 being filled, 2 live
    int Folder = -1;
    char Name[NAME_MAX + 1] = {};
};
TCleanupSlot gSlots[16];
std::atomic<int> gExportsRunning{0};

int RegisterName(int folder, const QByteArray& name)
{
    for (int i = 0; i < int(std::size(gSlots)); ++i) {
        int expected = 0;
        if (!gSlots[i].State.compare_exchange_strong(expected, 1))
            continue;
        gSlots[i].Folder = folder;
        std::memcpy(gSlots[i].Name, name.constData(), std::size_t(name.size()) + 1);
        gSlots[i].State.store(2);
        return i;
    }
    return -1; // more exports at once than slots: the sweep of the next export removes it
}

void ReleaseName(int& slot)
{
    if (slot >= 0)
        gSlots[slot].State.store(0);
    slot = -1;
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

// The mode, owner and group the new file takes: those of the regular file it replaces, else
// private to the user.
struct TOwnership {
    mode_t Mode = 0600;
    uid_t Owner = uid_t(-1);
    gid_t Group = gid_t(-1);
};

TOwnership OwnershipFor(int folder, const TTarget& target)
{
    TOwnership result;
    if (!target.Exact)
        return result;
    struct stat existing{};
    const QByteArray name = QFile::encodeName(target.Path.section(QLatin1Char('/'), -1));
    if (fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
        result.Mode = existing.st_mode & 07777;
        result.Owner = existing.st_uid;
        result.Group = existing.st_gid;
    }
    return result;
}

void Apply(int file, const TOwnership& ownership)
{
    // Owner first: changing it clears the set-id bits that fchmod then puts back. Only a
    // privileged user may give a file away; a group the user belongs to is kept when it can be.
    if (ownership.Owner != uid_t(-1) && fchown(file, ownership.Owner, ownership.Group) != 0)
        (void)fchown(file, uid_t(-1), ownership.Group);
    fchmod(file, ownership.Mode);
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

void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;
    for (TCleanupSlot& slot : gSlots)
        if (slot.State.load() == 2)
            ::unlinkat(slot.Folder, slot.Name, 0);
    WriteAll(gExportsRunning.load() > 0 ? "\nExportación interrumpida por la señal " : "\nProceso interrumpido por la señal ");
    WriteAll(SignalName(signal));
    WriteAll(gExportsRunning.load() > 0 ? ": no se generó el archivo.\n" : ".\n");
    // Ended as the signal ends a process, so callers see the usual status.
    ::signal(signal, SIG_DFL);
    errno = savedErrno;
    ::raise(signal);
}

} // namespace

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
    FFolder = ::open(QFile::encodeName(target.Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        CannotCreate(target.Folder, errno);
    SweepStaleTemporaries(FFolder);
    const TOwnership ownership = OwnershipFor(FFolder, target);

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
    Apply(FFile, ownership);
    ++gExportsRunning;
}

void TTempFile::CreateNamed()
{
    for (int attempt = 0;; ++attempt) {
        const QByteArray name = RandomName();
        // Exclusive and not through a link: nobody's planted name is ever opened.
        FFile = ::openat(FFolder, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (FFile >= 0) {
            FName = name;
            FSlot = RegisterName(FFolder, FName);
            return;
        }
        const int error = errno;
        if (error != EEXIST || attempt >= 100) {
            ::close(FFolder);
            CannotCreate(FTarget.Folder, error);
        }
    }
}

TTempFile::~TTempFile()
{
    if (!FCommitted && !FName.isEmpty())
        ::unlinkat(FFolder, FName.constData(), 0);
    ReleaseName(FSlot);
    if (FFile >= 0)
        ::close(FFile);
    if (FFolder >= 0)
        ::close(FFolder);
    --gExportsRunning;
}

// Gives the written file the name; with replace, an existing file of that name is replaced.
// Returns an empty string when the name is taken and replace is off.
QString TTempFile::LinkInto(const QByteArray& name, bool replace)
{
    const QString path = DisplayName(FTarget.Folder, name);
    auto fail = [&](int error) -> QString {
        if (replace)
            throw Exception(QStringLiteral("No se puede reemplazar el archivo %1: %2").arg(path, SystemReason(error)));
        throw Exception(QStringLiteral("No se puede guardar el archivo %1: %2").arg(path, SystemReason(error)));
    };
    if (FName.isEmpty() && replace) {
        // An anonymous file cannot replace a name in one step: it takes a private name first.
        for (int attempt = 0; FName.isEmpty(); ++attempt) {
            const QByteArray transient = RandomName();
            const QByteArray proc = "/proc/self/fd/" + QByteArray::number(FFile);
            if (::linkat(AT_FDCWD, proc.constData(), FFolder, transient.constData(), AT_SYMLINK_FOLLOW) == 0) {
                FName = transient;
                FSlot = RegisterName(FFolder, FName);
            } else if (errno != EEXIST || attempt >= 100) {
                return fail(errno);
            }
        }
    }
    if (FName.isEmpty()) {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(FFile);
        if (::linkat(AT_FDCWD, proc.constData(), FFolder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return path;
        return errno == EEXIST ? QString() : fail(errno);
    }
    if (replace) {
        if (::renameat(FFolder, FName.constData(), FFolder, name.constData()) != 0)
            return fail(errno);
        FName.clear();
        return path;
    }
    int result = ::renameat2(FFolder, FName.constData(), FFolder, name.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the no-replace rename: a hard link fails the same way.
        result = ::linkat(FFolder, FName.constData(), FFolder, name.constData(), 0);
        if (result == 0) {
            ::unlinkat(FFolder, FName.constData(), 0);
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            // Nor hard links (FAT drives): look first, then rename.
            struct stat st{};
            if (fstatat(FFolder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                result = ::renameat(FFolder, FName.constData(), FFolder, name.constData());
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

QString TTempFile::Commit()
{
    if (::fsync(FFile) != 0)
        throw Exception(DiskFailure(FTarget, errno));

    QString finalPath;
    QByteArray finalName;
    if (FTarget.Exact) {
        finalName = QFile::encodeName(FTarget.Path.section(QLatin1Char('/'), -1));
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
    ReleaseName(FSlot);
    CheckPlaced(finalName, finalPath);
    // The new directory entry reaches the disk too; a failure here loses nothing already done.
    ::fsync(FFolder);
    return FTarget.Exact ? FTarget.Path : finalPath;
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

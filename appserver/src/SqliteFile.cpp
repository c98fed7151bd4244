#include "SqliteFile.h"
#include "vcl/Exceptions.h"
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace appserver {
void CheckSqliteFileExists(const QString& path);
namespace {

// SQLite's lock bytes (os_unix.c): a reader holds a read lock on the shared range, a writer that
// needs the file exclusively a write lock on it, after the pending byte.
constexpr off_t PendingByte = 0x40000000;
constexpr off_t SharedFirst = PendingByte + 2;
constexpr off_t SharedSize = 510;

constexpr int HeaderSize = 100;
constexpr char HeaderMagic[] = "SQLite format 3";

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// The file's kind when it is not a regular file, as the message names it.
QString KindOfSpecialFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("una carpeta");
    if (S_ISFIFO(mode))
        return QStringLiteral("una tubería (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un dispositivo");
    if (S_ISSOCK(mode))
        return QStringLiteral("un socket");
    return QStringLiteral("un archivo especial");
}

void CheckIsRegularFile(const QString& path, const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        throw EDatabaseError(QStringLiteral("\"%1\" es %2, no un archivo de base de datos SQLite.")
                                 .arg(path, KindOfSpecialFile(status.st_mode)));
}

// The first bytes of the file, read without blocking; empty when it has fewer than a header.
QByteArray ReadHeader(const QString& path)
{
    CheckSqliteFileExists(path);
    const int descriptor = open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw EDatabaseError(QStringLiteral("No se puede leer el archivo de base de datos SQLite \"%1\": %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray header(HeaderSize, '\0');
    struct stat opened {};
    const bool regular = fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode);
    const ssize_t got = regular ? pread(descriptor, header.data(), HeaderSize, 0) : -1;
    close(descriptor);
    if (!regular)
        CheckIsRegularFile(path, opened); // replaced by something else between the two looks
    return got == HeaderSize ? header : QByteArray();
}

bool IsWalHeader(const QByteArray& header)
{
    // Bytes 18 and 19, the write and read versions, are 2 in WAL mode.
    return header.size() == HeaderSize && std::memcmp(header.constData(), HeaderMagic, sizeof HeaderMagic) == 0
        && header[18] == 2 && header[19] == 2;
}

// -1 when the file does not exist.
qint64 SizeOf(const QString& path)
{
    struct stat status {};
    return stat(Native(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

void CheckReadable(const QString& database, const QString& companion)
{
    if (access(Native(companion).constData(), R_OK) != 0)
        throw EDatabaseError(QStringLiteral(
            "La base de datos SQLite \"%1\" está en modo WAL y este usuario no puede leer su archivo \"%2\". "
            "Su dueño debe dar permiso de lectura sobre ese archivo, o volver la base al modo de diario "
            "(PRAGMA journal_mode=DELETE).").arg(database, companion));
}

bool SetLock(int descriptor, short type, off_t start, off_t length)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

// As SQLite's readers do: the pending byte first, so that a writer waiting for the file is not
// starved by new readers, then the shared range.
bool TryShareLock(int descriptor)
{
    if (!SetLock(descriptor, F_RDLCK, PendingByte, 1))
        return false;
    const bool shared = SetLock(descriptor, F_RDLCK, SharedFirst, SharedSize);
    SetLock(descriptor, F_UNLCK, PendingByte, 1);
    return shared;
}

} // namespace

void CheckSqliteFileExists(const QString& path)
{
    struct stat status {};
    if (stat(Native(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            throw EDatabaseError(QStringLiteral("No existe el archivo de base de datos SQLite \"%1\".").arg(path));
        throw EDatabaseError(QStringLiteral("No se puede acceder al archivo de base de datos SQLite \"%1\": %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    CheckIsRegularFile(path, status);
}

TSqliteOpening InspectSqliteFile(const QString& path)
{
    if (!IsWalHeader(ReadHeader(path)))
        return TSqliteOpening::Plain;
    const QString shm = path + QStringLiteral("-shm");
    const QString wal = path + QStringLiteral("-wal");
    // The -wal first: a writer that connects now creates the -shm before its first frame, and
    // under the lock neither file can go. Frames seen before a -shm is found missing are then a
    // crashed writer's, never one that was only starting between the two looks.
    const qint64 walSize = SizeOf(wal);
    if (SizeOf(shm) >= 0) {
        // SQLite reads through a -shm it may not write; one it may not read stops it.
        CheckReadable(path, shm);
        if (SizeOf(wal) >= 0)
            CheckReadable(path, wal);
        return TSqliteOpening::Plain;
    }
    if (walSize > 0)
        throw EDatabaseError(QStringLiteral(
            "La base de datos SQLite \"%1\" tiene cambios sin incorporar en \"%2\" y le falta su archivo -shm; "
            "necesita una recuperación que requiere permiso de escritura, y este reporte solo lee. "
            "Ábrala una vez con el programa de su dueño.").arg(path, wal));
    return TSqliteOpening::QuietWal;
}

bool WalIsQuiet(const QString& path)
{
    // In the order InspectSqliteFile looks, for the same reason.
    const bool noFrames = SizeOf(path + QStringLiteral("-wal")) <= 0;
    return noFrames && SizeOf(path + QStringLiteral("-shm")) < 0;
}

TSharedDatabaseLock::TSharedDatabaseLock(const QString& path, int timeoutMs)
    : FDescriptor(open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
{
    if (FDescriptor < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!(FHeld = TryShareLock(FDescriptor)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TSharedDatabaseLock::~TSharedDatabaseLock()
{
    if (FDescriptor >= 0)
        close(FDescriptor); // releases the lock with the description
}

} // namespace appserver

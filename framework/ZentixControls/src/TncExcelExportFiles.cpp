#include "TncExcelExportFiles.h"
#include "vcl/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace TncExcelExportFiles {

namespace {

constexpr int kMaxNameChars = 150;

// The mask new files get; read from the process status so it is not changed, even briefly.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

} // namespace

QString SafeFileName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    out = out.trimmed();
    // A leading dot would hide the file; trailing dots and blanks trouble other systems.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    if (out.size() > kMaxNameChars)
        out.truncate(kMaxNameChars);
    return out.isEmpty() ? QStringLiteral("Reporte") : out;
}

void CheckFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        throw Exception(QStringLiteral("No existe la carpeta de exportación: %1").arg(folder));
    if (!info.isDir())
        throw Exception(QStringLiteral("La ruta de exportación no es una carpeta: %1").arg(folder));
}

QString SystemReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("permiso denegado");
    case EROFS: return QStringLiteral("la unidad es de solo lectura");
    case ENOSPC: return QStringLiteral("no queda espacio en el disco");
    case EDQUOT: return QStringLiteral("se agotó la cuota de disco");
    case EFBIG: return QStringLiteral("el archivo supera el tamaño máximo permitido");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("el archivo está en uso");
    case ENOENT: return QStringLiteral("la carpeta no existe");
    case ENOTDIR: return QStringLiteral("la ruta no es una carpeta");
    case EISDIR: return QStringLiteral("el destino es una carpeta");
    case ENAMETOOLONG: return QStringLiteral("el nombre del archivo es demasiado largo");
    case EMFILE:
    case ENFILE: return QStringLiteral("hay demasiados archivos abiertos");
    case ENOMEM: return QStringLiteral("memoria insuficiente");
    case EIO: return QStringLiteral("error de lectura o escritura en el disco");
    default: return QStringLiteral("error del sistema %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString DiskFailure(const QString& folder, int systemError)
{
    return QStringLiteral("No se pudo escribir el archivo de Excel en la carpeta %1: %2").arg(folder, SystemReason(systemError));
}

TTempFile::TTempFile(const TTarget& target) : FTarget(target)
{
    const QString finalName = target.Exact ? QFileInfo(target.Path).fileName() : target.BaseName + QStringLiteral(".xlsx");
    QByteArray pattern = QFile::encodeName(target.Folder + QStringLiteral("/.") + finalName) + ".tmp-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        const int error = errno;
        throw Exception(QStringLiteral("No se puede escribir en la carpeta de exportación %1: %2")
                            .arg(target.Folder, SystemReason(error)));
    }
    // mkstemp creates it private; the export gets the permissions of any file the user saves.
    fchmod(fd, 0666 & ~CurrentUmask());
    ::close(fd);
    FPath = pattern;
}

TTempFile::~TTempFile()
{
    if (!FCommitted && !FPath.isEmpty())
        ::unlink(FPath.constData());
}

QString TTempFile::Commit()
{
    const int fd = ::open(FPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw Exception(DiskFailure(FTarget.Folder, error));
    }
    ::close(fd);

    QString finalPath;
    if (FTarget.Exact) {
        const QByteArray target = QFile::encodeName(FTarget.Path);
        if (::rename(FPath.constData(), target.constData()) != 0) {
            const int error = errno;
            throw Exception(QStringLiteral("No se puede reemplazar el archivo %1: %2").arg(FTarget.Path, SystemReason(error)));
        }
        finalPath = FTarget.Path;
    } else {
        // A repeated export within the same second gets the next free " (n)"; taking the name
        // and writing it is one step, so two exports never share a file.
        for (int n = 1;; ++n) {
            const QString candidate = FTarget.Folder + QLatin1Char('/') + FTarget.BaseName +
                                      (n > 1 ? QStringLiteral(" (%1)").arg(n) : QString()) + QStringLiteral(".xlsx");
            const QByteArray target = QFile::encodeName(candidate);
            int result = ::renameat2(AT_FDCWD, FPath.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // File systems without the no-replace rename: a hard link fails the same way.
                result = ::link(FPath.constData(), target.constData());
                if (result == 0)
                    ::unlink(FPath.constData());
                else if (errno == EPERM || errno == EOPNOTSUPP) {
                    // Nor hard links (FAT drives): look first, then rename.
                    if (QFileInfo::exists(candidate))
                        errno = EEXIST;
                    else
                        result = ::rename(FPath.constData(), target.constData());
                }
            }
            if (result == 0) {
                finalPath = candidate;
                break;
            }
            const int error = errno;
            if (error != EEXIST || n >= 1000)
                throw Exception(QStringLiteral("No se puede guardar el archivo %1: %2").arg(candidate, SystemReason(error)));
        }
    }
    FCommitted = true;
    // The new directory entry reaches the disk too; a failure here loses nothing already done.
    const int dir = ::open(QFile::encodeName(FTarget.Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return finalPath;
}

} // namespace TncExcelExportFiles

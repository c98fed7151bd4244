/*
 * Supplies the exporter with file names, folder checks and error wording. SafeFileName makes a
 * usable name from a report's name, and CheckFolder throws when the folder cannot be used. For a
 * failed write, WriteErrorCause settles on an error number, and DiskFailure later puts such a
 * number into a message through SystemReason.
 */
#include "TncExcelExportFiles.h"
#include "vcl/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TncExcelExportFiles {

namespace {

// Bytes of UTF-8 a report's part of an automatic name takes at most: with the date, " (1000)"
// and the extension it stays within the 255 bytes a file name has.
constexpr qsizetype kMaxNameBytes = 200;

} // namespace

QString SafeFileName(const QString& name)
{
    // Control characters and those with a meaning in paths become underscores: Ventas 1/2: total
    // turns into Ventas 1_2_ total.
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    out = out.trimmed();
    // A UTF-16 unit needs at least one byte in UTF-8, so more than 200 units can never fit. This
    // first cut keeps the loop below, which encodes the text again on each round, to 200 rounds at
    // most.
    if (out.size() > kMaxNameBytes)
        out.truncate(kMaxNameBytes);
    // Drops whole characters from the end: two units for a surrogate pair, one otherwise,
    // including a high surrogate the cut left alone. A name of 150 ñ takes 300 bytes and ends with
    // 100 of them.
    while (!out.isEmpty() && (out.back().isHighSurrogate() || out.toUtf8().size() > kMaxNameBytes))
        out.chop(out.size() >= 2 && out.back().isLowSurrogate() ? 2 : 1);
    // A leading dot would hide the file; trailing dots and blanks trouble other systems.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // Comes after the shortening, which can leave a dot or blank at the end.
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    // A name made only of dots or blanks ends up empty here and gets the default.
    return out.isEmpty() ? QStringLiteral("Reporte") : out;
}

void CheckFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // Bytes that are not valid UTF-8 decode to the replacement character, and the resulting path
    // no longer matches the real folder. Tested first, since the plain message would say that a
    // folder the user can see does not exist.
    if (!info.exists() && folder.contains(QChar::ReplacementCharacter))
        throw Exception(QStringLiteral("El nombre de la carpeta de exportación no es texto UTF-8 válido: %1. Use una "
                                       "carpeta cuyo nombre lo sea")
                            .arg(folder));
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
    // An error without wording of its own still shows its number and the system's text.
    default: return QStringLiteral("error del sistema %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString DiskFailure(const TTarget& target, int systemError)
{
    const QString kind = target.Extension.compare(QLatin1String(".csv"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("CSV") : QStringLiteral("de Excel");
    // The three values go in with one call, so a %1 or %2 within a folder name is not taken for a
    // placeholder.
    return QStringLiteral("No se pudo escribir el archivo %1 en la carpeta %2: %3")
        .arg(kind, target.Folder, SystemReason(systemError));
}

int WriteErrorCause(int systemError, const QString& folder, std::uint64_t bytesWritten)
{
    // A definite error is returned as it came; 0, EINTR and EAGAIN say nothing about the cause, so
    // the limits below are looked at.
    if (systemError != 0 && systemError != EINTR && systemError != EAGAIN)
        return systemError;
    // The margin of 65536 allows for the piece that did not get written: with a limit of 1000000
    // and 950000 bytes written, the sum is 1015536 and the size limit is blamed.
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytesWritten + 65536 >= std::uint64_t(limit.rlim_cur))
        return EFBIG;
    // Under 1 MiB available counts as a full disk: 200 free blocks of 4096 bytes are 819200, below
    // 1048576.
    struct statvfs fs{};
    if (statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && std::uint64_t(fs.f_bavail) * fs.f_frsize < (1u << 20))
        return ENOSPC;
    return EIO;
}

} // namespace TncExcelExportFiles

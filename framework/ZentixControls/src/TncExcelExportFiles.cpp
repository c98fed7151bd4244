/*
 * Turns user text and system errors into names, checks and Spanish messages for the export's
 * target. The folder is checked before a temporary is opened in it; the free room is sampled once
 * at the start and again when a write fails, and both samples reach the longer DiskFailure. That
 * one builds on the shorter DiskFailure, which gets its wording from SystemReason. The functions
 * keep no state between calls, so errno values and measurements come in as arguments.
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
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // The trim comes before the length cut so outer blanks don't use up the byte budget.
    out = out.trimmed();
    // A UTF-16 unit takes at least one byte in UTF-8, so this coarse cut drops nothing that could
    // fit and keeps the loop below short.
    if (out.size() > kMaxNameBytes)
        out.truncate(kMaxNameBytes);
    // The exact cut goes by encoded bytes and never splits a surrogate pair: 200 "ñ" are 400 bytes
    // and shrink to 100 letters. A high surrogate left alone at the end by the coarse cut goes
    // too.
    while (!out.isEmpty() && (out.back().isHighSurrogate() || out.toUtf8().size() > kMaxNameBytes))
        out.chop(out.size() >= 2 && out.back().isLowSurrogate() ? 2 : 1);
    // A leading dot would hide the file; trailing dots and blanks trouble other systems.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // Runs after the cut, which can expose a new trailing dot or blank. A name of dots alone ends
    // up empty and takes the fallback.
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("Reporte") : out;
}

void CheckFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // Tested only for a missing folder, so an existing one whose name really holds the replacement
    // character is accepted.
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
    default: return QStringLiteral("error del sistema %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString DiskFailure(const TTarget& target, int systemError)
{
    const QString kind = target.Extension.compare(QLatin1String(".csv"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("CSV") : QStringLiteral("de Excel");
    return QStringLiteral("No se pudo escribir el archivo %1 en la carpeta %2: %3")
        .arg(kind, target.Folder, SystemReason(systemError));
}

// An empty result means the room could not be measured, which messages must keep apart from zero
// bytes free.
std::optional<std::uint64_t> FreeRoom(int fd)
{
    struct statvfs fs{};
    if (fstatvfs(fd, &fs) != 0)
        return std::nullopt;
    return std::uint64_t(fs.f_bavail) * fs.f_frsize;
}

namespace {

// A size as a person reads it: bytes below a kilobyte, else KB or MB with one decimal (comma).
QString Size(std::uint64_t bytes)
{
    // 1536 gives "1,5 KB"; 1048575 is still below the megabyte limit and gives "1024,0 KB".
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    const bool mega = bytes >= 1024 * 1024;
    const double amount = double(bytes) / (mega ? 1024.0 * 1024.0 : 1024.0);
    return QString::number(amount, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) +
           (mega ? QStringLiteral(" MB") : QStringLiteral(" KB"));
}

QString SizeOrUnknown(const std::optional<std::uint64_t>& bytes)
{
    return bytes ? Size(*bytes) : QStringLiteral("(no se sabe cuánto)");
}

} // namespace

QString DiskFailure(const TTarget& target, int systemError, const TRoomAtFailure& room)
{
    QString message = DiskFailure(target, systemError);
    if (systemError != ENOSPC && systemError != EDQUOT)
        return message;
    // With 3 MB in the file and 2 MB of scratch this reads "5,0 MB (3,0 MB del archivo y 2,0 MB de
    // datos provisionales)".
    const QString written = room.WithScratch
        ? QStringLiteral("%1 (%2 del archivo y %3 de datos provisionales)")
              .arg(Size(room.FileBytes + room.ScratchBytes), Size(room.FileBytes), Size(room.ScratchBytes))
        : Size(room.FileBytes);
    message += QStringLiteral(". Se habían escrito %1; el disco de la carpeta tenía %2 libres al empezar y %3 al fallar")
                   .arg(written, SizeOrUnknown(room.FreeAtStart), SizeOrUnknown(room.FreeAtFailure));
    // Without this, a message showing plenty of free disk would seem to contradict the failure.
    if (systemError == EDQUOT)
        message += QStringLiteral(", pero su cuota de disco es menor");
    message += room.WithScratch
        ? QStringLiteral(". El archivo necesita sitio para sí mismo y para sus datos provisionales, que esperan en la misma "
                         "carpeta hasta pasar al archivo: cerca del doble de su tamaño. Libere espacio o elija otra carpeta")
        : QStringLiteral(". Libere espacio o elija otra carpeta");
    return message + QStringLiteral(". No se generó el archivo y el anterior, si había uno, sigue como estaba");
}

// Copying the caught error keeps its code for the handler. The scratch descriptor must still be
// open here; if its size can't be read, ScratchBytes stays 0.
TWriteFailure::TWriteFailure(const std::system_error& failure, int scratch)
    : std::system_error(failure), FreeAtFailure(FreeRoom(scratch))
{
    struct stat st{};
    if (fstat(scratch, &st) == 0)
        ScratchBytes = std::uint64_t(st.st_size);
}

int WriteErrorCause(int systemError, const QString& folder, std::uint64_t bytesWritten)
{
    // EINTR and EAGAIN describe an interrupted or postponed call, not a lasting cause, so they are
    // treated like a lost errno.
    if (systemError != 0 && systemError != EINTR && systemError != EAGAIN)
        return systemError;
    rlimit limit{};
    // Within 64 KB of the soft limit counts as reached: a limit of 1000000 bytes matches from
    // 934464 written.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytesWritten + 65536 >= std::uint64_t(limit.rlim_cur))
        return EFBIG;
    struct statvfs fs{};
    // Less than 1 MB available counts as full, since the remaining room need not be exactly zero
    // when a write fails.
    if (statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && std::uint64_t(fs.f_bavail) * fs.f_frsize < (1u << 20))
        return ENOSPC;
    return EIO;
}

} // namespace TncExcelExportFiles

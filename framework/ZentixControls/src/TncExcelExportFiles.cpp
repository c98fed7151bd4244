#include "TncExcelExportFiles.h"
#include "vcl/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TncExcelExportFiles {

namespace {

// What packing adds to a sheet beyond its rows (header, columns, filter), generously.
constexpr std::uint64_t kSheetOverhead = 1 << 20;
constexpr int kMaxNameChars = 150;

QString DisplayPath(const QByteArray& path) { return QFile::decodeName(path); }

std::uint32_t Le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

std::uint16_t Le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(u[0] | u[1] << 8);
}

[[noreturn]] void Incomplete(const QString& folder)
{
    throw Exception(QStringLiteral("El archivo de Excel quedó incompleto en la carpeta %1 (falta espacio en el disco "
                                   "o se superó el tamaño máximo de archivo); no se guardó")
                        .arg(folder));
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

QString WriteFailure(const QString& folder, lxw_error error, int systemError)
{
    QString what;
    switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE: what = QStringLiteral("No se pudo crear el archivo de Excel"); break;
    case LXW_ERROR_CREATING_TMPFILE: what = QStringLiteral("No se pudo crear un archivo temporal"); break;
    case LXW_ERROR_MEMORY_MALLOC_FAILED: what = QStringLiteral("No hay memoria suficiente para exportar"); break;
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
    case LXW_ERROR_READING_TMPFILE: what = QStringLiteral("No se pudo escribir el archivo de Excel"); break;
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
        what = QStringLiteral("No se pudo comprimir el archivo de Excel (una hoja supera los 4 GB que admite el formato)");
        systemError = 0;
        break;
    default: what = QStringLiteral("No se pudo generar el archivo de Excel"); break;
    }
    QString message = what + QStringLiteral(" en la carpeta ") + folder;
    if (systemError)
        message += QStringLiteral(": ") + SystemReason(systemError);
    message += QStringLiteral(" [%1]").arg(QString::fromUtf8(lxw_strerror(error)));
    return message;
}

QString DiskFailure(const QString& folder, int systemError)
{
    return QStringLiteral("No se pudo escribir el archivo de Excel en la carpeta %1: %2").arg(folder, SystemReason(systemError));
}

int WriteErrorCause(int systemError, const QString& folder, std::uint64_t bytesWritten)
{
    if (systemError != 0 && systemError != EINTR && systemError != EAGAIN)
        return systemError;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytesWritten + 65536 >= std::uint64_t(limit.rlim_cur))
        return EFBIG;
    struct statvfs fs{};
    if (statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && std::uint64_t(fs.f_bavail) * fs.f_frsize < (1u << 20))
        return ENOSPC;
    return EIO;
}

void CheckRoom(const QString& folder, const std::vector<std::uint64_t>& rowBytes)
{
    if (rowBytes.empty())
        return;
    const std::uint64_t largest = *std::max_element(rowBytes.begin(), rowBytes.end());
    std::uint64_t sum = 0;
    for (std::uint64_t bytes : rowBytes)
        sum += bytes;
    // Packing writes each sheet whole to one more temporary file, and the library does not
    // notice when that write is cut short; so the limits are checked before.
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        largest + kSheetOverhead > std::uint64_t(limit.rlim_cur))
        throw Exception(DiskFailure(folder, EFBIG));
    struct statvfs fs{};
    if (statvfs(QFile::encodeName(folder).constData(), &fs) == 0) {
        const std::uint64_t available = std::uint64_t(fs.f_bavail) * fs.f_frsize;
        // The packed file of this kind of XML takes well under a quarter of it.
        if (available < largest + sum / 4 + kSheetOverhead)
            throw Exception(DiskFailure(folder, ENOSPC));
    }
}

void VerifySheets(const QByteArray& path, const QString& folder, const std::vector<std::uint64_t>& rowBytes)
{
    QFile file(DisplayPath(path));
    if (!file.open(QIODevice::ReadOnly))
        Incomplete(folder);
    const qint64 size = file.size();
    const qint64 tailSize = std::min<qint64>(size, 22 + 65535);
    file.seek(size - tailSize);
    const QByteArray tail = file.read(tailSize);
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || tail.size() - end < 22)
        Incomplete(folder);
    const std::uint16_t entries = Le16(tail.constData() + end + 10);
    const std::uint32_t directorySize = Le32(tail.constData() + end + 12);
    const std::uint32_t directoryAt = Le32(tail.constData() + end + 16);
    if (qint64(directoryAt) + directorySize > size || !file.seek(directoryAt))
        Incomplete(folder);
    const QByteArray directory = file.read(directorySize);
    if (directory.size() != qsizetype(directorySize))
        Incomplete(folder);

    std::vector<bool> seen(rowBytes.size(), false);
    static const std::uint64_t closing = std::strlen("</sheetData></worksheet>");
    qsizetype at = 0;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > directory.size() || Le32(directory.constData() + at) != 0x02014b50)
            Incomplete(folder);
        const char* entry = directory.constData() + at;
        const std::uint32_t unpacked = Le32(entry + 24);
        const std::uint16_t nameLength = Le16(entry + 28);
        const qsizetype next = at + 46 + nameLength + Le16(entry + 30) + Le16(entry + 32);
        if (next > directory.size())
            Incomplete(folder);
        const QByteArray name(entry + 46, nameLength);
        static const QByteArray prefix("xl/worksheets/sheet");
        if (name.startsWith(prefix) && name.endsWith(".xml")) {
            bool ok = false;
            const int number = name.mid(prefix.size(), name.size() - prefix.size() - 4).toInt(&ok);
            if (ok && number >= 1 && std::size_t(number) <= rowBytes.size()) {
                seen[number - 1] = true;
                if (unpacked != 0xFFFFFFFFu && unpacked < rowBytes[number - 1] + closing)
                    Incomplete(folder);
            }
        }
        at = next;
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        Incomplete(folder);
}

} // namespace TncExcelExportFiles

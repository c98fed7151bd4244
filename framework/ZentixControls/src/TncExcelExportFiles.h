#pragma once
// File handling of the spreadsheet exporter: the target's name, the checks that the finished file
// is whole, and the Spanish texts of the failures. The temporary itself is TncExportFile.h's.
#include "TncExportFile.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <system_error>

namespace TncExcelExportFiles {

// A report name usable in a file name on any desktop system.
QString SafeFileName(const QString& name);
// Exception when the folder does not exist or is no folder.
void CheckFolder(const QString& folder);
// Why a system call failed, in Spanish.
QString SystemReason(int error);
// A failed write of the target's file (a spreadsheet or a CSV file, by its extension), from the
// system's error alone.
QString DiskFailure(const TTarget& target, int systemError);

// The room the disk of an open file or folder has left for the user (f_bavail * f_frsize).
std::optional<std::uint64_t> FreeRoom(int fd);

// What had been written and the room the folder's disk had when a write failed.
struct TRoomAtFailure {
    std::uint64_t FileBytes = 0;    // in the file
    bool WithScratch = false;       // the writer kept pieces in a scratch file, on the same disk,
    std::uint64_t ScratchBytes = 0; // these bytes of them
    std::optional<std::uint64_t> FreeAtStart, FreeAtFailure;
};
// The same failure; when the disk or the quota ran out, with what had been written, the room
// there was, and what a file written through a scratch file needs.
QString DiskFailure(const TTarget& target, int systemError, const TRoomAtFailure& room);

// A failed write of a writer with a scratch file, measured before the scratch file closes (and
// gives its room back).
class TWriteFailure : public std::system_error {
public:
    TWriteFailure(const std::system_error& failure, int scratch);
    std::uint64_t ScratchBytes = 0;
    std::optional<std::uint64_t> FreeAtFailure;
};
// The likely cause of a write failure whose errno was lost: the size limit when the file reached
// it, a full disk when the folder has no room left.
int WriteErrorCause(int systemError, const QString& folder, std::uint64_t bytesWritten);

} // namespace TncExcelExportFiles

#pragma once
// File handling of the spreadsheet exporter: the target's name, the checks that the finished file
// is whole, and the Spanish texts of the failures. The temporary itself is TncExportFile.h's.
#include "TncExportFile.h"
#include <QByteArray>
#include <QString>
#include <cstdint>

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
// The likely cause of a write failure whose errno was lost: the size limit when the file reached
// it, a full disk when the folder has no room left.
int WriteErrorCause(int systemError, const QString& folder, std::uint64_t bytesWritten);

} // namespace TncExcelExportFiles

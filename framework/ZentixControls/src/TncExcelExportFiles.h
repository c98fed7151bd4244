#pragma once
// File handling of the spreadsheet exporter: the target's name, the checks that the finished file
// is whole, and the Spanish texts of the failures. The temporary itself is TncExportFile.h's.
#include "TncExportFile.h"
#include <QByteArray>
#include <QString>
#include <xlsxwriter.h>
#include <cstdint>
#include <vector>

namespace TncExcelExportFiles {

// A report name usable in a file name on any desktop system.
QString SafeFileName(const QString& name);
// Exception when the folder does not exist or is no folder.
void CheckFolder(const QString& folder);
// Why a system call failed, in Spanish.
QString SystemReason(int error);
// A failed write to the folder, from the library's code and the system's error.
QString WriteFailure(const QString& folder, lxw_error error, int systemError);
// A failed write to the folder, from the system's error alone.
QString DiskFailure(const QString& folder, int systemError);
// The likely cause of a write failure whose errno was lost: the size limit when the file reached
// it, a full disk when the folder has no room left.
int WriteErrorCause(int systemError, const QString& folder, std::uint64_t bytesWritten);
// Before packing: the sheets, whose row data is rowBytes, fit under the file-size limit and the
// folder has room for the pack.
void CheckRoom(const QString& folder, const std::vector<std::uint64_t>& rowBytes);
// After packing: every sheet in the file is at least as long as its row data.
void VerifySheets(const QByteArray& path, const QString& folder, const std::vector<std::uint64_t>& rowBytes);

} // namespace TncExcelExportFiles

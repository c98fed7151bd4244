#pragma once
// File handling of the spreadsheet exporter: the target's name, the temporary file beside it and
// the Spanish texts of the failures.
#include <QByteArray>
#include <QString>

namespace TncExcelExportFiles {

struct TTarget {
    QString Folder;
    QString Path;      // the exact target, when Exact
    QString BaseName;  // without ".xlsx"; " (2)", " (3)"... are added when taken
    bool Exact = false;
};

// A report name usable in a file name on any desktop system.
QString SafeFileName(const QString& name);
// Exception when the folder does not exist or is no folder.
void CheckFolder(const QString& folder);
// Why a system call failed, in Spanish.
QString SystemReason(int error);
// A failed write to the folder, from the system's error alone.
QString DiskFailure(const QString& folder, int systemError);
// The hidden temporary the workbook is written to; removed on destruction unless committed.
class TTempFile {
public:
    explicit TTempFile(const TTarget& target);
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    const QByteArray& Path() const { return FPath; }
    // Flushes the file to disk and renames it to the target; returns the final path.
    QString Commit();

private:
    TTarget FTarget;
    QByteArray FPath;
    bool FCommitted = false;
};

} // namespace TncExcelExportFiles

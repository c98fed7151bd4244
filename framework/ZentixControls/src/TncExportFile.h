#pragma once
// The exported file on its way to the disk. It holds personal data, so it is created exclusively
// and privately (0600, owned by the running user; a replaced file of the user's own lends its
// permissions at the last moment, a file of another user is never replaced), written only through
// the descriptor it was created with, put into place relative to the folder's descriptor, and never
// left behind: an anonymous file (O_TMPFILE) that only gets a name when complete, or, where the
// file system has none, a hidden 0600 file that a termination signal removes and a later export
// sweeps. Once the file has its name the export has succeeded, signal or not.
#include "ZentixControls/ZentixControlsExport.h"
#include <QByteArray>
#include <QString>

namespace TncExcelExportFiles {

struct TTarget {
    QString Folder;
    QString Path;      // the exact target, when Exact
    QString BaseName;  // without the extension; " (2)", " (3)"... are added when taken
    QString Extension = QStringLiteral(".xlsx");
    bool Exact = false;
};

class TTempFile {
public:
    // Opens the folder and creates the temporary in it; Exception with a Spanish message when it
    // cannot. Stale temporaries of earlier runs (a day old) are swept first.
    explicit TTempFile(const TTarget& target);
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // The whole file is written through this descriptor, from offset 0.
    int Descriptor() const { return FFile; }
    // The target folder, open for the file's own steps and for scratch files beside it.
    int FolderDescriptor() const { return FFolder; }
    // Flushes the file to disk and gives it its final name; returns the final path. The folder
    // path must still lead to the folder the file was written in, just before the name is given
    // (else nothing is placed or replaced) and just after (else the message says where the file
    // went); the name must still be free, a regular file of the user's or a link to one.
    QString Commit();

private:
    QByteArray FinalName() const;
    void CheckName() const;
    void CreateNamed();
    template <class TCall>
    int Step(const QByteArray& name, const QString& path, bool placing, TCall call);
    QString LinkInto(const QByteArray& name, bool replace);
    void CheckPlaced(const QByteArray& name, const QString& path) const;
    bool FolderStillThere() const;
    void CheckFolderBeforePlacing(const QString& path) const;
    void CheckFolderAfterPlacing(const QByteArray& name, const QString& path) const;

    TTarget FTarget;
    int FFolder = -1;
    int FFile = -1;
    QByteArray FName;       // the temporary's name in the folder; empty while anonymous
    int FSlot = -1;         // its entry in the signal handler's list
    bool FCommitted = false;
};

// Opens an export's folder name by name from the root (or from the current folder for a relative
// path), "." and ".." taken as the kernel takes them. Links are followed as usual, except in a
// folder others may write (world-writable or sticky): there only a link of the user's own or of the
// folder's owner is, the kernel's rule for the last name of a path applied to every folder on the
// way, since another user's link there could send the file over one of the user's own. At most 40
// links are followed. Returns a read-only descriptor of the folder reached; Exception with a Spanish
// message when it cannot.
ZENTIXCONTROLS_EXPORT int OpenFolder(const QString& folder);

// A private scratch file in the folder (read and write, closed by the caller) for data on its way
// into the file: anonymous (O_TMPFILE), or where the file system has none a 0600 file whose name
// is removed at once. std::system_error with the system's error when it cannot be made.
int OpenScratchFile(int folder);

// Removes this exporter's temporaries older than a day from the folder (only regular files of
// the user running the export).
void SweepStaleTemporaries(int folder);

// Whether a name is one of this exporter's temporaries.
bool IsTemporaryName(const QByteArray& name);

// For tests: called right after a file got its final name, before anything else is done.
ZENTIXCONTROLS_EXPORT void SetAfterPlacedHook(void (*hook)());
// For tests: called just before the file is given its final name, before the last checks of the
// folder and the name.
ZENTIXCONTROLS_EXPORT void SetBeforePlacingHook(void (*hook)());

} // namespace TncExcelExportFiles

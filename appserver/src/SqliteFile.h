#pragma once
// What the SQLite backend learns of its file before SQLite opens it: that it is a regular file (a
// FIFO would block the open for ever), and whether reading it would make SQLite create the -wal and
// -shm files of a WAL database. Created by the report's user, those would belong to it, and the
// database's owner could no longer write.
#include <QString>

namespace appserver {

enum class TSqliteOpening {
    Plain,     // SQLite's own read-only opening creates nothing: rollback journal, or WAL with its -shm
    QuietWal,  // WAL with no -shm and no frames in a -wal: no connection has it open in WAL mode
};

// EDatabaseError in Spanish when the file is missing, cannot be reached or is not a regular file.
void CheckSqliteFileExists(const QString& path);

// How to open the file, looked at under the shared lock (below); EDatabaseError with the reason in Spanish when it cannot be read at all
// (missing, not a regular file, no read right, a WAL whose -wal or -shm cannot be used).
TSqliteOpening InspectSqliteFile(const QString& path);

// True while no WAL connection has the database open: no -shm, and no frame in a -wal.
bool WalIsQuiet(const QString& path);

// The shared lock on the database file that SQLite's own readers take. While it is held no other
// connection can delete a -wal or -shm, leave WAL mode or write in rollback mode; so a WAL database
// that is quiet before and after a read did not change during it. The lock is an open file
// description lock: closing SQLite's own descriptors of the same file does not drop it.
class TSharedDatabaseLock {
public:
    // Waits up to timeoutMs for writers that hold the file exclusively; Held() tells the outcome.
    TSharedDatabaseLock(const QString& path, int timeoutMs);
    ~TSharedDatabaseLock();
    TSharedDatabaseLock(const TSharedDatabaseLock&) = delete;
    TSharedDatabaseLock& operator=(const TSharedDatabaseLock&) = delete;
    bool Held() const { return FHeld; }

private:
    int FDescriptor = -1;
    bool FHeld = false;
};

} // namespace appserver

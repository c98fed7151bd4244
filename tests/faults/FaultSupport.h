#pragma once
// Helpers of the fault tests: the database's state before and after, throwaway PostgreSQL servers
// the tests may stop, small file systems and child processes under a file-size limit.
#include <vcl/AppServer.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

namespace faults {

// What a test must leave untouched: the file's bytes and the rows of every table.
struct TDbState {
    QByteArray Checksum;
    std::map<QString, long long> Rows;
    bool operator==(const TDbState&) const = default;
};
TDbState Snapshot(const QString& sqlitePath);

// A copy of a file in the process's temporary folder under this name; `keep` bytes when >= 0.
QString CopyTo(const QString& source, const QString& name, qint64 keep = -1);

// Every entry of a folder, hidden ones included.
QStringList Entries(const QString& dir);

// A local TCP port nothing listens on.
int ClosedPort();

// A throwaway PostgreSQL server of scripts/pg-test-server that the test may stop and start again
// on the same port.
class TPgServer {
public:
    // Empty when started; otherwise why not (no PostgreSQL programs, no folder given).
    QString Start();
    void Remove();
    // Stops the server and keeps its data; Resume starts it again on the same port.
    bool Halt();
    bool Resume();
    TConnectionSettings Settings() const { return FSettings; }
    const QString& Password() const { return FSettings.Password; }

private:
    bool PgCtl(const QStringList& arguments);
    QString FDir;
    QString FBinDir;
    QString FPort;
    TConnectionSettings FSettings;
};

// Mounts a tmpfs of `kib` KiB on dir (root only); false when mounting is not possible here.
bool MountTmpfs(const QString& dir, int kib, bool readOnly);
void Unmount(const QString& dir);

} // namespace faults

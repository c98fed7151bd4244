/*
 * Gives the fault tests their broken surroundings and the means to measure the effect: database
 * fingerprints, truncated copies, a refusing port, small or read-only mounts and a PostgreSQL
 * server that can be stopped and restarted. The server methods share state that Start fills in, so
 * Halt and Resume need a Start that returned an empty string. What the machine cannot offer comes
 * back as a text or false, so that a test can skip, while a file or script that fails unexpectedly
 * throws.
 */
#include "FaultSupport.h"
#include "TestDatabases.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>

namespace faults {

// Two states are comparable because the checksum reacts to any changed byte of the file, while the
// row counts show which table gained or lost rows.
TDbState Snapshot(const QString& sqlitePath)
{
    TDbState state;
    QFile file(sqlitePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the SQLite file");
    state.Checksum = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot open the SQLite file");
    }
    QStringList tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const QString& table : tables) {
        sqlite3_stmt* count = nullptr;
        // The quotes let a table name that is a keyword or contains spaces work.
        const QByteArray sql = "SELECT count(*) FROM \"" + table.toUtf8() + "\"";
        sqlite3_prepare_v2(db, sql.constData(), -1, &count, nullptr);
        // -1 marks a table that could not be counted, which keeps it apart from an empty one with
        // 0. A failed prepare leaves a null statement and ends here too.
        state.Rows[table] = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return state;
}

// A negative keep copies everything; otherwise only the first keep bytes are written, so 100 cuts
// a 4096-byte file to 100 bytes and 0 gives an empty file.
QString CopyTo(const QString& source, const QString& name, qint64 keep)
{
    const QString target = testdb::TempPath(name);
    QFile::remove(target);
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot copy the test file");
    const QByteArray bytes = in.readAll();
    out.write(keep >= 0 ? bytes.left(keep) : bytes);
    return target;
}

// Hidden and system entries are included so that a dot-named temporary or a dangling link counts
// as left behind. A missing folder gives an empty list.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, which makes bind choose a free one; getsockname then reads back the
    // choice.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(fd); // never listened on, and closed: connections to it are refused
    return port;
}

namespace {

// Standard error is merged into the returned text, so a failure message can be quoted. A program
// that does not start or that crashes gives code -1.
QString Run(const QString& program, const QStringList& arguments, int& code)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        code = -1;
        return process.errorString();
    }
    process.waitForFinished(120000);
    code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

QString FindPgBinDir()
{
    int code = 0;
    QStringList candidates{Run(QStringLiteral("pg_config"), {QStringLiteral("--bindir")}, code).trimmed()};
    // After a failure the text is an error message, not a folder.
    if (code != 0)
        candidates.clear();
    for (const QString& version : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates << QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
    // The first folder with both programs wins, so pg_config's answer goes before the versioned
    // folders, which are tried in name order.
    for (const QString& dir : candidates)
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")) && QFile::exists(dir + QStringLiteral("/initdb")))
            return dir;
    return {};
}

} // namespace

// An empty result means the server is running and the settings are filled; a text is the reason it
// cannot be used here.
QString TPgServer::Start()
{
    FDir = qEnvironmentVariable("ZENTIX_FAULT_PG_DIR");
    const QString script = qEnvironmentVariable("ZENTIX_PG_TEST_SCRIPT");
    if (FDir.isEmpty() || script.isEmpty())
        return QStringLiteral("ZENTIX_FAULT_PG_DIR or ZENTIX_PG_TEST_SCRIPT not set (run through ctest)");
    FBinDir = FindPgBinDir();
    if (FBinDir.isEmpty())
        return QStringLiteral("no PostgreSQL server programs on this machine");
    int code = 0;
    const QString output = Run(script, {QStringLiteral("start"), FDir}, code);
    if (code != 0)
        throw std::runtime_error("pg-test-server start failed: " + output.toStdString());
    QFile file(FDir + QStringLiteral("/connection"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("no connection file");
    QMap<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splits at the first equals sign only, so password=a=b keeps a=b. Blank lines and lines
        // without a key are passed over.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    FPort = values.value(QStringLiteral("port"));
    FSettings.Protocol = QStringLiteral("POSTGRESQL");
    FSettings.Server = values.value(QStringLiteral("host")) + QLatin1Char(':') + FPort;
    FSettings.Alias = values.value(QStringLiteral("dbname"));
    FSettings.User = values.value(QStringLiteral("user"));
    FSettings.Password = values.value(QStringLiteral("password"));
    return {};
}

void TPgServer::Remove()
{
    // Start sets the folder before its other checks, so this also cleans up after a Start that
    // threw.
    if (FDir.isEmpty())
        return;
    int code = 0;
    Run(qEnvironmentVariable("ZENTIX_PG_TEST_SCRIPT"), {QStringLiteral("stop"), FDir}, code);
}

bool TPgServer::PgCtl(const QStringList& arguments)
{
    QString program = FBinDir + QStringLiteral("/pg_ctl");
    QStringList all = QStringList{QStringLiteral("-D"), FDir + QStringLiteral("/data")} + arguments;
    if (geteuid() == 0) { // the server runs as postgres, as the script starts it
        // pg_ctl refuses to run as root. The double dash ends runuser's own options, so -D reaches
        // pg_ctl.
        all = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + all;
        program = QStringLiteral("runuser");
    }
    int code = 0;
    Run(program, all, code);
    return code == 0;
}

// Fast mode disconnects open sessions instead of waiting for them, and -w returns only once the
// server is down.
bool TPgServer::Halt()
{
    return PgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

// Restarts on the same data folder and port, so the settings handed out by Start stay valid. The
// log file keeps server output out of the pipe that Run reads.
bool TPgServer::Resume()
{
    return PgCtl({QStringLiteral("-l"), FDir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                  QStringLiteral("30"), QStringLiteral("-o"),
                  QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(FPort, FDir),
                  QStringLiteral("start")});
}

// Mounting needs root, so other users get false at once. A kib of 64 becomes size=64k, and the
// mount hides what the folder held until Unmount.
bool MountTmpfs(const QString& dir, int kib, bool readOnly)
{
    if (geteuid() != 0)
        return false;
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    return mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.constData()) == 0;
}

void Unmount(const QString& dir)
{
    // A lazy detach succeeds even while a file on the mount is still open.
    umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
}

} // namespace faults

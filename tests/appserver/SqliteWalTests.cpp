// A WAL-mode SQLite database shared between its owner and the report's users: the report reads it
// with read rights only, creates no -wal or -shm its owner could not use, and a writer working at
// the same time is neither blocked for long nor corrupted. The users are separate uids, so the
// cases need root to take them on.
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/Exceptions.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Plain numbers handed to setuid and setgid, which need no account of that name on the machine.
constexpr uid_t OwnerUid = 64101;
constexpr uid_t ColleagueUid = 64102; // in the owner's group; the folder lets the group write
constexpr uid_t OutsiderUid = 64103;  // neither: may only read
constexpr gid_t OwnerGid = 64101;
constexpr gid_t OutsiderGid = 64103;

// Runs `work` in a child process as uid:gid; its text (empty for success) comes back.
QString RunAs(uid_t uid, gid_t gid, const std::function<QString()>& work)
{
    // The child works on a copy of the memory, so what work changes through its captures is lost
    // to the caller. Only the returned text crosses, through this pipe.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return QStringLiteral("pipe failed");
    // A process that gives up root cannot take it back, so the change happens in a child and the
    // test stays root for the next user.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        QString result = QStringLiteral("could not become the user");
        // The order matters: groups and gid can only be changed while still root, so setuid goes
        // last. If a step fails, work does not run and the initial text is the answer.
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0)
            result = work();
        const QByteArray bytes = result.toUtf8();
        (void)!write(pipeEnds[1], bytes.constData(), bytes.size());
        // Leaves without running exit handlers or flushing output buffers copied from the test
        // process, and without going on with the tests.
        _exit(0);
    }
    // While the parent holds a write end open, the read below would never see the end of the text.
    close(pipeEnds[1]);
    QByteArray text;
    char buffer[4096];
    // Reads to the end before waiting, since a child whose text overfilled the pipe would block on
    // write while the parent waited for it.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal may have sent nothing, and empty text would pass for success.
    if (!WIFEXITED(status))
        return QStringLiteral("the child died");
    return QString::fromUtf8(text);
}

// Returns empty text for success or SQLite's message. The default flags lack SQLITE_OPEN_CREATE,
// so a missing database is an error, not a new empty file.
QString Exec(const QString& path, const char* sql, int flags = SQLITE_OPEN_READWRITE)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    // A lock held by another connection is waited for up to 5 seconds before the statement fails
    // as busy.
    sqlite3_busy_timeout(db, 5000);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // The message belongs to the connection, so it is copied before the close.
    const QString result = rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return result;
}

// The report's read, through the application server as the screen reaches it.
QString ReadCount(const QString& path, long long& count)
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = path;
    try {
        auto server = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);
        const TDataPacketPtr packet = server->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                                            QStringLiteral("SELECT count(*) AS N, sum(length(X)) AS L FROM T"), TParams());
        count = packet->Columns[0].IntAt(0);
        // Each row holds 1000 bytes, so 3 rows must add up to 3000. Any other sum means that the
        // count and the contents do not agree.
        if (packet->Columns[1].IntAt(0) != count * 1000)
            return QStringLiteral("a torn read: %1 rows, %2 bytes").arg(count).arg(packet->Columns[1].IntAt(0));
        return QString();
    } catch (const Exception& e) {
        // An exception cannot cross from the child to the test, so it becomes the text that RunAs
        // sends back.
        return e.Message();
    }
}

QString ReadsRows(const QString& path, long long expected)
{
    long long count = -1;
    const QString error = ReadCount(path, count);
    if (!error.isEmpty())
        return error;
    return count == expected ? QString() : QStringLiteral("read %1 rows instead of %2").arg(count).arg(expected);
}

class SqliteWal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs.
        if (geteuid() != 0)
            GTEST_SKIP() << "the owner and the report's users are other uids: root is needed to become them";
        RegisterZNmRpansServer();
        // mkdtemp writes the final name over the X characters, so it needs a buffer of its own
        // that can be changed.
        QByteArray pattern = QDir::temp().filePath(QStringLiteral("wal-XXXXXX")).toUtf8();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        FParent = QString::fromUtf8(pattern);
        // mkdtemp gives the folder to its creator alone (0700), and the other uids must be able to
        // pass through it.
        chmod(pattern.constData(), 0755);
        FDir = FParent + QStringLiteral("/compartida");
        ASSERT_TRUE(QDir().mkdir(FDir));
        // The owner's folder: its group may create files there, others may only read.
        ASSERT_EQ(chown(QFile::encodeName(FDir).constData(), OwnerUid, OwnerGid), 0);
        // The leading 2 makes new files take the folder's group. The rest is full access for owner
        // and group, and only reading and entering for others.
        ASSERT_EQ(chmod(QFile::encodeName(FDir).constData(), 02775), 0);
        FDb = FDir + QStringLiteral("/nomina.db");
        const QString made = RunAs(OwnerUid, OwnerGid, [this] {
            // Files made in this child lose write permission for group and others, so the
            // colleague can create files in the folder but not write the database.
            umask(022);
            // WAL mode is stored in the file, so later connections find it without asking for it.
            return Exec(FDb, "PRAGMA journal_mode=WAL; CREATE TABLE T(X BLOB);"
                             "INSERT INTO T SELECT zeroblob(1000) FROM (SELECT 1 UNION ALL SELECT 2);",
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        });
        ASSERT_EQ(made.toStdString(), "");
    }

    void TearDown() override
    {
        // FParent is still empty after a skip, and QDir takes an empty path as the current
        // directory, which would then be deleted.
        if (!FParent.isEmpty())
            QDir(FParent).removeRecursively();
    }

    // Every -wal and -shm beside the database belongs to its owner, who can write it.
    void ExpectCompanionsUsableByOwner()
    {
        for (const char* suffix : {"-wal", "-shm"}) {
            struct stat status {};
            // A companion that is absent is fine, since SQLite normally removes both when the last
            // connection closes.
            if (stat(QFile::encodeName(FDb + QLatin1String(suffix)).constData(), &status) != 0)
                continue;
            EXPECT_EQ(status.st_uid, OwnerUid) << suffix << " left by another user";
        }
    }

    QString FParent, FDir, FDb;
};

TEST_F(SqliteWal, ReadByOthersThenWrittenByItsOwner)
{
    struct Reader { const char* who; uid_t uid; gid_t gid; };
    const Reader readers[] = {{"a colleague of the owner's group", ColleagueUid, OwnerGid},
                              {"a user with read rights only", OutsiderUid, OutsiderGid}};
    // Follows every insert of the owner. The first reader finds 2 rows and then 4, the second 5
    // and then 7.
    long long rows = 2;
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.who);
        // With nobody else connected: no -wal, no -shm.
        EXPECT_EQ(RunAs(reader.uid, reader.gid, [&] { return ReadsRows(FDb, rows); }).toStdString(), "");
        ExpectCompanionsUsableByOwner();
        EXPECT_EQ(RunAs(OwnerUid, OwnerGid, [this] { return Exec(FDb, "INSERT INTO T VALUES (zeroblob(1000))"); }).toStdString(), "");
        ++rows;

        // With the owner connected, a committed row only in the owner's -wal is read too.
        int ready[2], release[2];
        // The owner uses ready to say that its row is committed, and the test uses release to let
        // it disconnect.
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        // RunAs returns only when its work ends, so it runs inside another child while the test
        // goes on reading.
        const pid_t owner = fork();
        if (owner == 0) {
            RunAs(OwnerUid, OwnerGid, [&] {
                sqlite3* db = nullptr;
                sqlite3_open_v2(FDb.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
                // Without automatic checkpoints the new row stays in the -wal, so a reader that
                // looked only at the main file would miss it.
                sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO T VALUES (zeroblob(1000))", nullptr, nullptr, nullptr);
                (void)!write(ready[1], "r", 1);
                char c;
                (void)!read(release[0], &c, 1);
                sqlite3_close(db);
                return QString();
            });
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ++rows;
        // Confirms that the owner is still connected, which is the situation this part needs.
        EXPECT_TRUE(QFile::exists(FDb + "-shm"));
        EXPECT_EQ(RunAs(reader.uid, reader.gid, [&] { return ReadsRows(FDb, rows); }).toStdString(), "");
        ASSERT_EQ(write(release[1], "x", 1), 1);
        // The owner must have closed its connection before the companions left behind are
        // examined.
        waitpid(owner, nullptr, 0);
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            close(fd);
        ExpectCompanionsUsableByOwner();
        EXPECT_EQ(RunAs(OwnerUid, OwnerGid, [this] { return Exec(FDb, "INSERT INTO T VALUES (zeroblob(1000))"); }).toStdString(), "");
        ++rows;
    }
}

TEST_F(SqliteWal, AWriterAtWorkMeanwhileIsNotCorruptedAndNoReadIsTorn)
{
    // The owner commits pairs of rows whose checkpoints rewrite the file while the reader reads.
    const pid_t writer = fork();
    if (writer == 0) {
        const QString result = RunAs(OwnerUid, OwnerGid, [this] {
            // Each round adds 2 rows, adds 2 more and deletes 2, so the table grows from 2 rows to
            // 14, passing only through even counts.
            for (int round = 0; round < 6; ++round) {
                // Each round connects and leaves: the -wal and -shm come and go between reads.
                const QString error = Exec(FDb, "PRAGMA wal_autocheckpoint=20;"
                                                "WITH RECURSIVE R(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM R WHERE I < 60) "
                                                "SELECT count(*) FROM R;"
                                                "BEGIN; INSERT INTO T SELECT zeroblob(1000) FROM (SELECT 1 UNION ALL SELECT 2); COMMIT;"
                                                "BEGIN; INSERT INTO T SELECT zeroblob(1000) FROM (SELECT 1 UNION ALL SELECT 2); COMMIT;"
                                                "BEGIN; DELETE FROM T WHERE rowid IN (SELECT rowid FROM T LIMIT 2); COMMIT;");
                if (!error.isEmpty())
                    return error;
            }
            return QString();
        });
        // This outer child has no pipe to the test, so its exit code tells whether any round
        // failed.
        _exit(result.isEmpty() ? 0 : 1);
    }
    const QString reads = RunAs(OutsiderUid, OutsiderGid, [this] {
        for (int i = 0; i < 200; ++i) {
            long long count = 0;
            const QString error = ReadCount(FDb, count);
            if (!error.isEmpty())
                return error;
            // Rows come and go in committed pairs and never fall below 2, so an odd or smaller
            // count would show part of a transaction.
            if (count % 2 != 0 || count < 2)
                return QStringLiteral("read %1 rows, never a committed state").arg(count);
        }
        return QString();
    });
    int status = 0;
    // The writer has to finish first, so that the check below sees the final file.
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    EXPECT_EQ(reads.toStdString(), "");
    EXPECT_EQ(RunAs(OwnerUid, OwnerGid, [this] {
                  sqlite3* db = nullptr;
                  sqlite3_open_v2(FDb.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
                  sqlite3_stmt* check = nullptr;
                  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
                  // integrity_check answers with a single row "ok" for a sound database and
                  // otherwise describes problems, so the first row is enough.
                  QString verdict = sqlite3_step(check) == SQLITE_ROW
                      ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)))
                      : QStringLiteral("no verdict");
                  sqlite3_finalize(check);
                  sqlite3_close(db);
                  return verdict;
              }).toStdString(),
              "ok");
    ExpectCompanionsUsableByOwner();
    // The owner must still be able to write after all those reads.
    EXPECT_EQ(RunAs(OwnerUid, OwnerGid, [this] { return Exec(FDb, "INSERT INTO T VALUES (zeroblob(1000))"); }).toStdString(), "");
}

} // namespace

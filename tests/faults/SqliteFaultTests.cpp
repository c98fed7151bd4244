// A SQLite database that is missing, foreign, cut short or locked: one clear message, nothing
// written, and the plug-in works again in the same process.
#include "DNmRpans.h"
#include "FaultSupport.h"
#include "ScreenChecks.h"
#include "TestDatabases.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <QTest>
#include <functional>

namespace {

using SqliteFaults = ReportFixture;

// Server carries the file path here, so the tests can look for that same path in the error.
TConnectionSettings SqliteAt(const QString& path)
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = path;
    return settings;
}

// A file that is missing or can't be opened reads as empty, just like one of zero bytes, so the
// caller compares existence as well.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(SqliteFaults, ABrokenFileGivesOneMessageAndStaysAsItWas)
{
    const QString fixture = testdb::SqliteFixturePath();
    const qint64 half = QFileInfo(fixture).size() / 2;
    struct Case {
        const char* name;
        // Runs inside the loop, so each file is made just before its own case.
        std::function<QString()> make; // the file the screen is pointed at
        const char* message;
    };
    const Case cases[] = {
        {"missing", [] { return testdb::TempPath(QStringLiteral("no-existe.db")); }, "No existe el archivo de base de datos SQLite"},
        {"not a database", [] {
             const QString path = testdb::TempPath(QStringLiteral("texto.db"));
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             // 54 bytes repeated 200 times give 10,800, well past SQLite's 100-byte header, so the
             // file is refused for its content and not for being short.
             file.write(QByteArray("Esto no es una base de datos, es un texto cualquiera.\n").repeated(200));
             // The QFile closes and flushes on return, so the text is on disk before the screen
             // opens it.
             return path;
         }, "no es una base de datos SQLite"},
        {"truncated", [&] { return faults::CopyTo(fixture, QStringLiteral("mitad.db"), half); }, "SQLite"},
        {"empty", [] { return faults::CopyTo(testdb::SqliteFixturePath(), QStringLiteral("vacio.db"), 0); }, "SQLite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        // Taken before the screen is loaded, since opening a database could itself create or
        // change the file.
        const bool existed = QFileInfo::exists(path);
        const QByteArray before = Bytes(path);
        Load(SqliteAt(path), 0);
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_EQ(Errors.size(), 1) << Errors.join('|').toStdString();
        EXPECT_TRUE(Errors[0].contains(QString::fromUtf8(c.message))) << Errors[0].toStdString();
        EXPECT_TRUE(Errors[0].contains(path)) << "the message names the file: " << Errors[0].toStdString();
        EXPECT_FALSE(Module()->QryNmRpans->Active());
        EXPECT_EQ(QFileInfo::exists(path), existed) << "a missing file is never created";
        EXPECT_EQ(Bytes(path), before) << "the file is left as it was";
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(QFileInfo::exists(path + suffix)) << suffix;

        // Accept after the failed query has nothing to export and says so.
        Errors.clear();
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        EXPECT_EQ(Errors, QStringList{"No ha seleccionado ningún registro para procesar..."});
        EXPECT_TRUE(faults::Entries(ExportDir).isEmpty());

        // The same process loads the report over a good database and works.
        TearDown();
        SetUp();
        LoadSqlite();
        faults::ExpectUsable(*this);
        // The fixture's own TearDown still runs after the last case, so a completed pass ends with
        // a fresh SetUp.
        TearDown();
        SetUp();
    }
}

// The screen is loaded once and not reloaded, so a failed open must leave nothing behind that
// stops the next query from trying the path again.
TEST_F(SqliteFaults, AFileThatAppearsLaterIsOpenedByTheNextQuery)
{
    const QString path = testdb::TempPath(QStringLiteral("llega-despues.db"));
    // A copy left by an earlier run would let the first query succeed.
    QFile::remove(path);
    Load(SqliteAt(path), 0);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_EQ(Errors.size(), 1);
    faults::CopyTo(testdb::SqliteFixturePath(), QStringLiteral("llega-despues.db"));
    faults::ExpectUsable(*this);
}

// Another process writing: an exclusive lock held for longer than the busy timeout.
class Writer {
public:
    // Without SQLITE_OPEN_CREATE the file must already exist. Opening takes no lock yet; that
    // waits for Lock.
    explicit Writer(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing rolls back an open transaction, so an assertion that leaves the test early still
    // frees the database.
    ~Writer() { sqlite3_close(FDb); }
    // This connection sets no busy timeout, so the call fails at once if another one still holds a
    // lock, for example a read the screen left open.
    bool Lock() { return sqlite3_exec(FDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Nothing was written, so the rollback just drops the lock and the file keeps its content.
    bool Release() { return sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* FDb = nullptr;
};

TEST_F(SqliteFaults, ALockedDatabaseTimesOutWithAMessageAndWorksOnceReleased)
{
    // main sets 200 ms only when the variable is empty. A longer value from outside would stretch
    // each locked query, so the test stops here instead.
    ASSERT_EQ(qgetenv("ZENTIX_SQLITE_BUSY_TIMEOUT_MS"), "200");
    const QString path = faults::CopyTo(testdb::SqliteFixturePath(), QStringLiteral("bloqueada.db"));
    const faults::TDbState before = faults::Snapshot(path);
    Writer writer(path);
    Load(SqliteAt(path), 0);

    // Locked before the first query opens the file, then again once it is open.
    for (const char* when : {"before the connection opens", "with the connection open"}) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(writer.Lock());
        Errors.clear();
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_EQ(Errors.size(), 1) << Errors.join('|').toStdString();
        EXPECT_TRUE(Errors[0].contains("bloqueada por otro proceso")) << Errors[0].toStdString();
        EXPECT_TRUE(Errors[0].contains(path)) << Errors[0].toStdString();
        EXPECT_FALSE(Module()->QryNmRpans->Active());
        // ExpectUsable queries the same file, so the lock must go first.
        ASSERT_TRUE(writer.Release());
        // In the first round this leaves the screen connected for the second. It also removes its
        // workbook, which the empty-folder check further down relies on.
        faults::ExpectUsable(*this);
    }

    // Locked between the query and Accept: the grouped query fails, nothing is written.
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty());
    ASSERT_TRUE(writer.Lock());
    // The detail query has already succeeded, so this error comes from what Accept reads for
    // itself.
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_EQ(Errors.size(), 1) << Errors.join('|').toStdString();
    EXPECT_TRUE(Errors[0].contains("bloqueada por otro proceso")) << Errors[0].toStdString();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
    EXPECT_TRUE(faults::Entries(ExportDir).isEmpty());
    // The failure closes both datasets and sets the count back to zero, so rows read before the
    // lock don't stay behind.
    EXPECT_FALSE(Module()->QryNmRpans->Active());
    EXPECT_FALSE(Module()->QryAgrNmRpans->Active());
    EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");
    ASSERT_TRUE(writer.Release());
    faults::ExpectUsable(*this);
    // Three locks, the failed queries and three exports must together leave the database as it was
    // at the start.
    EXPECT_EQ(faults::Snapshot(path), before);
}

} // namespace

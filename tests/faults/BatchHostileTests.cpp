// Hostile option values for the host's batch run: it ends with a file or with a message on
// standard error, never by a signal, and never changes the database.
#include "FaultSupport.h"
#include "TestDatabases.h"
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <iterator>

namespace {

TEST(BatchHostile, HostileOptionValuesEndWithAFileOrAMessage)
{
    const QString fixture = testdb::SqliteFixturePath();
    const faults::TDbState before = faults::Snapshot(fixture);
    // argv cannot carry a NUL; everything else the other tables send goes here too.
    const QStringList values = {
        QStringLiteral("'"), QStringLiteral("1' OR '1'='1"), QStringLiteral("1; DELETE FROM NM_ACUMU"),
        QStringLiteral("x'); DELETE FROM NM_ACUMU; --"), QStringLiteral("-- comentario"), QStringLiteral("/* x */ 1"),
        QStringLiteral("01/01/2024'; DROP TABLE NM_ACUMU; --"), QStringLiteral("\x01\x1b[2J\r\n\t"),
        QString(100000, QLatin1Char('9')), QStringLiteral("O'Brien") + QChar(0xD800),
    };
    const QStringList options = {"--from", "--to", "--types", "--prototype", "--where", "--hpv", "--company"};
    QTemporaryDir dir;
    for (const QString& option : options) {
        for (const QString& value : values) {
            SCOPED_TRACE((option + " " + value.left(30)).toStdString());
            const QString out = dir.filePath(QStringLiteral("salida.xlsx"));
            QStringList arguments = {"--batch", "--server", fixture, "--out", out};
            // An option goes once: a hostile date takes the place of January's.
            if (option != "--from")
                arguments << "--from" << "01/01/2024";
            if (option != "--to")
                arguments << "--to" << "31/01/2024";
            arguments << option << (option == "--where" ? QStringLiteral("APE_EMPL = ") + value : value);
            QProcess host;
            host.start(QStringLiteral(HOST_PATH), arguments);
            ASSERT_TRUE(host.waitForFinished(60000));
            const QString err = QString::fromUtf8(host.readAllStandardError());
            ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << "the host died";
            if (option == "--hpv") {
                EXPECT_EQ(host.exitCode(), 0) << "the parameter line never stops the report: " << err.toStdString();
            }
            if (host.exitCode() == 0) {
                EXPECT_TRUE(QFile::exists(out));
            } else {
                EXPECT_FALSE(err.trimmed().isEmpty()) << "a failed run says why";
                EXPECT_EQ(faults::Entries(dir.path()), QStringList()) << "no file and no temporary";
            }
            QFile::remove(out);
        }
    }
    EXPECT_EQ(faults::Snapshot(fixture), before);
}

// Under a limit on its address space (ulimit -v) from too small to ample, the batch writes its
// file or says that memory is short, in those words: never a signal, and never a shortage told as
// something else (a thread that cannot start is no full disk). The largest limit writes.
TEST(BatchHostile, UnderAnAddressSpaceLimitTheBatchWritesOrSaysMemoryIsShort)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its shadow memory as a program starts, which no such limit leaves room for";
#endif
    const QString database = testdb::DemoDatabase2024(50);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("anual.xlsx"));
    const std::size_t limitsMb[] = {300, 450, 600, 750, 900, 1200, 2000};
    for (const std::size_t mb : limitsMb) {
        SCOPED_TRACE(::testing::Message() << mb << " MB");
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENTIX_QUERY_THREADS"), QStringLiteral("8"));
        host.setProcessEnvironment(env);
        host.setChildProcessModifier([mb] {
            const rlimit limit{rlim_t(mb) << 20, rlim_t(mb) << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        host.start(QStringLiteral(HOST_PATH),
                   {"--batch", "--server", database, "--from", "01/01/2024", "--to", "31/12/2024", "--out", out});
        ASSERT_TRUE(host.waitForFinished(120000));
        const QString err = QString::fromUtf8(host.readAllStandardError());
        ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << "the host died: " << err.toStdString();
        const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (host.exitCode() == 0) {
            EXPECT_TRUE(QFile::exists(out));
        } else {
            EXPECT_EQ(host.exitCode(), 1);
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Memoria insuficiente"))) << err.toStdString();
            EXPECT_EQ(faults::Entries(dir.path()), QStringList()) << "no file and no temporary";
        }
        if (mb == limitsMb[std::size(limitsMb) - 1]) {
            EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
        }
        QFile::remove(out);
    }
}

} // namespace

// The exported file holds personal data: the real host in batch mode, attacked as a hostile local
// user and interrupted as a service manager would, must write only its own file, privately, and
// leave nothing behind. Black-box: only the folder, the modes and the exit are judged.
#include "TestDatabases.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

// Company 1 of this scale has about 80,000 grouped rows in the year: a write long enough to be
// caught in its middle.
QString DemoDatabase() { return testdb::DemoDatabase2024(75); }

QStringList YearExport(const QString& out)
{
    return {"--batch", "--server", DemoDatabase(), "--from", "01/01/2024", "--to", "31/12/2024", "--out", out};
}

QProcessEnvironment BatchEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZENTIX_PASSWORD", "ZENTIX_EXPORT_DIR"})
        env.remove(QLatin1String(name));
    return env;
}

struct Ended {
    bool signalled = false;
    int code = -1; // exit status, or the signal's number
    QString err;
};

// Runs the host; with a delay, sends the signal after it and waits for the end.
// Whether the process came to catch `signal` (its handler shows in /proc) within a few seconds.
bool WaitUntilCaught(pid_t pid, int signal)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1)
                return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

Ended RunHost(const QStringList& arguments, const QString& folder, int signal = 0, std::chrono::milliseconds delay = {})
{
    QProcess host;
    host.setProcessEnvironment(BatchEnvironment());
    host.setWorkingDirectory(folder);
    host.setStandardInputFile(QProcess::nullDevice());
    host.start(QStringLiteral(HOST_PATH), arguments);
    EXPECT_TRUE(host.waitForStarted());
    if (signal) {
        // Before main no program can catch a signal: the delay counts from its handlers.
        EXPECT_TRUE(WaitUntilCaught(pid_t(host.processId()), signal)) << "the host installed its handler";
        std::this_thread::sleep_for(delay);
        ::kill(pid_t(host.processId()), signal);
    }
    if (!host.waitForFinished(180000))
        host.kill();
    host.waitForFinished();
    Ended ended;
    ended.err = QString::fromUtf8(host.readAllStandardError());
    ended.signalled = host.exitStatus() == QProcess::CrashExit;
    ended.code = host.exitCode();
    return ended;
}

// Runs the host on one writing thread and sends the signal once it reports that it is writing
// the file (an "Exportando" line short of 100%); an ended run when it never did.
Ended SignalWhileWriting(const QStringList& arguments, const QString& folder, int signal, bool& sent)
{
    QProcess host;
    QProcessEnvironment env = BatchEnvironment();
    env.insert(QStringLiteral("ZENTIX_EXPORT_THREADS"), QStringLiteral("1"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(folder);
    host.setStandardInputFile(QProcess::nullDevice());
    host.start(QStringLiteral(HOST_PATH), arguments);
    EXPECT_TRUE(host.waitForStarted());
    QByteArray err;
    sent = false;
    while (!sent && host.state() == QProcess::Running) {
        host.waitForReadyRead(200);
        err += host.readAllStandardError();
        for (const QByteArray& line : err.split('\n'))
            if (line.startsWith("Exportando: ") && !line.startsWith("Exportando: 100%")) {
                ::kill(pid_t(host.processId()), signal);
                sent = true;
                break;
            }
    }
    if (!host.waitForFinished(180000))
        host.kill();
    host.waitForFinished();
    Ended ended;
    ended.err = QString::fromUtf8(err + host.readAllStandardError());
    ended.signalled = host.exitStatus() == QProcess::CrashExit;
    ended.code = host.exitCode();
    return ended;
}

// Runs `work` in a child with the ids of a user that has no account, as a second local user would;
// whether it succeeded.
template <class TWork>
bool AsOtherUser(uid_t uid, TWork work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0 && work()
                    ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every entry of a folder, hidden ones included.
QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

mode_t ModeOf(const QString& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode;
}

QByteArray Digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A zip's end record closes a complete file; a cut one has none.
bool EndsAsAZip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return false;
    file.seek(file.size() - 22);
    return file.read(4) == QByteArray("PK\x05\x06", 4);
}

TEST(ExportFile, ANewFileIsPrivateAndAReplacedOneKeepsItsModeAndGroup)
{
    QTemporaryDir dir;
    const Ended created = RunHost(YearExport("nuevo.xlsx"), dir.path());
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    EXPECT_EQ(ModeOf(dir.filePath("nuevo.xlsx")) & 07777, 0600u) << "whatever the umask";

    const QString shared = dir.filePath("compartido.xlsx");
    ASSERT_TRUE(QFile::copy(dir.filePath("nuevo.xlsx"), shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0640), 0);
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &before), 0);
    const Ended replaced = RunHost(YearExport("compartido.xlsx"), dir.path());
    ASSERT_EQ(replaced.code, 0) << replaced.err.toStdString();
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file, not rewritten in place";
    EXPECT_EQ(Entries(dir.path()), (QStringList{"compartido.xlsx", "nuevo.xlsx"}));
}

// The planted file of the sticky-folder attack: another user's 0666 file where a privileged user
// exports. Whoever runs the export, the file of another user is refused by name and stays exactly
// as it was; a file of the user's own with 0666 is replaced without the others' write bit, its
// group kept.
TEST(ExportFile, AFileOfAnotherUserIsNeverReplacedAndAnOwnOneLosesTheOthersWriteBit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const uid_t other = 65534;
    const gid_t otherGroup = 65534;
    const QString planted = dir.filePath("ajeno.xlsx");
    {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("puesto por otro usuario\n");
    }
    const QByteArray plantedPath = QFile::encodeName(planted);
    ASSERT_EQ(::chown(plantedPath.constData(), other, otherGroup), 0);
    ASSERT_EQ(::chmod(plantedPath.constData(), 0666), 0);
    const time_t longAgo = time(nullptr) - 3 * 24 * 3600;
    const utimbuf times{longAgo, longAgo};
    ASSERT_EQ(::utime(plantedPath.constData(), &times), 0);
    struct stat before{};
    ASSERT_EQ(::lstat(plantedPath.constData(), &before), 0);
    const QByteArray content = Digest(planted);

    const Ended refused = RunHost(YearExport(planted), dir.path());
    EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
    const passwd* user = ::getpwuid(other);
    const QString owner = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(other);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("No se puede reemplazar «%1»: el archivo pertenece al usuario «%2». "
                                                    "Elija otro nombre o carpeta").arg(planted, owner)))
        << refused.err.toStdString();
    struct stat after{};
    ASSERT_EQ(::lstat(plantedPath.constData(), &after), 0);
    EXPECT_EQ(Digest(planted), content);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, other);
    EXPECT_EQ(after.st_gid, otherGroup);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(Entries(dir.path()), QStringList{"ajeno.xlsx"}) << "nothing written beside it";

    // The user's own file, open to everybody, in the group of the other user.
    const QString own = dir.filePath("propio.xlsx");
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("el reporte anterior\n");
    }
    const QByteArray ownPath = QFile::encodeName(own);
    ASSERT_EQ(::chown(ownPath.constData(), ::geteuid(), otherGroup), 0);
    ASSERT_EQ(::chmod(ownPath.constData(), 0666), 0);
    const Ended replaced = RunHost(YearExport(own), dir.path());
    ASSERT_EQ(replaced.code, 0) << replaced.err.toStdString();
    struct stat mine{};
    ASSERT_EQ(::lstat(ownPath.constData(), &mine), 0);
    EXPECT_TRUE(EndsAsAZip(own));
    EXPECT_EQ(mine.st_uid, ::geteuid());
    EXPECT_EQ(mine.st_gid, otherGroup) << "the group is kept";
    EXPECT_EQ(mine.st_mode & 07777, 0664u) << "never writable by others";
}

// A second process turns every new name in a shared folder (mode 0777, no sticky bit) into a
// link to a file the exporting user may write: the export must never write through it.
TEST(ExportFile, ALinkPlantedAtTheTemporarysNameIsNeverWrittenThrough)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    QTemporaryDir elsewhere;
    const QString planted = elsewhere.filePath("nomina-privada.txt");
    {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contenido que nadie debe cambiar\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0600), 0);
    const QByteArray original = Digest(planted);

    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing an existing file" : "a new file");
        const QString out = dir.filePath("reporte.xlsx");
        QFile::remove(out);
        if (replacing) {
            ASSERT_TRUE(QFile(out).open(QIODevice::WriteOnly));
        }
        std::atomic<bool> done{false};
        std::atomic<int> swaps{0};
        std::thread attacker([&] {
            const QByteArray folder = QFile::encodeName(dir.path());
            const QByteArray target = QFile::encodeName(planted);
            while (!done) {
                DIR* d = ::opendir(folder.constData());
                if (!d)
                    continue;
                while (const dirent* entry = ::readdir(d)) {
                    const QByteArray name(entry->d_name);
                    if (name == "." || name == ".." || name == "reporte.xlsx")
                        continue;
                    const QByteArray path = folder + '/' + name;
                    struct stat st{};
                    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                        continue;
                    if (::unlink(path.constData()) == 0 && ::symlink(target.constData(), path.constData()) == 0)
                        ++swaps;
                }
                ::closedir(d);
            }
        });
        const Ended run = RunHost(YearExport(out), dir.path());
        done = true;
        attacker.join();

        EXPECT_EQ(Digest(planted), original) << "the planted target was written";
        if (run.code == 0) {
            EXPECT_TRUE(S_ISREG(ModeOf(out))) << "the export completes as a regular file";
        } else {
            EXPECT_EQ(run.code, 1) << run.err.toStdString();
            EXPECT_FALSE(run.err.trimmed().isEmpty()) << "a failure says why";
        }
        for (const QString& name : Entries(dir.path()))
            QFile::remove(dir.filePath(name));
    }
}

// The shared-folder attack one folder up: another user's link in a sticky 1777 folder points at the
// runner's private folder, so that an export "into the shared folder" would replace the runner's
// own file there. It is refused naming the link and its owner, and the private file stays as it
// was; the runner's own link beside it leads where it says.
TEST(ExportFile, AnotherUsersLinkInASharedFolderDoesNotLeadTheExportIntoAPrivateOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing a second user needs root";
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString shared = root + "/compartida", own = root + "/privada", file = own + "/h.csv";
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0) << "the other user reaches the shared folder";
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0);
    {
        QFile older(file);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("el reporte de ayer\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    struct stat before{};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
    const QByteArray content = Digest(file);

    const uid_t other = 54321;
    const QByteArray target = QFile::encodeName(own), link = QFile::encodeName(shared + "/dirlink");
    ASSERT_TRUE(AsOtherUser(other, [&] { return ::symlink(target.constData(), link.constData()) == 0; }));

    const QStringList january = {"--batch", "--server", DemoDatabase(), "--from", "01/01/2024", "--to", "31/01/2024", "--out"};
    const Ended refused = RunHost(january + QStringList{"compartida/dirlink/h.csv"}, root);
    EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
    const passwd* user = ::getpwuid(other);
    const QString owner = user ? QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(user->pw_name)).arg(other)
                               : QStringLiteral("con uid %1").arg(other);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("No se escribe a través del enlace \"dirlink\" de la carpeta compartida "
                                                    "\"%1\": es del usuario %2, no de usted ni del dueño de la carpeta")
                                         .arg(shared, owner)))
        << refused.err.toStdString();
    struct stat after{};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(Digest(file), content);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(Entries(own), QStringList{"h.csv"}) << "nothing written beside it";
    EXPECT_EQ(Entries(shared), QStringList{"dirlink"});

    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(shared + "/propio").constData()), 0);
    const Ended written = RunHost(january + QStringList{"compartida/propio/h.csv"}, root);
    ASSERT_EQ(written.code, 0) << written.err.toStdString();
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(exported.readAll().startsWith("Tipo Identificaci")) << "the runner's own link was followed";
    EXPECT_EQ(ModeOf(file) & 07777, 0600u);
    EXPECT_EQ(Entries(own), QStringList{"h.csv"});
}

// SIGTERM (timeout, service managers) and SIGINT (Ctrl+C) at moments from the start of the run to
// its end: the run says it was interrupted and leaves no temporary; an export cut short leaves the
// older file it was to replace intact, and a signal after the file was placed leaves the new one
// whole.
TEST(ExportFile, ATerminationSignalLeavesNoTemporaryAndTheOlderFileIntact)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("anual.xlsx");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunHost(YearExport(out), dir.path()).code, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    struct Case {
        int signal;
        double partOfTheRun; // when the signal comes, as a part of a whole run's time
    };
    const Case cases[] = {{SIGTERM, 0.05}, {SIGINT, 0.3}, {SIGTERM, 0.55}, {SIGINT, 0.7}, {SIGTERM, 0.8}, {SIGTERM, 0.9}};
    int cutShort = 0;
    for (const Case& c : cases) {
        const QByteArray older = Digest(out);
        const auto delay = std::chrono::milliseconds(std::int64_t(double(whole.count()) * c.partOfTheRun));
        SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << " after " << delay.count() << " ms of " << whole.count());
        const Ended run = RunHost(YearExport(out), dir.path(), c.signal, delay);
        if (!run.signalled) {
            // Too late: the run had already finished with the new file.
            ASSERT_EQ(run.code, 0) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.code, c.signal);
            EXPECT_TRUE(run.err.contains(QStringLiteral("interrumpid"))) << run.err.toStdString();
            if (run.err.contains(QStringLiteral("no se generó el archivo"))) {
                ++cutShort;
                EXPECT_EQ(Digest(out), older) << "the older file is intact";
            } else {
                EXPECT_TRUE(Digest(out) == older || EndsAsAZip(out)) << "the older file, or the new one whole";
            }
        }
        EXPECT_EQ(Entries(dir.path()), QStringList{"anual.xlsx"}) << "no temporary is left";
        ASSERT_TRUE(S_ISREG(ModeOf(out)));
        EXPECT_TRUE(EndsAsAZip(out));
    }
    RecordProperty("exports_cut_short", cutShort);

    // And for certain in the middle of the writing.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const QByteArray older = Digest(out);
        bool sent = false;
        const Ended run = SignalWhileWriting(YearExport(out), dir.path(), signal, sent);
        ASSERT_TRUE(sent) << "the run reported its writing: " << run.err.toStdString();
        ASSERT_TRUE(run.signalled) << run.err.toStdString();
        EXPECT_EQ(run.code, signal);
        EXPECT_TRUE(run.err.contains(QStringLiteral("Exportación interrumpida por la señal"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("no se generó el archivo"))) << run.err.toStdString();
        EXPECT_EQ(Digest(out), older) << "the older file is intact";
        EXPECT_EQ(Entries(dir.path()), QStringList{"anual.xlsx"}) << "no temporary is left";
    }
}

TEST(ExportFile, StaleTemporariesOfEarlierRunsAreSweptAndFreshOnesKept)
{
    QTemporaryDir dir;
    const QStringList stale = {".zentix-export-a1b2c3d4e5.tmp", ".enero.xlsx.tmp-Ab12Cd"};
    const QString fresh = ".zentix-export-f6g7h8i9j0.tmp";
    const QString unrelated = ".zentix-export-notes.txt";
    for (const QString& name : stale + QStringList{fresh, unrelated}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    for (const QString& name : stale) {
        const time_t twoDaysAgo = time(nullptr) - 2 * 24 * 3600;
        const utimbuf times{twoDaysAgo, twoDaysAgo};
        ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(name)).constData(), &times), 0);
    }
    const Ended run = RunHost(YearExport("hoy.xlsx"), dir.path());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(Entries(dir.path()), (QStringList{fresh, unrelated, "hoy.xlsx"}));
}

TEST(ExportFile, NamesUpToTheFileSystemsLimitWorkAndLongerOnesOrAFolderNameThatIsNoTextAreExplained)
{
    QTemporaryDir dir;
    const QString longest = QString(255 - 5, QLatin1Char('n')) + QStringLiteral(".xlsx");
    const Ended run = RunHost(YearExport(longest), dir.path());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(Entries(dir.path()), QStringList{longest});

    // One byte more, and a name of two-byte letters past the limit: said so before any writing.
    const QString oneTooMany = QString(256 - 5, QLatin1Char('n')) + QStringLiteral(".xlsx");
    const QString accented = QString(130, QChar(0xF1)) + QStringLiteral(".xlsx");
    for (const auto& [name, bytes] : {std::pair{oneTooMany, 256}, std::pair{accented, 265}}) {
        const Ended tooLong = RunHost(YearExport(name), dir.path());
        EXPECT_EQ(tooLong.code, 1) << tooLong.err.toStdString();
        EXPECT_TRUE(tooLong.err.contains(
            QStringLiteral("El nombre del archivo es demasiado largo (%1 bytes; el máximo es 255)").arg(bytes)))
            << tooLong.err.toStdString();
        EXPECT_FALSE(tooLong.err.contains(QStringLiteral("reemplazar"))) << tooLong.err.toStdString();
        EXPECT_EQ(Entries(dir.path()), QStringList{longest});
    }

    // A folder whose name is not UTF-8 (made by another system) cannot be named back by the report.
    const QByteArray foreign = QFile::encodeName(dir.path()) + "/n\xf3mina";
    ASSERT_EQ(::mkdir(foreign.constData(), 0700), 0);
    QProcess host;
    host.setProcessEnvironment(BatchEnvironment());
    host.setWorkingDirectory(dir.path());
    host.start(QStringLiteral("/bin/sh"), {"-c", "exec \"$0\" \"$@\" --out \"$(printf 'n\\363mina')/a.xlsx\"",
                                           QStringLiteral(HOST_PATH), "--batch", "--server", DemoDatabase(), "--from",
                                           "01/01/2024", "--to", "31/01/2024"});
    ASSERT_TRUE(host.waitForFinished(120000));
    const QString err = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("no es texto UTF-8 válido"))) << err.toStdString();
}

} // namespace

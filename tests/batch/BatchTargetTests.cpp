// The batch's target: "Archivo generado: P" only when P leads to the file written. The host's batch
// run, in a child of this test whose exporter moves the folder just before or just after the file
// takes its name (the exporter's test hooks); and the real zentix-host given names that are no
// file to replace, a path through a linked folder and "..", and a disk that fills up.
#include "HostOptions.h"
#include "BatchRun.h"
#include "ProgramRun.h"
#include "TestDatabases.h"
#include "TncExportFile.h"
#include "XlsxReader.h"
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A child of this test runs one batch with the folder moved at a moment of its export:
// "before" or "after" the file's name is given; "move" (the folder renamed), "replace" (renamed, and
// a new folder with a small impostor at the old name) or "fifo" (a FIFO put at the file's name).
constexpr char kJobVariable[] = "ZENTIX_BATCH_TARGET_JOB";
const QByteArray kImpostor = "falso\n";

struct TJob {
    QByteArray What, Folder, MovedTo;
};
TJob gJob;

void MoveTheFolder()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (gJob.What == "fifo") {
        ::mkfifo((gJob.Folder + "/r.xlsx").constData(), 0600);
        return;
    }
    if (::rename(gJob.Folder.constData(), gJob.MovedTo.constData()) != 0)
        std::perror("rename");
    if (gJob.What != "replace")
        return;
    ::mkdir(gJob.Folder.constData(), 0700);
    QFile impostor(QFile::decodeName(gJob.Folder + "/r.xlsx"));
    if (impostor.open(QIODevice::WriteOnly))
        impostor.write(kImpostor);
}

// The child's side: -1 when this process is no such child.
int RunBatchJob(int argc, char** argv)
{
    const QList<QByteArray> job = qgetenv(kJobVariable).split(';');
    if (job.size() != 4)
        return -1;
    gJob = {job[1], job[2], job[3]};
    if (job[0] == "before")
        TncExcelExportFiles::SetBeforePlacingHook(&MoveTheFolder);
    else
        TncExcelExportFiles::SetAfterPlacedHook(&MoveTheFolder);
    QCoreApplication app(argc, argv);
    InstallSpanishLocale();
    RegisterZNmRpansServer();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    HostOptions options;
    QString message;
    int status = 0;
    if (ParseHostOptions(arguments, options, message, status))
        status = RunBatch(options);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

using Result = ProgramResult;

QProcessEnvironment BatchEnvironment(const QString& settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZENTIX_PASSWORD", "ZENTIX_EXPORT_DIR",
                             "ZENTIX_PROTOCOL", "ZENTIX_SERVER", "ZENTIX_COMPANY", kJobVariable})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("ZENTIX_OPEN_COMMAND"), QStringLiteral("none"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings);
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), settings);
    return env;
}

QStringList January(const QString& out)
{
    return {"--batch", "--server", testdb::SqliteFixturePath(), "--from", "01/01/2024", "--to", "31/01/2024", "--out", out};
}

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QByteArray Content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat Lstat(const QString& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The January fixture's nine grouped rows below the header.
int DataRows(const QString& xlsx)
{
    return int(testxlsx::Read(xlsx)[QStringLiteral("sheets")].toArray()[0].toObject()[QStringLiteral("rows")].toArray().size()) - 1;
}

class BatchTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The child's path through /proc would not survive a rename of the build folder: its own.
        char self[PATH_MAX] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        FSelf = QFile::decodeName(self);
        FRoot = QDir(FDir.path()).canonicalPath();
        QDir().mkpath(Path("ajustes"));
    }

    QString Path(const QString& name) const { return FRoot + QLatin1Char('/') + name; }

    Result RunHost(const QStringList& arguments) const
    {
        return RunProgram(QStringLiteral(HOST_PATH), arguments, FRoot, BatchEnvironment(Path("ajustes")));
    }

    Result RunJob(const QString& when, const QString& what, const QString& folder, const QString& movedTo,
                  const QStringList& arguments) const
    {
        QProcessEnvironment env = BatchEnvironment(Path("ajustes"));
        env.insert(QLatin1String(kJobVariable), QStringList{when, what, folder, movedTo}.join(QLatin1Char(';')));
        return RunProgram(FSelf, QStringList{"--plugin", QStringLiteral(PLUGIN_PATH)} + arguments, FRoot, env);
    }

    QTemporaryDir FDir;
    QString FRoot;
    QString FSelf;
};

// The folder renamed while the run writes into it, or renamed and another folder with an impostor
// put at its name: just before the file takes its name nothing is placed or replaced (the older
// file in the moved folder stays as it was); just after, the run fails saying where the file went.
// In no case does standard output name a file.
TEST_F(BatchTarget, AFolderMovedOrReplacedAsTheFileTakesItsNameIsToldAndNothingWrongIsReplaced)
{
    const QByteArray older = "el reporte de ayer\n";
    struct Case {
        const char* when;
        const char* what;
    };
    for (const Case c : {Case{"before", "move"}, Case{"before", "replace"}, Case{"after", "move"}, Case{"after", "replace"}}) {
        SCOPED_TRACE(std::string(c.when) + " " + c.what);
        const QString folder = Path("d"), moved = Path("d-movida");
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile file(folder + "/r.xlsx");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(older);
        }
        const ino_t olderInode = Lstat(folder + "/r.xlsx").st_ino;

        const Result run = RunJob(c.when, c.what, folder, moved, January(folder + "/r.xlsx"));
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_EQ(run.out, QString()) << "no result line";
        const bool replaced = std::strcmp(c.what, "replace") == 0;
        if (replaced) {
            EXPECT_EQ(Content(folder + "/r.xlsx"), kImpostor) << "the impostor is untouched";
            EXPECT_EQ(Entries(folder), QStringList{"r.xlsx"});
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder));
        }
        EXPECT_EQ(Entries(moved), QStringList{"r.xlsx"}) << "no temporary left";
        if (std::strcmp(c.when, "before") == 0) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("La carpeta %1 se movió o se reemplazó mientras se generaba el archivo "
                                                        "(la carpeta en que se escribía está ahora en %2): no se guardó %1/r.xlsx "
                                                        "y no se reemplazó nada").arg(folder, moved)))
                << run.err.toStdString();
            EXPECT_EQ(Content(moved + "/r.xlsx"), older) << "the older file in the moved folder is untouched";
            EXPECT_EQ(Lstat(moved + "/r.xlsx").st_ino, olderInode);
        } else {
            EXPECT_TRUE(run.err.contains(QStringLiteral("La carpeta %1 se movió o se reemplazó justo cuando se guardaba el "
                                                        "archivo: el archivo quedó en %2/r.xlsx, no en %1/r.xlsx")
                                             .arg(folder, moved)))
                << run.err.toStdString();
            EXPECT_EQ(DataRows(moved + "/r.xlsx"), 9) << "the file written, whole, where the message says";
        }
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir(moved).removeRecursively());
    }
}

// Only a regular file of the user's, or the user's link to one, is replaced: anything else at the
// name is refused before any work (no progress line) and stays as it was; a FIFO put there while
// the run writes is refused as the name is given.
TEST_F(BatchTarget, ANameThatIsNoFileToReplaceIsRefusedBeforeAnyWorkAndAgainAsTheFileIsPlaced)
{
    const QString folder = Path("d");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString out = folder + "/r.xlsx";
    const QByteArray name = QFile::encodeName(out);
    struct Case {
        const char* name;
        std::function<bool()> make;
        QString message;
        bool privileged = false; // made only by root, and not in every container
    };
    const Case cases[] = {
        {"FIFO", [&] { return ::mkfifo(name.constData(), 0600) == 0; }, QStringLiteral("es una tubería con nombre (FIFO), no un archivo")},
        {"socket", [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
             const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         }, QStringLiteral("es un socket, no un archivo")},
        {"link to /dev/null", [&] { return ::symlink("/dev/null", name.constData()) == 0; },
         QStringLiteral("es un enlace a /dev/null, que lleva a un dispositivo de caracteres")},
        {"link to nothing", [&] { return ::symlink("ausente.xlsx", name.constData()) == 0; },
         QStringLiteral("es un enlace a ausente.xlsx, que no lleva a nada que exista")},
        {"link to a folder", [&] { return ::symlink(".", name.constData()) == 0; }, QStringLiteral("es un enlace a ., que lleva a una carpeta")},
        {"folder", [&] { return ::mkdir(name.constData(), 0700) == 0; }, QStringLiteral("es una carpeta")},
        {"character device", [&] { return ::geteuid() == 0 && ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         QStringLiteral("es un dispositivo de caracteres, no un archivo"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make()) {
            ASSERT_TRUE(c.privileged) << "could not make the " << c.name;
            std::printf("[  SKIPPED ] a %s: making one needs root and a system that lets it\n", c.name);
            continue;
        }
        const struct stat before = Lstat(out);
        const Result run = RunHost(January(out));
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QStringLiteral("No se puede reemplazar %1: ").arg(out) + c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Exportando"))) << "refused before any work: " << run.err.toStdString();
        const struct stat after = Lstat(out);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Entries(folder), QStringList{"r.xlsx"});
        QFile::remove(out);
        ::rmdir(name.constData());
    }

    // The user's own link to a file of the user's: the link is replaced by the file, what it
    // pointed to stays.
    const QString pointed = Path("anterior.xlsx");
    {
        QFile file(pointed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("el reporte de ayer\n");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(pointed).constData(), name.constData()), 0);
    const Result linked = RunHost(January(out));
    EXPECT_EQ(linked.status, 0) << linked.err.toStdString();
    EXPECT_EQ(linked.out, QStringLiteral("Archivo generado: %1 (9 filas).\n").arg(out));
    EXPECT_TRUE(S_ISREG(Lstat(out).st_mode));
    EXPECT_EQ(DataRows(out), 9);
    EXPECT_EQ(Content(pointed), QByteArray("el reporte de ayer\n"));

    // A FIFO put at the name while the run writes.
    ASSERT_TRUE(QFile::remove(out));
    const Result late = RunJob("before", "fifo", folder, {}, January(out));
    EXPECT_EQ(late.status, 1) << late.err.toStdString();
    EXPECT_EQ(late.out, QString());
    EXPECT_TRUE(late.err.contains(QStringLiteral("No se puede reemplazar %1: es una tubería con nombre (FIFO), no un archivo").arg(out)))
        << late.err.toStdString();
    EXPECT_TRUE(S_ISFIFO(Lstat(out).st_mode));
    EXPECT_EQ(Entries(folder), QStringList{"r.xlsx"}) << "no temporary left";
}

// "l/../r.xlsx" with `l` a link to "real/sub" is "real/r.xlsx", as the system takes it, not
// "r.xlsx" beside `l`, as a cleaning of the text would have it; the line names the path given.
TEST_F(BatchTarget, DotDotAfterALinkedFolderIsTakenAsTheSystemTakesIt)
{
    ASSERT_TRUE(QDir().mkpath(Path("real/sub")));
    ASSERT_EQ(::symlink("real/sub", QFile::encodeName(Path("l")).constData()), 0);
    const QByteArray beside = "no es el destino\n";
    {
        QFile file(Path("r.xlsx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(beside);
    }
    for (const QString& given : {QStringLiteral("l/../r.xlsx"), Path("l/../r.xlsx"), QStringLiteral("./l//../r.xlsx")}) {
        SCOPED_TRACE(given.toStdString());
        QFile::remove(Path("real/r.xlsx"));
        const Result run = RunHost(January(given));
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("Archivo generado: %1 (9 filas).\n").arg(Path("l/../r.xlsx")));
        EXPECT_EQ(DataRows(Path("real/r.xlsx")), 9);
        EXPECT_EQ(Content(Path("r.xlsx")), beside) << "the file beside the link is untouched";
        EXPECT_EQ(Entries(Path("real")), (QStringList{"r.xlsx", "sub"}));
    }
}

// A disk that fills up, a tmpfs of its own mounted in a user and mount namespace (unshare -rm, as
// root or where the system lets users have one): the message says how much had been written and
// the room there was at the start and at the failure, and nothing is left on the disk. The year's
// file is some 6 MB, and waits whole in its scratch file before it is copied into the file: 4 MB
// fill up with the scratch file, 8 MB while the file is copied.
TEST_F(BatchTarget, AFullDiskSaysWhatWasWrittenAndTheRoomThereWas)
{
    const Result probe = RunProgram(QStringLiteral("unshare"), {"-rm", "true"}, FRoot, QProcessEnvironment::systemEnvironment());
    if (probe.status != 0)
        GTEST_SKIP() << "no user namespace here to mount a small disk in: " << probe.err.toStdString();
    const QString database = testdb::DemoDatabase2024(75);
    const QString disk = Path("disco"), listing = Path("listado");
    ASSERT_TRUE(QDir().mkpath(disk));
    // Mounts the disk, runs the host, and lists the disk before the namespace goes with it.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=\"$1\" none \"$2\" || exit 99; disk=$2; list=$3; shift 3; "
        "\"$@\"; status=$?; ls -A \"$disk\" > \"$list\"; exit $status");
    const QStringList host = {QStringLiteral(HOST_PATH), "--batch", "--server", database, "--from", "01/01/2024",
                              "--to", "31/12/2024", "--out", disk + "/anual.xlsx"};
    // "Se habían escrito T (F del archivo y S de datos provisionales); el disco de la carpeta tenía A
    // libres al empezar y B al fallar", each a size as the message writes it.
    const QString size = QStringLiteral("([0-9]+(?:,[0-9])? (?:bytes?|KB|MB))");
    const QRegularExpression written(QStringLiteral("Se habían escrito %1 \\(%1 del archivo y %1 de datos provisionales\\); el "
                                                    "disco de la carpeta tenía %1 libres al empezar y %1 al fallar").arg(size));
    const auto megabytes = [](const QString& text) {
        const QString number = text.section(QLatin1Char(' '), 0, 0).replace(QLatin1Char(','), QLatin1Char('.'));
        const QString unit = text.section(QLatin1Char(' '), 1);
        return number.toDouble() / (unit == QLatin1String("MB") ? 1.0 : unit == QLatin1String("KB") ? 1024.0 : 1024.0 * 1024.0);
    };
    for (const int mb : {4, 8}) {
        SCOPED_TRACE(::testing::Message() << mb << " MB");
        const Result run = RunProgram(QStringLiteral("unshare"),
                               QStringList{"-rm", "sh", "-c", script, "sh", QStringLiteral("%1m").arg(mb), disk, listing} + host, FRoot,
                               BatchEnvironment(Path("ajustes")));
        ASSERT_NE(run.status, 99) << "the disk could not be mounted: " << run.err.toStdString();
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QStringLiteral("No se pudo escribir el archivo de Excel en la carpeta %1: no queda espacio en "
                                                    "el disco. ").arg(disk)))
            << run.err.toStdString();
        const QRegularExpressionMatch match = written.match(run.err);
        ASSERT_TRUE(match.hasMatch()) << run.err.toStdString();
        EXPECT_EQ(megabytes(match.captured(4)), double(mb)) << "the room of the empty disk";
        const double total = megabytes(match.captured(1));
        EXPECT_GT(total, mb - 0.5) << "the disk was filled";
        EXPECT_LE(total, double(mb));
        EXPECT_NEAR(megabytes(match.captured(2)) + megabytes(match.captured(3)), total, 0.15);
        if (mb == 8) {
            EXPECT_GT(megabytes(match.captured(2)), 1.0) << "the scratch file fit, the copy into the file did not";
        }
        EXPECT_LT(megabytes(match.captured(5)), 0.5) << "almost nothing free at the failure";
        EXPECT_TRUE(run.err.contains(QStringLiteral("cerca del doble de su tamaño"))) << run.err.toStdString();
        EXPECT_EQ(Content(listing), QByteArray()) << "no file and no temporary left on the disk";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const int status = RunBatchJob(argc, argv); status >= 0)
        ::_exit(status);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

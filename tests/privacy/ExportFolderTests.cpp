// The export's folder is reached name by name: wherever no other user's link is in the way it is
// the folder the kernel reaches for the same path, and a link of somebody else in a folder others
// may write is refused instead of followed.
#include "TncExportFile.h"
#include "vcl/Exceptions.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TncExcelExportFiles::OpenFolder;

QByteArray Bytes(const QString& path) { return QFile::encodeName(path); }

void MakeFolder(const QString& path, mode_t mode = 0755)
{
    ASSERT_EQ(::mkdir(Bytes(path).constData(), mode), 0) << path.toStdString();
    ASSERT_EQ(::chmod(Bytes(path).constData(), mode), 0);
}

void MakeLink(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(Bytes(target).constData(), Bytes(at).constData()), 0) << at.toStdString();
}

// What the walk ended with: the folder's identity, or the message.
struct Reached {
    bool opened = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool writable = false; // flushable and listable, as the export uses it
    QString message;
};

Reached Walk(const QString& path)
{
    Reached reached;
    try {
        const int fd = OpenFolder(path);
        struct stat st{};
        EXPECT_EQ(::fstat(fd, &st), 0);
        reached.opened = true;
        reached.device = st.st_dev;
        reached.inode = st.st_ino;
        reached.writable = ::fsync(fd) == 0;
        ::close(fd);
    } catch (const Exception& e) {
        reached.message = e.Message();
    }
    return reached;
}

// The kernel's own answer for the same path, or its error.
int KernelOpens(const QString& path, struct stat& st)
{
    const int fd = ::open(Bytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::fstat(fd, &st);
    ::close(fd);
    return 0;
}

// A link's owner as the messages name them.
QString Owner(uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    return user ? QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(user->pw_name)).arg(uid)
                : QStringLiteral("con uid %1").arg(uid);
}

class CurrentFolder {
public:
    explicit CurrentFolder(const QString& path) : FSaved(QDir::currentPath()) { EXPECT_TRUE(QDir::setCurrent(path)); }
    ~CurrentFolder() { QDir::setCurrent(FSaved); }

private:
    QString FSaved;
};

// A private tree of the running user with links up, down, across and absolute: the walk must land
// where the kernel lands, ".." after a link included, from the root and from the current folder.
TEST(ExportFolder, WithoutSharedFoldersTheWalkReachesWhatTheKernelReaches)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    MakeFolder(root + "/a");
    MakeFolder(root + "/a/b");
    MakeFolder(root + "/a/b/c");
    MakeFolder(root + "/d");
    MakeLink("b/c", root + "/a/toc");
    MakeLink("..", root + "/a/up");
    MakeLink(root + "/a/b", root + "/a/abs");
    MakeLink("../../../d", root + "/a/b/c/tod");
    MakeLink("toc", root + "/a/totoc");
    {
        QFile file(root + "/a/f");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList paths = {
        "a/b/c", "a/./b//c/", "a/b/../b/c", "a/toc/..", "a/toc/../..", "a/abs/c/..", "a/up/a/toc", "a/b/c/tod/../a",
        "a/totoc/tod", "a/totoc/../../up/d", "a/b/c/../../../..", "a/up/../..",
    };
    for (const QString& relative : paths) {
        for (const bool fromRoot : {true, false}) {
            const QString path = fromRoot ? root + "/" + relative : relative;
            SCOPED_TRACE(path.toStdString());
            const CurrentFolder here(root);
            struct stat kernel{};
            ASSERT_EQ(KernelOpens(path, kernel), 0);
            const Reached reached = Walk(path);
            ASSERT_TRUE(reached.opened) << reached.message.toStdString();
            EXPECT_EQ(reached.device, kernel.st_dev);
            EXPECT_EQ(reached.inode, kernel.st_ino);
            EXPECT_TRUE(reached.writable) << "a descriptor the export can flush";
        }
    }

    // What is no folder, or is not there, is told as before, naming the folder.
    for (const auto& [relative, reason] : {std::pair{"a/f", "la ruta no es una carpeta"}, std::pair{"a/f/b", "la ruta no es una carpeta"},
                                           std::pair{"a/nada", "la carpeta no existe"}, std::pair{"a/toc/nada", "la carpeta no existe"}}) {
        const QString path = root + "/" + relative;
        SCOPED_TRACE(path.toStdString());
        struct stat kernel{};
        EXPECT_NE(KernelOpens(path, kernel), 0);
        EXPECT_EQ(Walk(path).message,
                  QStringLiteral("No se puede escribir en la carpeta de exportación %1: %2").arg(path, QLatin1String(reason)));
    }
}

// 40 links are followed, as the kernel follows them; the 41st, and a loop, are refused by name.
TEST(ExportFolder, MoreLinksThanTheKernelFollowsAndLoopsAreRefused)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    MakeFolder(root + "/fin");
    MakeLink("fin", root + "/l41");
    for (int n = 40; n >= 1; --n)
        MakeLink(QStringLiteral("l%1").arg(n + 1), root + QStringLiteral("/l%1").arg(n));
    MakeLink("ida", root + "/vuelta");
    MakeLink("vuelta", root + "/ida");

    struct stat kernel{};
    ASSERT_EQ(KernelOpens(root + "/l2", kernel), 0) << "40 links";
    const Reached forty = Walk(root + "/l2");
    ASSERT_TRUE(forty.opened) << forty.message.toStdString();
    EXPECT_EQ(forty.inode, kernel.st_ino);

    for (const auto& [path, last] : {std::pair{root + "/l1", QStringLiteral("l41")}, std::pair{root + "/ida/x", QStringLiteral("ida")}}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(KernelOpens(path, kernel), ELOOP);
        EXPECT_EQ(Walk(path).message,
                  QStringLiteral("La ruta de la carpeta de exportación %1 pasa por más de 40 enlaces (el último, \"%2\" de la "
                                 "carpeta \"%3\"); puede que formen un ciclo. Indique la carpeta sin pasar por ellos")
                      .arg(path, last, root));
    }
}

// The kernel's rule for the last name, for every folder on the way: in a world-writable or sticky
// folder only a link of the runner or of the folder's owner is followed. The links get their owners
// with lchown, as root may give them.
TEST(ExportFolder, ALinkInASharedFolderIsFollowedOnlyWhenItIsTheRunnersOrTheFolderOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders and links of other users need root";
    const uid_t runner = ::geteuid();
    const uid_t other = 54321, third = 54322;
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    ASSERT_EQ(::chmod(Bytes(root).constData(), 0755), 0);
    MakeFolder(root + "/privada", 0700);
    struct stat privada{};
    ASSERT_EQ(::stat(Bytes(root + "/privada").constData(), &privada), 0);

    struct Case {
        mode_t mode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {01777, runner, other, false}, // the attack: somebody's link in a folder for all, like the system's temporary one
        {00777, runner, other, false}, // world-writable without the sticky bit
        {01775, runner, other, false}, // sticky, writable by a group
        {01777, other, third, false},  // neither the runner's nor the folder owner's
        {01777, runner, runner, true}, // the runner's own link
        {01777, other, runner, true},  // the runner's own link in another's folder
        {01777, other, other, true},   // the folder owner's link
        {00755, runner, other, true},  // a folder nobody else writes
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString folder = root + QStringLiteral("/carpeta%1").arg(++n);
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode << std::dec << " of " << c.folderOwner << ", link of " << c.linkOwner);
        MakeFolder(folder, c.mode);
        ASSERT_EQ(::chown(Bytes(folder).constData(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(Bytes(folder).constData(), c.mode), 0);
        MakeLink(root + "/privada", folder + "/dirlink");
        ASSERT_EQ(::lchown(Bytes(folder + "/dirlink").constData(), c.linkOwner, c.linkOwner), 0);

        for (const QString& path : {folder + "/dirlink", folder.section('/', -1) + "/dirlink"}) {
            SCOPED_TRACE(path.toStdString());
            const CurrentFolder here(root);
            const Reached reached = Walk(path);
            if (c.followed) {
                ASSERT_TRUE(reached.opened) << reached.message.toStdString();
                EXPECT_EQ(reached.inode, privada.st_ino);
            } else {
                EXPECT_FALSE(reached.opened);
                EXPECT_EQ(reached.message,
                          QStringLiteral("No se escribe a través del enlace \"dirlink\" de la carpeta compartida \"%1\": es del "
                                         "usuario %2, no de usted ni del dueño de la carpeta, y podría llevar el archivo a "
                                         "donde ese usuario quiera. Indique la carpeta sin pasar por ese enlace")
                              .arg(folder, Owner(c.linkOwner)));
            }
        }
    }
}

} // namespace

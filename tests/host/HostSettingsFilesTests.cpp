// The settings files as the file system gives them: only a regular file that nobody else can change
// is read, from the names the XDG variables give and no other; what is wrong is refused naming it,
// and nothing ever waits. Then the settings in force, line by line, and what a run without a
// password and without a terminal is told.
#include "HostHelp.h"
#include "HostOptions.h"
#include "HostPassword.h"
#include "HostSettings.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "ProgramRun.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <iostream>
#include <ostream>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

bool RunAsRoot()
{
    return geteuid() == 0;
}

struct Parsed {
    bool ok = false;
    int exitCode = -1;
    QString message;
    HostOptions options;
};

Parsed ParseWith(const QStringList& arguments, const QProcessEnvironment& environment)
{
    Parsed parsed;
    parsed.ok = ParseHostOptions(QStringList{QStringLiteral("zentix-host")} + arguments, environment, StandardSettingsFiles(environment),
                                 parsed.options, parsed.message, parsed.exitCode);
    return parsed;
}

// A folder of the test's holding the user's settings folder and three system ones, and the
// environment that names them, as a scheduler's would.
class SettingsFiles : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FEnvironment.insert(QStringLiteral("HOME"), Path(QStringLiteral("casa")));
        FEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("usuario")));
        FEnvironment.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                            Path(QStringLiteral("sistema1")) + ':' + Path(QStringLiteral("sistema2")) + ':' + Path(QStringLiteral("sistema3")));
    }

    QString Path(const QString& name) const { return FRoot.filePath(name); }

    // The settings file of a place ("usuario", "sistema1"...).
    QString SettingsOf(const QString& place) const { return Path(place + QStringLiteral("/zentix/zentix-host.conf")); }

    // Writes a file with exactly the permissions given, its folders 0755.
    QString Write(const QString& path, const QByteArray& text, mode_t mode = 0644)
    {
        const QString folder = QFileInfo(path).path();
        EXPECT_TRUE(QDir().mkpath(folder));
        for (QString up = folder; up.startsWith(FRoot.path() + '/'); up = QFileInfo(up).path())
            chmod(QFile::encodeName(up).constData(), 0755);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(text);
        file.close();
        EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    Parsed Parse(const QStringList& arguments = {}) const { return ParseWith(arguments, FEnvironment); }

    QTemporaryDir FRoot;
    QProcessEnvironment FEnvironment;
};

TEST(SettingsFileNames, ComeFromTheXdgVariablesAloneAndNoFileIsOpenedForThem)
{
    const QString tail = QStringLiteral("/zentix/zentix-host.conf");
    const struct {
        const char* configHome; // null: unset
        const char* configDirs;
        QString user;
        QStringList system;
    } cases[] = {
        {nullptr, nullptr, "/h/.config" + tail, {"/etc/xdg" + tail}},
        {"/c", "/a:/b/", "/c" + tail, {"/a" + tail, "/b" + tail}},
        {"/c/", "/b:/a", "/c" + tail, {"/b" + tail, "/a" + tail}},
        // Relative folders are not to be used, an empty list is the default one, and a folder given
        // twice (or the user's own) is read once.
        {"relativa", "relativa:/a::/a/:/c", "/h/.config" + tail, {"/a" + tail, "/c" + tail}},
        {"", "", "/h/.config" + tail, {"/etc/xdg" + tail}},
        {"/c", "relativa", "/c" + tail, {"/etc/xdg" + tail}},
        {"/c", "/c", "/c" + tail, {"/etc/xdg" + tail}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " | " + (c.configDirs ? c.configDirs : "(unset)"));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/h"));
        if (c.configHome)
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QLatin1String(c.configHome));
        if (c.configDirs)
            environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QLatin1String(c.configDirs));
        const HostSettingsFiles files = StandardSettingsFiles(environment);
        EXPECT_EQ(files.User, c.user);
        EXPECT_EQ(files.System, c.system);
    }
}

// Each system folder is read, in the order of XDG_CONFIG_DIRS: a value of the first that gives one
// counts; the user's file, the variables and the command line come above them all. The names
// QSettings also read (zentix.conf beside the program's folder) are not read.
TEST_F(SettingsFiles, EveryFolderOfXdgConfigDirsIsReadInOrderAndNoOtherName)
{
    Write(SettingsOf("sistema1"), "company=2\n");
    Write(SettingsOf("sistema2"), "company=3\nalias=nomina2\n");
    Write(SettingsOf("sistema3"), "alias=nomina3\nuser=rrhh3\nmax-connections=9\n");
    for (const char* place : {"usuario", "sistema1", "sistema2", "sistema3"})
        Write(Path(QLatin1String(place) + QStringLiteral("/zentix.conf")), "server=no-se-lee.example\nquery-timeout=5\n");

    const Parsed systems = Parse();
    ASSERT_TRUE(systems.ok) << systems.message.toStdString();
    EXPECT_EQ(systems.options.Company, "2");
    EXPECT_EQ(systems.options.Alias, "nomina2");
    EXPECT_EQ(systems.options.User, "rrhh3");
    EXPECT_EQ(systems.options.MaxConnections, 9);
    EXPECT_EQ(systems.options.Server, "") << "a name QSettings would fall back on was read";
    EXPECT_EQ(systems.options.QueryTimeoutSeconds, 0) << "a name QSettings would fall back on was read";
    EXPECT_EQ(systems.options.CompanyFrom, SettingsOf("sistema1") + ", clave company");
    EXPECT_EQ(systems.options.Settings.Of(HostSetting::User)->Origin.File, SettingsOf("sistema3"));

    Write(SettingsOf("usuario"), "user=rrhh-u\n");
    EXPECT_EQ(Parse().options.User, "rrhh-u");
    FEnvironment.insert(QStringLiteral("ZENTIX_USER"), QStringLiteral("rrhh-e"));
    EXPECT_EQ(Parse().options.User, "rrhh-e");
    EXPECT_EQ(Parse({"--user", "rrhh-l"}).options.User, "rrhh-l");
}

// What stands where a settings file would be and is not a regular file is refused, named, and
// never opened: a FIFO would wait for a writer forever, a device may act on being opened.
TEST_F(SettingsFiles, WhatIsNoRegularFileIsRefusedNamedAndNeverWaitedFor)
{
    const struct {
        const char* kind;
        std::function<void(const QString&)> make;
    } kinds[] = {
        {"una tubería con nombre (FIFO)", [](const QString& path) { EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0); }},
        {"un dispositivo", [](const QString& path) { EXPECT_EQ(symlink("/dev/null", QFile::encodeName(path).constData()), 0); }},
        {"una carpeta", [](const QString& path) { EXPECT_TRUE(QDir().mkpath(path)); }},
        {"un socket",
         [](const QString& path) {
             const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(path);
             ASSERT_LT(std::size_t(name.size()), sizeof address.sun_path);
             std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
             EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             close(listener);
         }},
    };
    for (const auto& kind : kinds) {
        for (const char* place : {"usuario", "sistema1", "sistema3"}) {
            SCOPED_TRACE(std::string(kind.kind) + " in " + place);
            const QString path = SettingsOf(QLatin1String(place));
            QDir().mkpath(QFileInfo(path).path());
            kind.make(path);
            for (const QStringList& line : {QStringList{}, QStringList{"--batch", "--out", "r.xlsx"}, QStringList{"--check"}}) {
                const Parsed parsed = Parse(line);
                EXPECT_FALSE(parsed.ok);
                EXPECT_EQ(parsed.exitCode, 1);
                EXPECT_EQ(parsed.message, QStringLiteral("El archivo de configuración %1 no es un archivo común sino %2, y solo se "
                                                         "leen archivos comunes. Quítelo, o ponga en su lugar un archivo de texto "
                                                         "con líneas clave=valor.").arg(path, QString::fromUtf8(kind.kind)));
            }
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
    }
}

// Whoever can change a settings file chooses the server, and with it where the password goes: a
// file or a folder on its way that others can write to, or that belongs to another user than the
// one who runs the program or root, is refused, saying why and what to do. A folder of root's
// with the sticky bit, as /tmp (on the way to every file here), is no such folder.
TEST_F(SettingsFiles, AFileOrAFolderOnItsWayThatOthersCanChangeIsRefusedSayingWhy)
{
    enum class Says { Read, Permissions, Owner, LinkOwner };
    const struct {
        const char* what;
        const char* place;
        std::function<QString(SettingsFiles&, const QString& file)> make; // what the message names
        Says says;
        bool needsRoot;
    } cases[] = {
        {"a file all can write", "usuario", [](SettingsFiles& t, const QString& f) { return t.Write(f, "company=2\n", 0666); }, Says::Permissions, false},
        {"a file its group can write", "sistema2", [](SettingsFiles& t, const QString& f) { return t.Write(f, "company=2\n", 0620); }, Says::Permissions, false},
        {"a file all can read", "sistema1", [](SettingsFiles& t, const QString& f) { t.Write(f, "company=2\n", 0444); return QString(); }, Says::Read, false},
        {"its folder open to all", "sistema1",
         [](SettingsFiles& t, const QString& f) {
             t.Write(f, "company=2\n");
             chmod(QFile::encodeName(QFileInfo(f).path()).constData(), 0777);
             return QFileInfo(f).path();
         }, Says::Permissions, false},
        {"a folder further up open to its group", "sistema3",
         [](SettingsFiles& t, const QString& f) {
             t.Write(f, "company=2\n");
             const QString up = t.Path("sistema3");
             chmod(QFile::encodeName(up).constData(), 0775);
             return up;
         }, Says::Permissions, false},
        // The sticky bit lets nobody replace what is not theirs, but only root's folder is trusted
        // with it: one of the runner's could be given to anyone.
        {"a sticky folder open to all", "usuario",
         [](SettingsFiles& t, const QString& f) {
             t.Write(f, "company=2\n");
             chmod(QFile::encodeName(QFileInfo(f).path()).constData(), 01777);
             return RunAsRoot() ? QString() : QFileInfo(f).path();
         }, RunAsRoot() ? Says::Read : Says::Permissions, false},
        {"a sticky open folder of another user", "usuario",
         [](SettingsFiles& t, const QString& f) {
             t.Write(f, "company=2\n");
             const QByteArray folder = QFile::encodeName(QFileInfo(f).path());
             chmod(folder.constData(), 01777);
             EXPECT_EQ(chown(folder.constData(), kOtherUser, kOtherUser), 0);
             return QFileInfo(f).path();
         }, Says::Owner, true},
        {"a file of another user", "sistema2",
         [](SettingsFiles& t, const QString& f) {
             t.Write(f, "company=2\n");
             EXPECT_EQ(chown(QFile::encodeName(f).constData(), kOtherUser, kOtherUser), 0);
             return f;
         }, Says::Owner, true},
        {"a folder of another user", "sistema1",
         [](SettingsFiles& t, const QString& f) {
             t.Write(f, "company=2\n");
             const QString up = t.Path("sistema1");
             EXPECT_EQ(chown(QFile::encodeName(up).constData(), kOtherUser, kOtherUser), 0);
             return up;
         }, Says::Owner, true},
        // A link is followed, and the folders it leads through are checked as the others.
        {"a link to a good file", "usuario",
         [](SettingsFiles& t, const QString& f) {
             t.Write(t.Path("otra/real.conf"), "company=2\n");
             QDir().mkpath(QFileInfo(f).path());
             EXPECT_EQ(symlink("../../otra/real.conf", QFile::encodeName(f).constData()), 0);
             return QString();
         }, Says::Read, false},
        {"a link into a folder open to all", "sistema2",
         [](SettingsFiles& t, const QString& f) {
             const QString open = t.Path("abierta");
             t.Write(open + "/real.conf", "company=2\n");
             chmod(QFile::encodeName(open).constData(), 0777);
             QDir().mkpath(QFileInfo(f).path());
             EXPECT_EQ(symlink(QFile::encodeName(open + "/real.conf").constData(), QFile::encodeName(f).constData()), 0);
             return open;
         }, Says::Permissions, false},
        {"a link of another user", "usuario",
         [](SettingsFiles& t, const QString& f) {
             t.Write(t.Path("otra/real.conf"), "company=2\n");
             QDir().mkpath(QFileInfo(f).path());
             const QByteArray link = QFile::encodeName(f);
             EXPECT_EQ(symlink(QFile::encodeName(t.Path("otra/real.conf")).constData(), link.constData()), 0);
             EXPECT_EQ(lchown(link.constData(), kOtherUser, kOtherUser), 0);
             return f;
         }, Says::LinkOwner, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !RunAsRoot()) {
            std::cout << "Not checked without root, who alone can give a file to another user: " << c.what << '\n';
            continue;
        }
        QTemporaryDir root;
        FRoot.swap(root);
        SetUp();
        const QString file = SettingsOf(QLatin1String(c.place));
        const QString named = c.make(*this, file);
        const Parsed parsed = Parse();
        if (c.says == Says::Read) {
            ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
            EXPECT_EQ(parsed.options.Company, "2");
            continue;
        }
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.exitCode, 1);
        const QString& message = parsed.message;
        EXPECT_TRUE(message.contains("elige el servidor al que se conecta el programa y, con él, a dónde va la contraseña"))
            << message.toStdString();
        const bool folder = named != file;
        const QString start = folder ? QStringLiteral("La carpeta %1, en el camino del archivo de configuración %2, ").arg(named, file)
                                     : QStringLiteral("El archivo de configuración %1 ").arg(file);
        switch (c.says) {
        case Says::Permissions:
            EXPECT_TRUE(message.startsWith(start + (folder ? "la pueden cambiar otros usuarios (permisos 0"
                                                           : "lo pueden cambiar otros usuarios (permisos 0")))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("Quíteles ese permiso con chmod go-w %1.").arg(named))) << message.toStdString();
            break;
        case Says::Owner:
            EXPECT_TRUE(message.startsWith(start + "es de otro usuario (")) << message.toStdString();
            EXPECT_TRUE(message.contains("ni " + QString(folder ? "suya" : "suyo") + " ni de root")) << message.toStdString();
            break;
        case Says::LinkOwner:
            EXPECT_TRUE(message.startsWith(QStringLiteral("El enlace simbólico %1, en el camino del archivo de configuración %1, es de "
                                                          "otro usuario (").arg(file)))
                << message.toStdString();
            break;
        case Says::Read:
            break;
        }
    }
    // Each place is checked, the others' good files notwithstanding.
    for (const char* place : {"usuario", "sistema1", "sistema2", "sistema3"}) {
        SCOPED_TRACE(place);
        QTemporaryDir root;
        FRoot.swap(root);
        SetUp();
        for (const char* good : {"usuario", "sistema1", "sistema2", "sistema3"})
            Write(SettingsOf(QLatin1String(good)), "company=2\n");
        const QString file = Write(SettingsOf(QLatin1String(place)), "company=3\n", 0666);
        const Parsed parsed = Parse();
        EXPECT_EQ(parsed.exitCode, 1);
        EXPECT_TRUE(parsed.message.startsWith(QStringLiteral("El archivo de configuración %1 lo pueden cambiar otros usuarios (permisos "
                                                             "0666)").arg(file)))
            << parsed.message.toStdString();
    }
}

// A name on the way that leads nowhere, or to a file where a folder would be, is a file that does
// not exist: nothing to read, nothing refused.
TEST_F(SettingsFiles, AFileThatIsNotThereGivesNothing)
{
    Write(Path("usuario/zentix"), "company=5\n"); // a file where the folder would be
    QDir().mkpath(Path("sistema1/zentix"));
    symlink(QFile::encodeName(Path("ninguna/parte")).constData(), QFile::encodeName(SettingsOf("sistema1")).constData());
    const Parsed parsed = Parse();
    ASSERT_TRUE(parsed.ok) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options.Company, "1");
    EXPECT_TRUE(parsed.options.Settings.Notices.isEmpty());
}

// One line per setting, "clave = valor (origen)", from each origin; libpq's part says what its
// variables give it; the password only as where it comes from.
TEST_F(SettingsFiles, TheSettingsInForceSayEachValueAndWhereItCameFrom)
{
    const QString secret = QStringLiteral("clave-del-entorno-5521");
    Write(SettingsOf("usuario"), "alias=nomina\nexport-dir=~/Informes\nservidr=x\n");
    Write(SettingsOf("sistema1"), "max-connections=4\nalias=otra\n");
    Write(SettingsOf("sistema2"), "query-timeout=90\n");
    FEnvironment.insert(QStringLiteral("ZENTIX_USER"), QStringLiteral("rrhh"));
    Parsed given = Parse({"--protocol", "postgresql", "--server", "db1.example:5432"});
    ASSERT_TRUE(given.ok) << given.message.toStdString();
    QStringList lines = SettingsInForce(given.options, FEnvironment);
    const QStringList expected = {
        "protocol = POSTGRESQL (--protocol)",
        "server = db1.example:5432 (--server)",
        "alias = nomina (" + SettingsOf("usuario") + ")",
        "user = rrhh (ZENTIX_USER)",
        "company = 1 (omisión)",
        "sslmode = require (omisión)",
        "export-dir = " + QDir::homePath() + "/Informes (" + SettingsOf("usuario") + ")",
        "max-connections = 4 (" + SettingsOf("sistema1") + ")",
        "query-timeout = 90 (" + SettingsOf("sistema2") + ")",
        "password = (se pedirá)",
    };
    ASSERT_EQ(lines.size(), expected.size() + 1) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    EXPECT_TRUE(lines.last().startsWith("Aviso: el archivo de configuración " + SettingsOf("usuario") + " tiene en la línea 3 la "
                                        "clave \"servidr\"")) << lines.last().toStdString();

    // The password from the environment, by the variable that gave it, never its text.
    qputenv("PGPASSWORD", secret.toUtf8());
    ReadPassword(given.options, TakeEnvironmentPassword());
    lines = SettingsInForce(given.options, FEnvironment);
    EXPECT_TRUE(lines.contains("password = (dada por PGPASSWORD)")) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.join('\n').contains(secret));

    // Left to libpq: what its variables give, or what it does without them. A server of another
    // machine gets TLS and at most three connections; this machine's, libpq's mode and no cap.
    QDir(Path("usuario")).removeRecursively();
    QDir(Path("sistema1")).removeRecursively();
    QDir(Path("sistema2")).removeRecursively();
    FEnvironment.remove(QStringLiteral("ZENTIX_USER"));
    FEnvironment.insert(QStringLiteral("PGHOST"), QStringLiteral("db2.example"));
    FEnvironment.insert(QStringLiteral("PGPORT"), QStringLiteral("5433"));
    FEnvironment.insert(QStringLiteral("PGDATABASE"), QStringLiteral("nomina2"));
    FEnvironment.insert(QStringLiteral("PGUSER"), QStringLiteral("rrhh2"));
    given = Parse({"--protocol", "POSTGRESQL"});
    ASSERT_TRUE(given.ok) << given.message.toStdString();
    lines = SettingsInForce(given.options, FEnvironment);
    for (const char* line : {"server = (de libpq: PGHOST=db2.example, PGPORT=5433) (libpq)", "alias = (de libpq: PGDATABASE=nomina2) (libpq)",
                             "user = (de libpq: PGUSER=rrhh2) (libpq)", "sslmode = require (omisión)", "max-connections = 3 (omisión)",
                             "query-timeout = sin límite (omisión)", "export-dir = (la carpeta Documentos, o la personal si no hay una) (omisión)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << '\n' << lines.join('\n').toStdString();
    Write(Path("casa/.postgresql/root.crt"), "");
    EXPECT_TRUE(SettingsInForce(given.options, FEnvironment).contains("sslmode = verify-full (omisión)"));

    for (const char* name : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER"})
        FEnvironment.remove(QLatin1String(name));
    FEnvironment.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("require"));
    lines = SettingsInForce(given.options, FEnvironment);
    for (const char* line : {"server = (de libpq: el socket local de este equipo) (libpq)", "sslmode = (de libpq: PGSSLMODE=require) (libpq)",
                             "max-connections = sin límite (omisión)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << '\n' << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^user = \\(de libpq: el usuario del sistema, .+\\) \\(libpq\\)$")).size(), 1)
        << lines.join('\n').toStdString();

    // No password given and no terminal to ask on: libpq may still have one in its file.
    HostOptions missing = given.options;
    missing.Password.clear();
    missing.PasswordFrom.clear();
    missing.PasswordRead = true;
    missing.PasswordMissing = true;
    EXPECT_TRUE(SettingsInForce(missing, FEnvironment).contains("password = (ninguna: no se dio y no hay una terminal en la que pedirla)"));
    Write(Path("casa/.pgpass"), "*:*:*:*:x\n", 0600);
    EXPECT_TRUE(SettingsInForce(missing, FEnvironment)
                    .contains("password = (la de libpq, si su archivo de contraseñas o su servicio tiene una) (libpq)"));

    // SQLite: the built-in defaults, and no password.
    const Parsed sqlite = Parse();
    ASSERT_TRUE(sqlite.ok) << sqlite.message.toStdString();
    lines = SettingsInForce(sqlite.options, FEnvironment);
    for (const char* line : {"protocol = SQLITE (omisión)", "server = (ninguno) (omisión)", "company = 1 (omisión)",
                             "password = (SQLite no usa contraseña)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << '\n' << lines.join('\n').toStdString();
}

TEST_F(SettingsFiles, ARunWithoutPasswordAndTerminalIsToldWhereOneGoesUnlessLibpqMayFindOne)
{
    const struct {
        const char* what;
        std::function<void(SettingsFiles&)> prepare;
        bool told;
    } cases[] = {
        {"nothing anywhere", [](SettingsFiles&) {}, true},
        {"~/.pgpass", [](SettingsFiles& t) { t.Write(t.Path("casa/.pgpass"), "*:*:*:*:x\n", 0600); }, false},
        {"PGPASSFILE, which libpq reads instead of ~/.pgpass",
         [](SettingsFiles& t) {
             t.Write(t.Path("casa/.pgpass"), "*:*:*:*:x\n", 0600);
             t.FEnvironment.insert(QStringLiteral("PGPASSFILE"), t.Path("no-existe"));
         }, true},
        {"PGPASSFILE that exists",
         [](SettingsFiles& t) { t.FEnvironment.insert(QStringLiteral("PGPASSFILE"), t.Write(t.Path("claves"), "*:*:*:*:x\n", 0600)); }, false},
        {"a service", [](SettingsFiles& t) { t.FEnvironment.insert(QStringLiteral("PGSERVICE"), QStringLiteral("nomina")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        FRoot.swap(root);
        FEnvironment = QProcessEnvironment();
        SetUp();
        c.prepare(*this);
        const std::optional<QString> notice = NoPasswordNotice(FEnvironment);
        ASSERT_EQ(notice.has_value(), c.told);
        if (!notice)
            continue;
        EXPECT_TRUE(notice->startsWith("Aviso: no se dio ninguna contraseña y no hay una terminal en la que pedirla;"));
        for (const char* where : {"ZENTIX_PASSWORD", "PGPASSWORD", "~/.pgpass", "PGPASSFILE", "desde una terminal"})
            EXPECT_TRUE(notice->contains(QLatin1String(where))) << where;
    }
}

// Every variable the host, the report, the backend or the exporter reads is in the help: read from
// the sources, so that a new one cannot be left out.
TEST(HostHelp, NamesEveryVariableTheProgramReads)
{
    const QString help = HelpText(nullptr, QString()); // the fields are the plug-in's: no variable among them
    static const QRegularExpression read(
        QStringLiteral("(?:qEnvironmentVariable\\w*|q?getenv)\\s*\\(\\s*\"((?:ZENTIX|PG|XDG_CONFIG)[A-Z0-9_]*)\""));
    QStringList names;
    for (const char* folder : {"host", "src", "appserver", "framework"}) {
        QDirIterator files(QStringLiteral(SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            for (const QRegularExpressionMatch& match : read.globalMatch(QString::fromUtf8(file.readAll())))
                names << match.captured(1);
        }
    }
    for (std::size_t i = 0; i < kHostSettingCount; ++i)
        names << SettingVariable(HostSetting(i));
    names << "ZENTIX_PASSWORD" << "PGPASSWORD" << "PGPASSFILE" << "XDG_CONFIG_HOME" << "XDG_CONFIG_DIRS";
    names.removeDuplicates();
    // Read by the backend and the exporter in the ways the search must find.
    for (const char* found : {"ZENTIX_SQLITE_BUSY_TIMEOUT_MS", "ZENTIX_QUERY_THREADS", "ZENTIX_OPEN_COMMAND", "PGSSLROOTCERT"})
        EXPECT_TRUE(names.contains(QLatin1String(found))) << found;
    for (const QString& name : names)
        EXPECT_TRUE(help.contains(QRegularExpression("(?<![A-Z_])" + name + "(?![A-Z_])"))) << name.toStdString();
}

// Through the real program: a FIFO in every settings place neither holds --help nor --version up
// (they read no file) nor makes a run wait; the notices reach standard error first.
class HostProgram : public SettingsFiles {
protected:
    using Result = ProgramResult;

    Result Run(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZENTIX_PASSWORD", "PGPASSWORD", "PGPASSFILE", "PGSERVICE",
                                 "ZENTIX_SERVER", "ZENTIX_PROTOCOL", "ZENTIX_COMPANY", "ZENTIX_ALIAS", "ZENTIX_USER"})
            environment.remove(QLatin1String(name));
        for (const QString& name : FEnvironment.keys())
            environment.insert(name, FEnvironment.value(name));
        return RunProgram(QStringLiteral(HOST_PATH), arguments, FRoot.path(), environment, FChild, 60000);
    }

    std::function<void()> FChild; // run in the child before the host starts
};

TEST_F(HostProgram, AFifoInEverySettingsPlaceHoldsNothingUp)
{
    for (const char* place : {"usuario", "sistema1", "sistema2", "sistema3"}) {
        QDir().mkpath(QFileInfo(SettingsOf(QLatin1String(place))).path());
        ASSERT_EQ(mkfifo(QFile::encodeName(SettingsOf(QLatin1String(place))).constData(), 0644), 0);
    }
    for (const char* asked : {"--help", "--version"}) {
        SCOPED_TRACE(asked);
        const Result run = Run({asked});
        ASSERT_TRUE(run.finished) << "the host waited on the FIFO";
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    }
    for (const QStringList& line : {QStringList{"--batch", "--out", "r.xlsx"}, QStringList{}}) {
        SCOPED_TRACE(line.join(' ').toStdString());
        const Result run = Run(line);
        ASSERT_TRUE(run.finished) << "the host waited on the FIFO";
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("El archivo de configuración %1 no es un archivo común sino una tubería con nombre "
                                                      "(FIFO)").arg(SettingsOf("usuario"))))
            << run.err.toStdString();
    }
}

TEST_F(HostProgram, TheNoticesAndTheMissingPasswordAreToldBeforeTheRun)
{
    Write(SettingsOf("sistema2"), "sever=db.example\n");
    const QString notice = QStringLiteral("Aviso: el archivo de configuración %1 tiene en la línea 1 la clave \"sever\", que el programa no "
                                          "conoce; se pasa por alto. ¿Quiso decir \"server\"?\n").arg(SettingsOf("sistema2"));
    // Each run fails further on (a database that is not there, no display): the notice comes first.
    const Result batch = Run({"--batch", "--server", Path("no-existe.db"), "--out", "r.xlsx"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_TRUE(batch.err.startsWith(notice)) << batch.err.toStdString();
    const Result window = Run({"--server", Path("no-existe.db")});
    EXPECT_EQ(window.status, 1);
    EXPECT_TRUE(window.err.startsWith(notice + "No hay una pantalla disponible")) << window.err.toStdString();

    QFile::remove(SettingsOf("sistema2"));
    // A server that answers nobody: the run fails to connect, having said that it had no password.
    const QStringList postgres = {"--protocol", "POSTGRESQL", "--server", "127.0.0.1:1", "--alias", "nomina", "--user", "rrhh"};
    const Result told = Run(QStringList{"--batch", "--out", "r.xlsx"} + postgres);
    EXPECT_EQ(told.status, 1);
    EXPECT_TRUE(told.err.startsWith("Aviso: no se dio ninguna contraseña y no hay una terminal en la que pedirla;")) << told.err.toStdString();
    Write(Path("casa/.pgpass"), "*:*:*:*:x\n", 0600);
    const Result quiet = Run(QStringList{"--batch", "--out", "r.xlsx"} + postgres);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_FALSE(quiet.err.contains("no se dio ninguna contraseña")) << "libpq may find one in ~/.pgpass";
}

// A folder on the way that the runner may not enter (root's 0700 folder, for another user) hides
// the file as if it were not there, as it always did: nothing can be read, nothing is refused.
TEST_F(HostProgram, AFolderTheRunnerMayNotEnterHidesTheFile)
{
    if (!RunAsRoot())
        GTEST_SKIP() << "only root can run the host as another user";
    Write(SettingsOf("usuario"), "company=abc\n");
    Write(SettingsOf("sistema1"), "company=abc\n");
    chmod(QFile::encodeName(FRoot.path()).constData(), 0700);
    FChild = [] {
        constexpr uid_t other = 64104;
        if (setgroups(0, nullptr) != 0 || setgid(other) != 0 || setuid(other) != 0)
            _exit(99);
    };
    const Result run = Run({"--batch", "--server", "/nonexistent/zentix.db", "--out", "/nonexistent/r.xlsx"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.err.contains("configuración")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("/nonexistent/zentix.db")) << "the run went on to the database: " << run.err.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

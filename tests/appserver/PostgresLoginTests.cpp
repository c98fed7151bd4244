// Where the PostgreSQL password may go: the TLS mode chosen for each server and why, the server
// named as the user gave it, the Spanish words of a connection refused for want of TLS or of a
// password, and a server of another machine without TLS never getting it.
#include "TestDatabases.h"
#include "appserver/PostgresLogin.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/Exceptions.h"
#include <QByteArray>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using appserver::ChooseSslMode;
using appserver::TLibpqDefaults;
using appserver::TNamedServer;
using appserver::TSslModeChoice;

// Stands for a server typed by the user. The two empty fields are where a service's name and file
// would go, so messages built from it quote the text alone, as in servidor PostgreSQL "db:5432".
TNamedServer Given(const char* server)
{
    return {TNamedServer::TFrom::Given, QString::fromLatin1(server), {}, {}};
}

// Sets a variable for one test and puts back what was there.
class TVariable {
public:
    // The members are initialised before the body runs, so the old value is saved before the
    // variable changes. A null QByteArray unsets the variable, while an empty but non-null one
    // sets it to an empty value.
    TVariable(const char* name, const QByteArray& value) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TVariable()
    {
        // FHad tells a variable that was unset from one that was set to nothing. qgetenv gives an
        // empty result for both, so FOld alone could not restore the first.
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object. The callers here pass string literals.
    const char* FName;
    // FHad and FOld hold the state found at construction. Objects in one scope are destroyed in
    // reverse order, so two on the same variable unwind correctly.
    bool FHad;
    QByteArray FOld;
};

// Tries a real connection and turns its outcome into text: an empty string when the database
// opened, otherwise the message of the EDatabaseError. An exception of any other type passes
// through and fails the calling test. Tests call this several times in one process, so the
// registration has to bear being repeated.
QString ConnectionError(const TConnectionSettings& settings)
{
    RegisterZNmRpansServer();
    try {
        CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings)->OpenDatabase();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return {};
}

// The choice of the user, when set, for the one test that sets it.
struct SslModeChoice {
    explicit SslModeChoice(const char* mode) { qputenv("ZENTIX_PG_SSLMODE", mode); }
    // Leaves the variable unset instead of restoring an earlier value, unlike TVariable. Keep the
    // object in the narrowest scope that needs the mode, because the environment belongs to the
    // whole process.
    ~SslModeChoice() { qunsetenv("ZENTIX_PG_SSLMODE"); }
};

// An empty result means that no mode is asked for and libpq applies its own. For a remote server
// the result is the stricter of a floor and libpq's setting. The floor is require without a root
// certificate and verify-full with one, so "disable" rises to require, and verify-ca stands
// without a certificate but rises to verify-full with one.
TEST(PostgresLogin, TheTlsModeFollowsWhereTheServerIs)
{
    const struct {
        const char* host;
        // The user's own choice. When not empty it is returned unchanged, even where it is weaker
        // than the floor for a remote server.
        const char* chosen;
        // The mode libpq would use by itself. It matters only for a remote server with no choice
        // made, since for a local one the result is empty whatever this holds.
        const char* libpqDefault;
        bool rootCertificate;
        const char* mode;
    } cases[] = {
        // On this machine libpq decides, as it always did.
        {"", "", "prefer", false, ""},
        {"localhost", "", "prefer", false, ""},
        {"LocalHost", "", "prefer", true, ""},
        {"127.0.0.1", "", "prefer", false, ""},
        {"127.45.6.7", "", "prefer", false, ""},
        {"::1", "", "prefer", false, ""},
        {"::ffff:127.0.0.1", "", "prefer", false, ""},
        {"/var/run/postgresql", "", "prefer", false, ""},
        // Anywhere else the password goes only over TLS.
        {"128.0.0.1", "", "prefer", false, "require"},
        {"192.0.2.10", "", "prefer", false, "require"},
        {"10.0.0.127", "", "prefer", false, "require"},
        {"fd00::1", "", "prefer", false, "require"},
        {"::ffff:10.1.1.1", "", "prefer", false, "require"},
        {"db.example.org", "", "prefer", false, "require"},
        {"localhost.example.org", "", "prefer", false, "require"},
        {"db.example.org", "", "prefer", true, "verify-full"},
        // libpq's own settings may be stricter, never weaker.
        {"db.example.org", "", "verify-ca", false, "verify-ca"},
        {"db.example.org", "", "disable", false, "require"},
        {"db.example.org", "", "verify-ca", true, "verify-full"},
        // A choice made on purpose is taken as it is, anywhere.
        {"db.example.org", "disable", "prefer", true, "disable"},
        {"127.0.0.1", "require", "prefer", false, "require"},
        // A list is local only when every member is: libpq moves on to the next when one fails.
        {"/var/run/postgresql,localhost,127.0.0.2,::1", "", "prefer", false, ""},
        {"/var/run/postgresql,db.example.org", "", "prefer", false, "require"},
        {"localhost,192.0.2.10", "", "prefer", false, "require"},
        {",db.example.org", "", "prefer", false, "require"},
        {"db.example.org,/var/run/postgresql", "", "prefer", true, "verify-full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.chosen + " / " + c.libpqDefault + (c.rootCertificate ? " / root.crt" : ""));
        // The second argument, the list of host addresses, stays empty here, so the names alone
        // decide. Addresses are covered by the next test.
        EXPECT_EQ(ChooseSslMode(QString::fromLatin1(c.host), QString(), QString::fromLatin1(c.chosen),
                                QString::fromLatin1(c.libpqDefault), c.rootCertificate),
                  QLatin1String(c.mode));
    }
}

TEST(PostgresLogin, AHostAddressDecidesWhereItsMemberGoes)
{
    const struct {
        const char* hosts;
        const char* addresses;
        bool local;
    } cases[] = {
        {"db.example.org", "127.0.0.1", true},           // a tunnel on this machine under the server's name
        {"localhost", "192.0.2.10", false},             // the address is what libpq reaches
        {"", "127.0.0.1,192.0.2.10", false},
        {"a.example.org,b.example.org", "127.0.0.1,::1", true},
        {"a.example.org,localhost", "127.0.0.1,", true}, // the second member has no address: its name is local
        {"a.example.org,b.example.org", "127.0.0.1,", false},
        {"localhost,localhost,localhost", "127.0.0.1,192.0.2.10", false}, // lengths libpq refuses: every member counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hosts) + " / " + c.addresses);
        EXPECT_EQ(appserver::IsLocalTarget(QString::fromLatin1(c.hosts), QString::fromLatin1(c.addresses)), c.local);
    }
}

// The engine's English text is the only clue to the cause, so each row pins one wording to one
// Spanish explanation. If libpq's wording or the matching changes, a row falls to another
// explanation and its expected beginning no longer fits.
TEST(PostgresLogin, RefusalsAboutTlsSayWhatToChange)
{
    const struct {
        const char* engine;
        const char* start;
    } cases[] = {
        {"server does not support SSL, but SSL was required",
         "El servidor PostgreSQL \"db:5432\" no ofrece conexiones cifradas (TLS) y la conexión las exige (modo require)"},
        {"root certificate file \"/home/ana/.postgresql/root.crt\" does not exist",
         "Falta el certificado raíz con el que comprobar el servidor PostgreSQL \"db:5432\" (modo require)"},
        {"server certificate for \"otro\" does not match host name \"db\"",
         "El certificado del servidor PostgreSQL \"db:5432\" no es de ese nombre de equipo"},
        {"SSL error: certificate verify failed", "No se pudo comprobar el certificado del servidor PostgreSQL \"db:5432\""},
        {"FATAL:  password authentication failed for user \"ana\"",
         "El servidor PostgreSQL \"db:5432\" rechazó el usuario o la contraseña de \"ana\""},
        {"connection to server at \"db\", port 5432 failed: fe_sendauth: no password supplied",
         "El servidor PostgreSQL \"db:5432\" pide una contraseña para el usuario \"ana\" y no se dio ninguna"},
        {"connection to server on socket \"/var/run/postgresql/.s.PGSQL.5432\" failed: No such file or directory",
         "El servidor PostgreSQL \"db:5432\" no responde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        const QString text = appserver::ConnectionFailureText(QString::fromLatin1(c.engine), Given("db:5432"),
                                                             QStringLiteral("nomina"), QStringLiteral("ana"), QStringLiteral("require"));
        // Only the beginning is compared, so the advice after it can change freely. The expected
        // text holds accented letters and needs fromUtf8, while the engine texts are plain ASCII
        // and fromLatin1 is enough for them.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
        // Selects the rows about encryption by words in the engine text. The password and socket
        // rows contain neither word, so for them nothing is required about the setting.
        if (QByteArray(c.engine).contains("SSL") || QByteArray(c.engine).contains("certificate")) {
            EXPECT_TRUE(text.contains(QLatin1String("ZENTIX_PG_SSLMODE"))) << "the setting to change is named: " << text.toStdString();
        }
    }
}

// Where the server came from, as the messages say it: libpq takes a service file's host over
// PGHOST, and with nothing named connects to its local socket.
TEST(PostgresLogin, TheServerIsNamedAsTheUserGaveIt)
{
    const struct {
        const char* form;
        const char* server;
        // Filled by position: the host, address and TLS mode libpq ends up with, then PGHOST,
        // PGHOSTADDR and PGSSLMODE as set in the environment, then the service's name and its
        // file. Comparing the first group with the second shows the origin. A host of db.nomina
        // beside a PGHOST of db.interna came from the service, while db.interna in both places
        // came from PGHOST. Adding or reordering fields in the struct silently shifts these rows.
        TLibpqDefaults libpq;
        // The phrase is meant to go inside a sentence and carries its origin in parentheses or as
        // a service. The label is the short form, without quotes or variable name.
        const char* phrase;
        const char* label;
    } cases[] = {
        {"--server", " db.example.org:5433 ", {QStringLiteral("otro"), {}, {}, QStringLiteral("otro"), {}, {}, {}, {}},
         "servidor PostgreSQL \"db.example.org:5433\"", "db.example.org:5433"},
        {"PGHOST", "", {QStringLiteral("db.interna"), {}, {}, QStringLiteral("db.interna"), {}, {}, {}, {}},
         "servidor PostgreSQL \"db.interna\" (PGHOST)", "db.interna"},
        {"PGHOSTADDR alone", "", {{}, QStringLiteral("192.0.2.10"), {}, {}, QStringLiteral("192.0.2.10"), {}, {}, {}},
         "servidor PostgreSQL \"192.0.2.10\" (PGHOSTADDR)", "192.0.2.10"},
        {"a service that names its host", "",
         {QStringLiteral("db.nomina"), {}, {}, {}, {}, {}, QStringLiteral("nomina"), {}},
         "servidor PostgreSQL del servicio \"nomina\" de pg_service.conf", "servicio nomina"},
        {"a service file's host over PGHOST", "",
         {QStringLiteral("db.nomina"), {}, {}, QStringLiteral("db.interna"), {}, {}, QStringLiteral("nomina"), QStringLiteral("/etc/pg/servicios.conf")},
         "servidor PostgreSQL del servicio \"nomina\" de /etc/pg/servicios.conf", "servicio nomina"},
        {"a service that leaves the host to PGHOST", "",
         {QStringLiteral("db.interna"), {}, {}, QStringLiteral("db.interna"), {}, {}, QStringLiteral("nomina"), {}},
         "servidor PostgreSQL \"db.interna\" (PGHOST)", "db.interna"},
        {"a service without a host", "", {{}, {}, {}, {}, {}, {}, QStringLiteral("nomina"), {}},
         "servidor PostgreSQL del servicio \"nomina\" de pg_service.conf", "servicio nomina"},
        {"nothing named", "", {}, "servidor PostgreSQL por omisión de libpq (socket local)", "local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // The row for --server has spaces around the name and a PGHOST of "otro". The result must
        // be trimmed, and the given server must win over the environment.
        const TNamedServer named = appserver::NameServer(QString::fromLatin1(c.server), c.libpq);
        EXPECT_EQ(appserver::ServerPhrase(named), QString::fromUtf8(c.phrase));
        EXPECT_EQ(appserver::ServerLabel(named), QString::fromUtf8(c.label));
        // A refusal about TLS names it so, never as "local" when the user named it.
        const QString refusal = appserver::ConnectionFailureText(QStringLiteral("server does not support SSL, but SSL was required"),
                                                                named, QStringLiteral("nomina"), QStringLiteral("ana"),
                                                                QStringLiteral("require"));
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("El %1 no ofrece conexiones cifradas (TLS)").arg(QString::fromUtf8(c.phrase))))
            << refusal.toStdString();
    }
}

// The mode the log and the check show is the one the connection asks libpq for, or libpq's own
// when it is left to libpq, with the reason in words.
TEST(PostgresLogin, TheEffectiveTlsModeSaysWhy)
{
    // Each of these fixes one origin for the mode or the host. When the third field matches the
    // sixth, the mode came from PGSSLMODE. In `service` the third is verify-ca and the sixth is
    // empty, so the mode is credited to the service.
    const TLibpqDefaults plain{{}, {}, QStringLiteral("prefer"), {}, {}, {}, {}, {}};
    const TLibpqDefaults pgSslMode{{}, {}, QStringLiteral("verify-ca"), {}, {}, QStringLiteral("verify-ca"), {}, {}};
    const TLibpqDefaults localDisabled{{}, {}, QStringLiteral("disable"), {}, {}, QStringLiteral("disable"), {}, {}};
    const TLibpqDefaults service{QStringLiteral("db.nomina"), {}, QStringLiteral("verify-ca"), {}, {}, {}, QStringLiteral("nomina"), {}};
    const TLibpqDefaults pgHost{QStringLiteral("db.interna"), {}, QStringLiteral("prefer"), QStringLiteral("db.interna"), {}, {}, {}, {}};
    // A loopback address given through PGHOSTADDR, as for a tunnel. It makes the connection local
    // even though the row that uses it names db.example.org as the server.
    const TLibpqDefaults tunnel{{}, QStringLiteral("127.0.0.1"), QStringLiteral("prefer"), {}, QStringLiteral("127.0.0.1"), {}, {}, {}};
    using TFrom = TSslModeChoice::TFrom;
    const struct {
        const char* form;
        const char* host;
        // The mode from the settings and the one from ZENTIX_PG_SSLMODE are separate inputs, so
        // that the reason can tell them apart. In the row "chosen" the settings say disable and
        // the variable says verify-full, and disable wins.
        const char* chosen;
        const char* variable;
        TLibpqDefaults libpq;
        bool rootCertificate;
        TFrom from;
        // What is asked of libpq, against what will be in force. For local servers left to libpq
        // the first is empty and the second shows libpq's own mode, such as prefer. In the other
        // rows the two are equal.
        const char* requested;
        const char* mode;
        const char* reason;
    } cases[] = {
        {"remote, root certificate", "db.example.org", "", "", plain, true, TFrom::RemoteDefault, "verify-full", "verify-full",
         "por omisión para un servidor remoto"},
        {"remote, none", "db.example.org", "", "", plain, false, TFrom::RemoteDefault, "require", "require",
         "por omisión para un servidor remoto sin certificado raíz configurado"},
        {"remote, PGSSLMODE stricter", "db.example.org", "", "", pgSslMode, false, TFrom::Libpq, "verify-ca", "verify-ca",
         "PGSSLMODE, servidor remoto"},
        {"remote through a service", "", "", "", service, false, TFrom::Libpq, "verify-ca", "verify-ca",
         "servicio \"nomina\" de pg_service.conf, servidor remoto"},
        {"remote through PGHOST", "", "", "", pgHost, true, TFrom::RemoteDefault, "verify-full", "verify-full",
         "por omisión para un servidor remoto"},
        {"local", "localhost", "", "", plain, true, TFrom::LocalDefault, "", "prefer", "servidor local"},
        {"libpq's socket", "", "", "", TLibpqDefaults(), false, TFrom::LocalDefault, "", "prefer", "servidor local"},
        {"local, PGSSLMODE", "127.0.0.1", "", "", localDisabled, false, TFrom::LocalDefault, "", "disable", "PGSSLMODE, servidor local"},
        {"a tunnel's address", "db.example.org", "", "", tunnel, true, TFrom::LocalDefault, "", "prefer", "servidor local"},
        {"chosen", "db.example.org", "disable", "verify-full", plain, true, TFrom::Chosen, "disable", "disable", "elegido a propósito"},
        {"the variable alone", "127.0.0.1", "", "require", plain, false, TFrom::Variable, "require", "require", "ZENTIX_PG_SSLMODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const TSslModeChoice choice = appserver::DecideSslMode(QString::fromLatin1(c.host), QString::fromLatin1(c.chosen),
                                                               QString::fromLatin1(c.variable), c.libpq, c.rootCertificate);
        // Cast to int so that a mismatch prints as numbers.
        EXPECT_EQ(int(choice.From), int(c.from));
        EXPECT_EQ(choice.Requested, QLatin1String(c.requested));
        EXPECT_EQ(choice.Mode, QLatin1String(c.mode));
        EXPECT_EQ(choice.Reason, QString::fromUtf8(c.reason));
    }
}

// The settings' mode goes first, the variable stays for a host that still sets only it, and a
// service file is read as the connection reads it.
TEST(PostgresLogin, TheEffectiveTlsModeReadsTheSettingsThenTheVariableThenLibpq)
{
    // Clears what the developer's environment could add: a mode, a host, an address or a root
    // certificate. HOME moves to a temporary folder so that no certificate under the real home is
    // found. With one, the require expected below would become verify-full.
    const TVariable noMode("PGSSLMODE", QByteArray());
    const TVariable noHost("PGHOST", QByteArray());
    const TVariable noAddress("PGHOSTADDR", QByteArray());
    const TVariable noRoot("PGSSLROOTCERT", QByteArray());
    const TVariable home("HOME", testdb::TempPath(QStringLiteral("sin-certificados")).toUtf8());
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("POSTGRESQL");
    settings.Server = QStringLiteral("db.example.org:5432");
    {
        // Lives only in this block. Its destructor runs at the closing brace, before the variable
        // is unset for the rest of the test.
        const TVariable variable("ZENTIX_PG_SSLMODE", "verify-ca");
        EXPECT_EQ(appserver::EffectiveSslMode(settings).Reason, QStringLiteral("ZENTIX_PG_SSLMODE"));
        // With the variable still at verify-ca, this shows that the settings win and that the mode
        // is accepted in any letter case and passed on in lower case.
        settings.SslMode = QStringLiteral("Disable");
        const TSslModeChoice chosen = appserver::EffectiveSslMode(settings);
        EXPECT_EQ(chosen.Requested, QStringLiteral("disable"));
        EXPECT_EQ(chosen.From, TSslModeChoice::TFrom::Chosen);
        // A wrong word in the settings must throw, not fall back to the variable, which still
        // holds a valid mode. The message does not mention ZENTIX_PG_SSLMODE, as it does when the
        // wrong word comes from there.
        settings.SslMode = QStringLiteral("cifrado");
        try {
            appserver::EffectiveSslMode(settings);
            ADD_FAILURE() << "a mode outside libpq's was taken";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("El modo de TLS \"cifrado\" no es válido"))) << e.Message().toStdString();
        }
        // An empty mode counts as no choice, so the checks below reach the variable and then
        // libpq's defaults.
        settings.SslMode.clear();
    }
    const TVariable noVariable("ZENTIX_PG_SSLMODE", QByteArray());
    // Nothing is set any more, the host is remote and there is no root certificate, so the floor
    // applies.
    EXPECT_EQ(appserver::EffectiveSslMode(settings).Mode, QStringLiteral("require"));

    const QString serviceFile = testdb::TempPath(QStringLiteral("servicios-tls.conf"));
    QFile file(serviceFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[nomina]\nhost=db.nomina.example.org\nsslmode=verify-ca\n");
    // Closed before the service is looked up, so that the buffered text is on disk when the file
    // is read.
    file.close();
    const TVariable serviceFileVariable("PGSERVICEFILE", serviceFile.toUtf8());
    const TVariable serviceVariable("PGSERVICE", "nomina");
    // A server in the settings would win over the service's host, so it has to be empty for the
    // service to decide.
    settings.Server.clear();
    const TSslModeChoice choice = appserver::EffectiveSslMode(settings);
    // The service's verify-ca is stricter than the floor of require, so it is kept and the reason
    // names the service.
    EXPECT_EQ(choice.Requested, QStringLiteral("verify-ca"));
    EXPECT_EQ(choice.Reason, QStringLiteral("servicio \"nomina\" de %1, servidor remoto").arg(serviceFile));
    EXPECT_EQ(appserver::ServerPhrase(appserver::NameServer(settings.Server, appserver::ReadLibpqDefaults())),
              QStringLiteral("servidor PostgreSQL del servicio \"nomina\" de %1").arg(serviceFile));
}

// The address is local, where the mode would otherwise be left to libpq, and the port is one where
// no server is expected. A message about a server that does not answer would mean the mode was
// checked too late. The expected text names the variable, since the wrong word came from it.
TEST(PostgresLogin, AModeOutsideLibpqsIsRefusedBeforeConnecting)
{
    const SslModeChoice choice("cifrado");
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("POSTGRESQL");
    settings.Server = QStringLiteral("127.0.0.1:1");
    const QString message = ConnectionError(settings);
    EXPECT_TRUE(message.startsWith(QStringLiteral("El modo de TLS \"cifrado\" de ZENTIX_PG_SSLMODE no es válido"))) << message.toStdString();
}

// An address of this machine that is not a loopback one: to libpq, a server of another machine.
QByteArray OutwardAddress()
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return {};
    QByteArray found;
    for (ifaddrs* a = all; a && found.isEmpty(); a = a->ifa_next) {
        // An interface can have no address at all, so the pointer is tested before its family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        found = text;
    }
    // The list can go now because the address was copied into `found` as text. An empty result
    // tells the caller that there is no such address.
    freeifaddrs(all);
    return found;
}

// A listener on an outward address that plays a server without TLS: it answers libpq's TLS
// request with "N" and keeps whatever the client sends after it.
struct TFakeServerWithoutTls {
    // Address and Port must both be set before Connect. The port changes for each case, while the
    // address stays.
    QByteArray Address;
    int Port = 0;
    QByteArray First; // what the client sent before the answer
    QByteArray After; // and after it

    // Connects with `settings` (and whatever the environment says) to this listener; the message.
    QString Connect(const TConnectionSettings& settings)
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // EXPECT is used and not ASSERT, because ASSERT returns without a value and this function
        // returns a string.
        EXPECT_GE(listener, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(quint16(Port));
        inet_pton(AF_INET, Address.constData(), &bound.sin_addr);
        const int reuse = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
        // The socket listens before the client starts, so the connection is queued even if the
        // thread has not yet reached accept.
        EXPECT_EQ(listen(listener, 1), 0);
        First.clear();
        After.clear();
        std::thread server([&] {
            pollfd waiting{listener, POLLIN, 0};
            // Gives up after 20 seconds without a connection, so that join returns even when the
            // client fails before reaching this server.
            if (poll(&waiting, 1, 20000) != 1)
                return;
            const int client = accept(listener, nullptr, nullptr);
            char buffer[4096];
            pollfd reading{client, POLLIN, 0};
            // Asks for no more than what is missing from the 8 bytes, because a read may return
            // fewer. After 5 bytes it asks for 3. Nothing sent beyond the request can therefore
            // end up in First, where the check on After would miss it.
            while (First.size() < 8 && poll(&reading, 1, 20000) == 1) {
                const ssize_t n = read(client, buffer, std::size_t(8 - First.size()));
                if (n <= 0)
                    break;
                First.append(buffer, n);
            }
            const ssize_t written = write(client, "N", 1);
            (void)written;
            // Collects until the client closes, when read returns 0, or until 20 seconds pass in
            // silence. Closing right after the "N" could hide data the client was about to send in
            // clear.
            while (poll(&reading, 1, 20000) == 1) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                After.append(buffer, n);
            }
            close(client);
        });
        const QString message = ConnectionError(settings);
        // The thread writes First and After, so it must have ended before the test reads them. The
        // listener also stays open until then.
        server.join();
        close(listener);
        return message;
    }
};

// A free port of the outward address, for the fake server to listen on.
int FreePort(const QByteArray& address)
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, address.constData(), &bound.sin_addr);
    bind(probe, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
    socklen_t length = sizeof bound;
    getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length);
    close(probe);
    return ntohs(bound.sin_port);
}

// Each way of naming a server of another machine, alone or after a member on this machine that
// fails first, from the command line, libpq's environment or a service file: the client asks for
// TLS, and without it sends nothing, the password least of all.
TEST(PostgresLogin, AServerOfAnotherMachineWithoutTlsNeverGetsThePassword)
{
    const QByteArray address = OutwardAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "este equipo no tiene una dirección IPv4 que no sea de bucle local";
    const QString remote = QString::fromLatin1(address);
    // libpq takes a host that starts with a slash as the folder of a local socket. This one does
    // not exist, so that member fails and libpq goes on to the remote one.
    const QString missingSocket = QStringLiteral("/nonexistent-zentix-socket-folder");
    const QString serviceFile = testdb::TempPath(QStringLiteral("pg_service.conf"));
    // Either variable could alter the mode. A disable in ZENTIX_PG_SSLMODE would be taken as it
    // is, and the client would then not ask for TLS.
    qunsetenv("ZENTIX_PG_SSLMODE");
    qunsetenv("PGSSLMODE");

    TFakeServerWithoutTls fake;
    fake.Address = address;
    struct Case {
        const char* form;
        // Called once the port is known and before connecting. An empty result leaves the server
        // to the environment that the function has just set.
        std::function<QString(int port)> server; // --server; it may set libpq's environment instead
        // The fragment expected after "El servidor PostgreSQL". It carries the whole list as given
        // and not just the member that refused.
        std::function<QString(int port)> named;  // how the refusal names it
    };
    const auto asGiven = [&](const QString& server) { return QStringLiteral("\"%1\"").arg(server); };
    const Case cases[] = {
        {"the server alone", [&](int port) { return QStringLiteral("%1:%2").arg(remote).arg(port); },
         [&](int port) { return asGiven(QStringLiteral("%1:%2").arg(remote).arg(port)); }},
        {"a list after a socket folder", [&](int port) { return QStringLiteral("%1,%2:%3").arg(missingSocket, remote).arg(port); },
         [&](int port) { return asGiven(QStringLiteral("%1,%2:%3").arg(missingSocket, remote).arg(port)); }},
        {"a list after localhost", [&](int port) { return QStringLiteral("localhost,%1:%2").arg(remote).arg(port); },
         [&](int port) { return asGiven(QStringLiteral("localhost,%1:%2").arg(remote).arg(port)); }},
        {"PGHOST with a socket folder first",
         [&](int port) {
             qputenv("PGHOST", (missingSocket + QLatin1Char(',') + remote).toUtf8());
             // A single port serves each host of the list, so the remote member is tried on the
             // fake server's port.
             qputenv("PGPORT", QByteArray::number(port));
             return QString();
         },
         [&](int) { return QStringLiteral("\"%1,%2\" (PGHOST)").arg(missingSocket, remote); }},
        {"a service file",
         [&](int port) {
             QFile file(serviceFile);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QStringLiteral("[nomina]\nhost=%1,%2\nport=%3\n").arg(missingSocket, remote).arg(port).toUtf8());
             // Closed before the client reads it. The file is written here because its port is
             // known only when the case runs.
             file.close();
             qputenv("PGSERVICEFILE", serviceFile.toUtf8());
             qputenv("PGSERVICE", "nomina");
             return QString();
         },
         [&](int) { return QStringLiteral("del servicio \"nomina\" de %1").arg(serviceFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        fake.Port = FreePort(address);
        TConnectionSettings settings;
        settings.Protocol = QStringLiteral("POSTGRESQL");
        settings.Server = c.server(fake.Port);
        settings.Alias = QStringLiteral("nomina");
        settings.User = QStringLiteral("ana");
        settings.Password = QStringLiteral("Clave-Que-No-Debe-Viajar-7731");
        const QString message = fake.Connect(settings);
        // Cleared after each case, or a host from PGHOST or a service would leak into the next
        // one.
        for (const char* variable : {"PGHOST", "PGPORT", "PGSERVICEFILE", "PGSERVICE"})
            qunsetenv(variable);

        // The TLS request: length 8, code 1234.5679.
        EXPECT_EQ(fake.First, QByteArray::fromHex("0000000804d2162f")) << "the client did not ask for TLS first";
        // Without TLS the next thing a client would send is its startup packet, with the user and
        // the database. Requiring silence is stricter than looking for the password alone.
        EXPECT_TRUE(fake.After.isEmpty()) << "the client went on without TLS: " << fake.After.toHex().toStdString();
        EXPECT_FALSE(fake.After.contains(settings.Password.toUtf8()));
        EXPECT_TRUE(message.contains(QStringLiteral("no ofrece conexiones cifradas (TLS)"))) << message.toStdString();
        // Compared only up to "no ofrece". The mode comes later in the text and depends on whether
        // this machine has a root certificate: require without one, verify-full with one.
        EXPECT_TRUE(message.startsWith(QStringLiteral("El servidor PostgreSQL %1 no ofrece").arg(c.named(fake.Port)))) << message.toStdString();
        EXPECT_FALSE(message.contains(settings.Password));
    }
}

TEST(PostgreSQLTls, TheTestServerRefusedUnderRequireIsExplainedInSpanish)
{
    auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
    // Must come before the mode is set. It proves that the server answers and the credentials
    // work, so the failure that follows can only come from the mode.
    EXPECT_EQ(ConnectionError(*settings), QString()) << "the loopback server is reached without TLS by default";
    const SslModeChoice choice("require"); // the throwaway server has no TLS
    const QString message = ConnectionError(*settings);
    EXPECT_TRUE(message.startsWith(QStringLiteral("El servidor PostgreSQL \"%1\" no ofrece conexiones cifradas (TLS) y la conexión "
                                                  "las exige (modo require)").arg(settings->Server)))
        << message.toStdString();
    // The advice has to name the command line option as well as describing the problem.
    EXPECT_TRUE(message.contains(QLatin1String("--sslmode")));
    EXPECT_FALSE(message.contains(settings->Password));
}

} // namespace

namespace {

// The test server asks for a scram password over TCP: none given and none in libpq's password
// file is no refusal, and the message says where one goes; a password found anywhere and wrong is.
TEST(PostgreSQLLogin, AServerAskingForAPasswordNobodyGaveSaysWhereOneGoes)
{
    auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
    // Kept aside because the loop overwrites settings->Password with each row's value. The last
    // row and the check for leaks still need the real one.
    const QString password = settings->Password;
    // libpq looks in PGPASSWORD and then in its password file when no password is given. The first
    // is unset and the second points to a temporary file, so the developer's own passwords cannot
    // answer for a row.
    const TVariable noPassword("PGPASSWORD", QByteArray());
    const QString passFile = testdb::TempPath(QStringLiteral("pgpass"));
    const TVariable passFileVariable("PGPASSFILE", passFile.toUtf8());
    auto writePassFile = [&](const QString& stored) {
        // Removed first so that the previous row's password does not remain. For an empty `stored`
        // the function stops there, and the row runs with no file at all.
        QFile::remove(passFile);
        if (stored.isEmpty())
            return;
        QFile file(passFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // libpq ignores one others may read
        // The format is host:port:database:user:password. The server setting already reads
        // host:port, so it fills the first two fields at once.
        file.write(QStringLiteral("%1:%2:%3:%4\n").arg(settings->Server, settings->Alias, settings->User, stored).toUtf8());
    };
    const struct {
        const char* form;
        QString given;
        QString stored;
        // The beginning of the expected message. An empty one marks the row that must connect,
        // which proves that the password file is really read.
        QString start; // empty: connected
    } cases[] = {
        {"none anywhere", QString(), QString(),
         QStringLiteral("El servidor PostgreSQL \"%1\" pide una contraseña para el usuario \"%2\" y no se dio ninguna. Póngala en "
                        "la variable ZENTIX_PASSWORD o PGPASSWORD o en el archivo ~/.pgpass")
             .arg(settings->Server, settings->User)},
        {"a wrong one given", QStringLiteral("Clave-Errónea-2291"), QString(),
         QStringLiteral("El servidor PostgreSQL \"%1\" rechazó el usuario o la contraseña de \"%2\"").arg(settings->Server, settings->User)},
        {"a wrong one in the password file", QString(), QStringLiteral("Clave-Errónea-2292"),
         QStringLiteral("El servidor PostgreSQL \"%1\" rechazó el usuario o la contraseña de \"%2\"").arg(settings->Server, settings->User)},
        {"the right one in the password file", QString(), password, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        writePassFile(c.stored);
        // An empty value makes libpq look for a password elsewhere, so the rows with a stored
        // password depend on it.
        settings->Password = c.given;
        const QString message = ConnectionError(*settings);
        if (c.start.isEmpty()) {
            EXPECT_EQ(message, QString());
            continue;
        }
        EXPECT_TRUE(message.startsWith(c.start)) << message.toStdString();
        // True only for the first row. Nobody gave a password, so the message must not say that
        // one was rejected, and it must also mention the terminal and the login dialog as places
        // to type it.
        if (c.given.isEmpty() && c.stored.isEmpty()) {
            EXPECT_FALSE(message.contains(QStringLiteral("rechazó"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("terminal")) && message.contains(QStringLiteral("diálogo de inicio de sesión")))
                << message.toStdString();
        }
        EXPECT_FALSE(message.contains(password));
    }
    // The last row stored the test server's real password, so the file is not left behind.
    QFile::remove(passFile);
}

} // namespace

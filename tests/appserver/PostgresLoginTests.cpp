// Where the PostgreSQL password may go: the TLS mode chosen for each server, the Spanish words of a
// connection refused for want of TLS, and a server of another machine without TLS never getting it.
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
    ~SslModeChoice() { qunsetenv("ZENTIX_PG_SSLMODE"); }
};

TEST(PostgresLogin, TheTlsModeFollowsWhereTheServerIs)
{
    const struct {
        const char* host;
        const char* chosen;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        const QString text = appserver::ConnectionFailureText(QString::fromLatin1(c.engine), QStringLiteral("db:5432"),
                                                             QStringLiteral("nomina"), QStringLiteral("ana"), QStringLiteral("require"));
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
        if (QByteArray(c.engine).contains("SSL") || QByteArray(c.engine).contains("certificate")) {
            EXPECT_TRUE(text.contains(QLatin1String("ZENTIX_PG_SSLMODE"))) << "the setting to change is named: " << text.toStdString();
        }
    }
}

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
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        found = text;
    }
    freeifaddrs(all);
    return found;
}

// A listener on an outward address that plays a server without TLS: it answers libpq's TLS
// request with "N" and keeps whatever the client sends after it.
struct TFakeServerWithoutTls {
    QByteArray Address;
    int Port = 0;
    QByteArray First; // what the client sent before the answer
    QByteArray After; // and after it

    // Connects with `settings` (and whatever the environment says) to this listener; the message.
    QString Connect(const TConnectionSettings& settings)
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(listener, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(quint16(Port));
        inet_pton(AF_INET, Address.constData(), &bound.sin_addr);
        const int reuse = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        First.clear();
        After.clear();
        std::thread server([&] {
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 20000) != 1)
                return;
            const int client = accept(listener, nullptr, nullptr);
            char buffer[4096];
            pollfd reading{client, POLLIN, 0};
            while (First.size() < 8 && poll(&reading, 1, 20000) == 1) {
                const ssize_t n = read(client, buffer, std::size_t(8 - First.size()));
                if (n <= 0)
                    break;
                First.append(buffer, n);
            }
            const ssize_t written = write(client, "N", 1);
            (void)written;
            while (poll(&reading, 1, 20000) == 1) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                After.append(buffer, n);
            }
            close(client);
        });
        const QString message = ConnectionError(settings);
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
    const QString missingSocket = QStringLiteral("/nonexistent-zentix-socket-folder");
    const QString serviceFile = testdb::TempPath(QStringLiteral("pg_service.conf"));
    qunsetenv("ZENTIX_PG_SSLMODE");
    qunsetenv("PGSSLMODE");

    TFakeServerWithoutTls fake;
    fake.Address = address;
    struct Case {
        const char* form;
        std::function<QString(int port)> server; // --server; it may set libpq's environment instead
    };
    const Case cases[] = {
        {"the server alone", [&](int port) { return QStringLiteral("%1:%2").arg(remote).arg(port); }},
        {"a list after a socket folder", [&](int port) { return QStringLiteral("%1,%2:%3").arg(missingSocket, remote).arg(port); }},
        {"a list after localhost", [&](int port) { return QStringLiteral("localhost,%1:%2").arg(remote).arg(port); }},
        {"PGHOST with a socket folder first",
         [&](int port) {
             qputenv("PGHOST", (missingSocket + QLatin1Char(',') + remote).toUtf8());
             qputenv("PGPORT", QByteArray::number(port));
             return QString();
         }},
        {"a service file",
         [&](int port) {
             QFile file(serviceFile);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QStringLiteral("[nomina]\nhost=%1,%2\nport=%3\n").arg(missingSocket, remote).arg(port).toUtf8());
             file.close();
             qputenv("PGSERVICEFILE", serviceFile.toUtf8());
             qputenv("PGSERVICE", "nomina");
             return QString();
         }},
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
        for (const char* variable : {"PGHOST", "PGPORT", "PGSERVICEFILE", "PGSERVICE"})
            qunsetenv(variable);

        // The TLS request: length 8, code 1234.5679.
        EXPECT_EQ(fake.First, QByteArray::fromHex("0000000804d2162f")) << "the client did not ask for TLS first";
        EXPECT_TRUE(fake.After.isEmpty()) << "the client went on without TLS: " << fake.After.toHex().toStdString();
        EXPECT_FALSE(fake.After.contains(settings.Password.toUtf8()));
        EXPECT_TRUE(message.contains(QStringLiteral("no ofrece conexiones cifradas (TLS)"))) << message.toStdString();
        if (!settings.Server.isEmpty()) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("El servidor PostgreSQL \"%1\"").arg(settings.Server))) << message.toStdString();
        }
        EXPECT_FALSE(message.contains(settings.Password));
    }
}

TEST(PostgreSQLTls, TheTestServerRefusedUnderRequireIsExplainedInSpanish)
{
    auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
    EXPECT_EQ(ConnectionError(*settings), QString()) << "the loopback server is reached without TLS by default";
    const SslModeChoice choice("require"); // the throwaway server has no TLS
    const QString message = ConnectionError(*settings);
    EXPECT_TRUE(message.startsWith(QStringLiteral("El servidor PostgreSQL \"%1\" no ofrece conexiones cifradas (TLS) y la conexión "
                                                  "las exige (modo require)").arg(settings->Server)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("--sslmode")));
    EXPECT_FALSE(message.contains(settings->Password));
}

} // namespace

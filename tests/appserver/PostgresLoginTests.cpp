// Where the PostgreSQL password may go: the TLS mode chosen for each server, the Spanish words of a
// connection refused for want of TLS, and a server of another machine without TLS never getting it.
#include "TestDatabases.h"
#include "appserver/PostgresLogin.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/Exceptions.h"
#include <QByteArray>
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

// Opens a connection with the given settings and returns the text of the EDatabaseError it raises,
// or an empty string when it opens. Any other exception type goes through and fails the calling
// test.
QString ConnectionError(const TConnectionSettings& settings)
{
    // The class is asked for by name on the next lines, so it has to be registered first.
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
    // The variable belongs to the whole process, so the object must live as long as the connection
    // attempts it is meant for. Its destructor removes the variable instead of putting an earlier
    // value back.
    explicit SslModeChoice(const char* mode) { qputenv("ZENTIX_PG_SSLMODE", mode); }
    ~SslModeChoice() { qunsetenv("ZENTIX_PG_SSLMODE"); }
};

// Calls the choice directly, with no connection, so each rule is checked without a server or a
// certificate file.
TEST(PostgresLogin, TheTlsModeFollowsWhereTheServerIs)
{
    const struct {
        const char* host;
        const char* chosen;
        const char* libpqDefault;
        bool rootCertificate;
        // The mode expected. Empty means that none is imposed and libpq keeps its own.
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
    };
    for (const auto& c : cases) {
        // The expectation is one line for all rows, so the trace tells which one failed. The first
        // piece is a std::string because two const char pointers cannot be added.
        SCOPED_TRACE(std::string(c.host) + " / " + c.chosen + " / " + c.libpqDefault + (c.rootCertificate ? " / root.crt" : ""));
        EXPECT_EQ(ChooseSslMode(QString::fromLatin1(c.host), QString::fromLatin1(c.chosen), QString::fromLatin1(c.libpqDefault),
                                c.rootCertificate),
                  QLatin1String(c.mode));
    }
}

// Feeds engine messages straight to the translation, so each kind of refusal is covered without a
// server that produces it.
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
        // Only the start is compared, since advice may follow it. The expected text is read as
        // UTF-8 for its accents, while the engine messages are plain ASCII.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
        // True for the first four rows. The wrong password row mentions neither word, so it is not
        // required to name the setting.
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
    // The message expected below speaks of the mode, not of a failed connection to port 1, which
    // shows that the check comes first.
    settings.Server = QStringLiteral("127.0.0.1:1");
    const QString message = ConnectionError(settings);
    EXPECT_TRUE(message.startsWith(QStringLiteral("El modo de TLS \"cifrado\" de ZENTIX_PG_SSLMODE no es válido"))) << message.toStdString();
}

// An address of this machine that is not a loopback one: to libpq, a server of another machine.
QByteArray OutwardAddress()
{
    // The list is allocated by getifaddrs and must go back through freeifaddrs, so the loop ends
    // by its condition and does not return from inside.
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return {};
    QByteArray found;
    for (ifaddrs* a = all; a && found.isEmpty(); a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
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

// A listener that plays a server without TLS: it answers libpq's TLS request with "N" and keeps
// whatever the client sends after it.
TEST(PostgresLogin, AServerOfAnotherMachineWithoutTlsNeverGetsThePassword)
{
    const QByteArray address = OutwardAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "este equipo no tiene una dirección IPv4 que no sea de bucle local";
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system picks a free one when binding.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, address.constData(), &bound.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    socklen_t length = sizeof bound;
    // Writes the port that was picked back into bound, from where the server setting below takes
    // it.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    // Listening starts before the thread and the client do, so a connection that arrives before
    // accept waits in the queue instead of being refused.
    ASSERT_EQ(listen(listener, 1), 0);

    // Both buffers are filled by the server thread and read by the test only after join, so they
    // need no lock.
    QByteArray first;  // what the client sent before the answer
    QByteArray after;  // and after it
    std::thread server([&] {
        // Each wait is limited to 20 seconds, so a client that never connects cannot leave join
        // waiting forever.
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 20000) != 1)
            return;
        const int client = accept(listener, nullptr, nullptr);
        char buffer[4096];
        pollfd reading{client, POLLIN, 0};
        while (first.size() < 8 && poll(&reading, 1, 20000) == 1) {
            // Asks only for the bytes still lacking of the 8. Anything the client sends beyond
            // them stays in the socket and is counted in after.
            const ssize_t n = read(client, buffer, std::size_t(8 - first.size()));
            if (n <= 0)
                break;
            first.append(buffer, n);
        }
        const ssize_t written = write(client, "N", 1);
        (void)written;
        // Collects until the client closes, when read returns 0, or stays silent for 20 seconds.
        while (poll(&reading, 1, 20000) == 1) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            after.append(buffer, n);
        }
        close(client);
    });

    // With either variable set, the mode could come from the environment rather than from the rule
    // for servers of another machine.
    qunsetenv("ZENTIX_PG_SSLMODE");
    qunsetenv("PGSSLMODE");
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("POSTGRESQL");
    settings.Server = QStringLiteral("%1:%2").arg(QString::fromLatin1(address)).arg(ntohs(bound.sin_port));
    settings.Alias = QStringLiteral("nomina");
    settings.User = QStringLiteral("ana");
    settings.Password = QStringLiteral("Clave-Que-No-Debe-Viajar-7731");
    const QString message = ConnectionError(settings);
    // The thread uses listener and both buffers, so it must end before the socket is closed and
    // the buffers are checked.
    server.join();
    close(listener);

    // The TLS request: length 8, code 1234.5679.
    EXPECT_EQ(first, QByteArray::fromHex("0000000804d2162f")) << "the client did not ask for TLS first";
    // Stricter than looking for the password: even the startup message, which carries the user
    // name, must not be sent in clear.
    EXPECT_TRUE(after.isEmpty()) << "the client went on without TLS: " << after.toHex().toStdString();
    EXPECT_FALSE(after.contains(settings.Password.toUtf8()));
    EXPECT_TRUE(message.startsWith(QStringLiteral("El servidor PostgreSQL \"%1\" no ofrece conexiones cifradas (TLS)").arg(settings.Server)))
        << message.toStdString();
    EXPECT_FALSE(message.contains(settings.Password));
}

TEST(PostgreSQLTls, TheTestServerRefusedUnderRequireIsExplainedInSpanish)
{
    auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
    // Run before the mode is set, this proves that the server and the login work, so the refusal
    // below can only come from the mode.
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

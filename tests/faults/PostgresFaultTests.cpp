// PostgreSQL going away under the report: a closed port, a wrong password, a server stopped
// between the query and Accept, a session cut in the middle of a long query. The tests run their
// own throwaway server, since they stop it and cut its sessions.
#include "DNmRpans.h"
#include "FaultSupport.h"
#include "ScreenChecks.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixProcesos/UFormaProcesos.h>
#include <vcl/Application.h>
#include <vcl/Exceptions.h>
#include <QApplication>
#include <QTest>
#include <libpq-fe.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

faults::TPgServer& Server()
{
    static faults::TPgServer server;
    return server;
}

QString& SkipReason()
{
    static QString reason;
    return reason;
}

class PostgreSQLFaults : public ReportFixture {
public:
    static void SetUpTestSuite() { SkipReason() = Server().Start(); }
    static void TearDownTestSuite() { Server().Remove(); }

protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        if (!SkipReason().isEmpty())
            GTEST_SKIP() << SkipReason().toStdString();
    }
    void TearDown() override
    {
        ReportFixture::TearDown();
        // Whatever a test did to the server, the next one finds it running.
        if (SkipReason().isEmpty())
            Server().Resume();
    }
};

TEST_F(PostgreSQLFaults, NoServerOrAWrongPasswordGivesOneMessageWithoutThePassword)
{
    const QString wrong = QStringLiteral("Clave-Errónea-4712");
    TConnectionSettings closed = Server().Settings();
    closed.Server = QStringLiteral("127.0.0.1:%1").arg(faults::ClosedPort());
    TConnectionSettings badPassword = Server().Settings();
    badPassword.Password = wrong;
    struct Case { const char* name; TConnectionSettings settings; const char* message; };
    const Case cases[] = {
        {"closed port", closed, "no responde; compruebe que esté en marcha"},
        {"wrong password", badPassword, "rechazó el usuario o la contraseña"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.settings, 0);
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_EQ(Errors.size(), 1) << Errors.join('|').toStdString();
        EXPECT_TRUE(Errors[0].contains(QString::fromUtf8(c.message))) << Errors[0].toStdString();
        EXPECT_TRUE(Errors[0].contains(c.settings.Server)) << Errors[0].toStdString();
        EXPECT_FALSE(Module()->QryNmRpans->Active());
        faults::ExpectNowhere(*this, wrong);
        faults::ExpectNowhere(*this, Server().Password());
        TearDown();
        SetUp();
        Load(Server().Settings(), 0);
        faults::ExpectUsable(*this);
        TearDown();
        SetUp();
    }
}

// The password never enters a text: whatever it is, even a letter of the message, the user's name
// or a piece of the address, a refused login says exactly what it says for any other password.
TEST_F(PostgreSQLFaults, ARefusedLoginSaysTheSameWhateverThePassword)
{
    auto refusal = [this](const QString& password) {
        TConnectionSettings settings = Server().Settings();
        settings.Password = password;
        Errors.clear();
        Load(settings, 0);
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        const QStringList errors = Errors;
        TearDown();
        SetUp();
        return errors;
    };
    const QStringList reference = refusal(QStringLiteral("referencia-9931"));
    ASSERT_EQ(reference.size(), 1);
    EXPECT_TRUE(reference[0].contains(Server().Settings().Server)) << reference[0].toStdString();
    EXPECT_TRUE(reference[0].contains(Server().Settings().User)) << reference[0].toStdString();
    EXPECT_FALSE(reference[0].contains(QLatin1Char('*'))) << reference[0].toStdString();
    for (const QString& password : {QStringLiteral("a"), Server().Settings().User, QStringLiteral("127"),
                                    QStringLiteral("it's a \"pass\" word")}) {
        SCOPED_TRACE(password.toStdString());
        EXPECT_EQ(refusal(password), reference);
    }
    EXPECT_FALSE(reference[0].contains(QStringLiteral("it's a \"pass\" word")));
}

TEST_F(PostgreSQLFaults, AServerStoppedBeforeAcceptFailsTheExportAndTheScreenRecovers)
{
    Load(Server().Settings(), 0);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    ASSERT_TRUE(Server().Halt());
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_EQ(Errors.size(), 1) << Errors.join('|').toStdString();
    EXPECT_TRUE(Errors[0].contains("PostgreSQL")) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].contains(Server().Settings().Server)) << Errors[0].toStdString();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
    EXPECT_TRUE(faults::Entries(ExportDir).isEmpty());
    EXPECT_FALSE(Module()->QryNmRpans->Active());
    EXPECT_FALSE(Module()->QryAgrNmRpans->Active());
    EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "FrmInfoP50" && w->isVisible()) << "the progress window is closed";
    faults::ExpectNowhere(*this, Server().Password());

    // While it is down every query says so; once it is back the same screen works.
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_TRUE(Errors[1].contains("no responde")) << Errors[1].toStdString();
    ASSERT_TRUE(Server().Resume());
    faults::ExpectUsable(*this);
}

// A second session that ends the report's session as soon as it is seen running the statement.
class SessionKiller {
public:
    explicit SessionKiller(const TConnectionSettings& s)
        : FThread([this, s] {
              const std::string host = s.Server.section(':', 0, 0).toStdString();
              const std::string port = s.Server.section(':', 1).toStdString();
              const std::string db = s.Alias.toStdString(), user = s.User.toStdString(), password = s.Password.toStdString();
              const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
              const char* values[] = {host.c_str(), port.c_str(), db.c_str(), user.c_str(), password.c_str(), nullptr};
              PGconn* c = PQconnectdbParams(keys, values, 0);
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (PQstatus(c) == CONNECTION_OK && !Killed && std::chrono::steady_clock::now() < deadline) {
                  PGresult* r = PQexec(c, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                          "WHERE application_name = 'ZNmRpans' AND query LIKE '%pg_sleep%' AND state = 'active'");
                  Killed = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
                  PQclear(r);
                  if (!Killed)
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              PQfinish(c);
          })
    {
    }
    ~SessionKiller()
    {
        if (FThread.joinable())
            FThread.join();
    }
    // Whether it cut the session; read once its thread has ended, since the cut session may
    // report back before the thread has seen its own answer.
    bool Wait()
    {
        FThread.join();
        return Killed;
    }
    std::atomic<bool> Killed{false};

private:
    std::thread FThread;
};

TEST_F(PostgreSQLFaults, ASessionCutDuringALongQueryGivesAMessageAndTheNextQueryReconnects)
{
    Load(Server().Settings(), 0);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();

    // A slow statement through the generic provider, on the screen's own connection.
    NClientDataSet slow(nullptr, QStringLiteral("QryLenta"));
    slow.ProviderName = QStringLiteral("DtsPTemporal");
    slow.RemoteServer = Form()->DCOMCnction;
    slow.CommandText = QStringLiteral("SELECT pg_sleep(30) AS ESPERA");
    QString message;
    const auto started = std::chrono::steady_clock::now();
    {
        SessionKiller killer(Server().Settings());
        try {
            slow.Open();
            ADD_FAILURE() << "the cut session returned rows";
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_TRUE(killer.Wait());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25)) << "the query did not wait out its sleep";
    EXPECT_TRUE(message.contains("Se perdió la conexión con el servidor PostgreSQL")) << message.toStdString();
    EXPECT_FALSE(message.contains(Server().Password()));
    EXPECT_FALSE(slow.Active());
    faults::ExpectUsable(*this);
}

} // namespace

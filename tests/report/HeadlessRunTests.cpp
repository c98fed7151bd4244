// The report's run without a screen, as the batch makes it: a process with nothing but a
// QCoreApplication (a widget there would abort it), the service the library offers, a data module
// and a connection of the run's own, and the file written.
#include "ReportService.h"
#include "ReportServiceProvider.h"
#include "TestDatabases.h"
#include "XlsxReader.h"
#include <appserver/ReadSessionHooks.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRecorder final : ReportRun::TSink {
    std::vector<ReportRun::TPhase> Phases;
    std::vector<ReportRun::TTotals> Counts;
    QStringList Notices;
    void PhaseStarted(ReportRun::TPhase phase, std::size_t) override { Phases.push_back(phase); }
    void Counted(ReportRun::TPhase, const ReportRun::TTotals& totals) override { Counts.push_back(totals); }
    void Notice(const QString& text) override { Notices << text; }
};

ReportRun::TRequest January(ReportService::TService& service, const QString& out)
{
    ReportRun::TRequest request = service.DefaultRequest(1);
    request.Connection.Protocol = QStringLiteral("SQLITE");
    request.Connection.Server = testdb::SqliteFixturePath();
    request.From = EncodeDate(2024, 1, 1);
    request.To = EncodeDate(2024, 1, 31);
    request.OutputFile = out;
    return request;
}

TEST(HeadlessRun, WritesTheFileWithNothingButTheCoreOfAnApplication)
{
    ASSERT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ReportService::TService& service = ServicioDelReporte();
    TRecorder sink;
    const ReportRun::TOutcome outcome = service.RunWithoutScreen(January(service, dir.filePath(QStringLiteral("enero.xlsx"))), sink);
    ASSERT_EQ(outcome.End, ReportRun::TEnd::Written) << outcome.Message.toStdString();
    EXPECT_EQ(outcome.Rows, 9u);
    EXPECT_TRUE(QFileInfo(outcome.File).isFile());
    // The grouped rows go to the file as they are read, the detail counted alongside: no copy
    // into the local table.
    EXPECT_EQ(sink.Phases, (std::vector<ReportRun::TPhase>{ReportRun::TPhase::Grouped, ReportRun::TPhase::File}));
    // The detail's totals and the file's, the same amounts.
    ASSERT_EQ(sink.Counts.size(), 2u);
    EXPECT_EQ(sink.Counts[0].Value, 5034001.5);
    EXPECT_EQ(sink.Counts[1].Value, 5034001.5);
    // The run's own objects are gone with it; none was left with the application.
    EXPECT_TRUE(Application->Components().empty());
}

TEST(HeadlessRun, TheRequestsTypesAreAlwaysApplied)
{
    QTemporaryDir dir;
    ReportService::TService& service = ServicioDelReporte();
    ReportRun::TRequest request = January(service, dir.filePath(QStringLiteral("x.csv")));
    request.Types = {};
    request.Types.Add('X');
    TRecorder sink;
    const ReportRun::TOutcome outcome = service.RunWithoutScreen(request, sink);
    ASSERT_EQ(outcome.End, ReportRun::TEnd::Written) << outcome.Message.toStdString();
    EXPECT_EQ(outcome.Rows, 1u) << "only the payment of type X";
}

// The file's author is the request's: the login, else the account the front end runs as; never the
// environment's USER.
TEST(HeadlessRun, TheFilesAuthorComesFromTheRequest)
{
    const QByteArray user = qgetenv("USER");
    qputenv("USER", "intruso");
    const struct {
        const char* login;
        const char* account;
        const char* author;
    } cases[] = {
        {"", "ana", "ana"},
        {"rrhh", "ana", "rrhh"},
        {"", "", ""},
    };
    QTemporaryDir dir;
    ReportService::TService& service = ServicioDelReporte();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.login) + " | " + c.account);
        ReportRun::TRequest request = January(service, dir.filePath(QStringLiteral("autor-%1.xlsx").arg(++n)));
        request.Connection.User = QString::fromUtf8(c.login);
        request.Account = QString::fromUtf8(c.account);
        TRecorder sink;
        const ReportRun::TOutcome outcome = service.RunWithoutScreen(request, sink);
        ASSERT_EQ(outcome.End, ReportRun::TEnd::Written) << outcome.Message.toStdString();
        EXPECT_EQ(testxlsx::Read(outcome.File)["properties"].toObject()["creator"].toString(), QString::fromUtf8(c.author));
    }
    qputenv("USER", user);
}

// The streamed export cuts each block's texts to the fields' sizes: a concept name stored longer
// than its column's 40 characters is told once, over all the blocks, before the file is complete.
TEST(HeadlessRun, AConceptNameBeyondItsColumnsSizeIsToldOnceOverTheBlocks)
{
    const QString path = testdb::TempPath(QStringLiteral("concepto-largo.db"));
    QFile::remove(path);
    testdb::CreateSqliteFile(path, (testdb::FixtureSql() + "\nUPDATE NM_CONCE SET NOM_CONC = 'Sueldo básico ' || hex(zeroblob(500000)) "
                                                           "WHERE COD_EMPR = 1 AND COD_CONC = 1;")
                                       .constData());
    QTemporaryDir dir;
    ReportService::TService& service = ServicioDelReporte();
    ReportRun::TRequest request = January(service, dir.filePath(QStringLiteral("enero.csv")));
    request.Connection.Server = path;
    // A block for each employee: concept 1's rows come in three of them.
    std::size_t blocks = 0;
    appserver::TReadSessionHooks hooks;
    hooks.Parts = 2;
    hooks.PartEmployees = 1;
    hooks.Observe = [&](const appserver::TReadSessionEvent& event) { blocks += event.Step == appserver::TReadSessionEvent::Received; };
    appserver::SetReadSessionHooks(std::move(hooks));
    TRecorder sink;
    const ReportRun::TOutcome outcome = service.RunWithoutScreen(request, sink);
    appserver::SetReadSessionHooks({});
    ASSERT_EQ(outcome.End, ReportRun::TEnd::Written) << outcome.Message.toStdString();
    EXPECT_GE(blocks, 3u);
    EXPECT_EQ(sink.Notices, QStringList{QStringLiteral(
                                "Aviso: el texto guardado en NOM_CONC (Nombre del Concepto) pasa de los 40 caracteres que admite el "
                                "campo en 4 filas (la primera, la del empleado 1001); se copió cortado a 40 caracteres. Corrija el "
                                "dato en la base de datos.")});
    QFile file(outcome.File);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.count("Sueldo básico " + QByteArray(26, '0') + ','), 4) << "each row's name cut to 40 characters";
    EXPECT_FALSE(written.contains(QByteArray(27, '0')));
}

// The interface as a host built against its next version would ask for it.
struct TOtherVersion {
    static constexpr const char* kServiceName = ReportService::TService::kServiceName;
    static constexpr int kServiceVersion = ReportService::TService::kServiceVersion + 1;
};

TEST(HeadlessRun, AServiceOfAnotherVersionIsRefusedWithAMessage)
{
    QString refusal;
    EXPECT_EQ(Application->Service<TOtherVersion>(&refusal), nullptr);
    const int version = ReportService::TService::kServiceVersion;
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("El módulo cargado ofrece la versión %1 de la interfaz «ZNmRpans.ReportService» "
                                                  "y este programa necesita la versión %2").arg(version).arg(version + 1)))
        << refusal.toStdString();
    EXPECT_EQ(Application->Service<ReportService::TService>(&refusal), &ServicioDelReporte());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    RegisterZNmRpansServer();
    // As the library does when it loads.
    Application->RegisterService(&ServicioDelReporte());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

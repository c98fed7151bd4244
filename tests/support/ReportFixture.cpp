/*
 * Brings the report's window up inside a test and drives it as a user would, with message boxes
 * and exceptions collected in lists. SetUp installs the hooks, Load passes the connection through
 * globals and creates the form, RunQuery presses the query button and DetailValues reads the rows
 * it left. TearDown releases the process and clears the hooks and the clock, since these outlive a
 * single test.
 */
#include "ReportFixture.h"
#include "DNmRpans.h"
#include "ReportCore.h"
#include "ReportService.h"
#include "TestDatabases.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixProcesos/Ugnproce.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>

TDateTime Day(int year, int month, int day)
{
    return EncodeDate(year, month, day);
}

void ReportFixture::SetUp()
{
    static QTemporaryDir exports;
    // Parameterized tests have a '/' in their name; as '_' it stays one folder, so "Export/0"
    // gives "Export_0".
    ExportDir = exports.path() + QStringLiteral("/") + QString::fromLatin1(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()).replace(QLatin1Char('/'), QLatin1Char('_'));
    QDir().mkpath(ExportDir);
    qputenv("ZENTIX_EXPORT_DIR", ExportDir.toLocal8Bit());
    Application->OnException = [this](QObject*, const Exception& e) { Errors << e.Message(); };
    Application->SetMessageHook([this](const QString& text, const QString& caption, int flags) {
        Messages << text;
        Captions << caption;
        if (OnMessage)
            OnMessage(text);
        // The low four bits of the flags hold the button set; a box other than Yes/No is answered
        // with OK.
        return (flags & 0xF) == MB_YESNO ? YesNoAnswer : IDOK;
    });
}

void ReportFixture::TearDown()
{
    // Freed while the hooks are still in place, so a message or error raised on the way is
    // captured.
    LiberarProceso();
    TomarEleccionesDelAnfitrion(ReportService::THostChoices()); // the next test's window takes none
    SetClock(nullptr);
    Application->OnException = nullptr;
    Application->SetMessageHook(nullptr);
}

void ReportFixture::Load(const TConnectionSettings& settings, TDateTime today)
{
    // 0 keeps the real clock; another day is fixed at its noon.
    if (today != 0)
        SetClock([today] { return today + 0.5; });
    gStProtocolo = settings.Protocol;
    gStParSrv = settings.Server;
    gStAliasCnx = settings.Alias;
    gStParUsu = settings.User;
    gStParPas = settings.Password;
    Application->Tag = 1;
    CrearProceso();
    FrmNmRpans->show();
    QApplication::setActiveWindow(FrmNmRpans);
    QApplication::processEvents();
}

void ReportFixture::LoadSqlite(TDateTime today)
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = testdb::SqliteFixturePath();
    Load(settings, today);
}

TFrmNmRpans* ReportFixture::Form()
{
    return FrmNmRpans;
}

TDtmNmRpans* ReportFixture::Module()
{
    return DtmNmRpans;
}

void ReportFixture::RunQuery(const QString& from, const QString& to, std::vector<TCondicionQbe> conditions)
{
    Form()->EdtFecInic->SetText(from);
    Form()->EdtFecFina->SetText(to);
    // Captured by value: the handler stays assigned after this call returns.
    Form()->ZXDBQbe1->OnPedirCondiciones = [conditions](std::vector<TCondicionQbe>& out) {
        out = conditions;
        return true;
    };
    Form()->ZXDBQbe1->click();
}

std::vector<double> ReportFixture::DetailValues()
{
    std::vector<double> values;
    NClientDataSet* q = Module()->QryNmRpans;
    if (!q->Active())
        return values;
    TField* value = q->FieldByName(QStringLiteral("VAL_ACUM"));
    // Walks the dataset's own cursor, which is left at the end.
    for (q->First(); !q->Eof(); q->Next())
        values.push_back(value->AsFloat());
    std::sort(values.begin(), values.end());
    return values;
}

ReportRun::TRequest RunRequest(TDateTime from, TDateTime to, const QString& outputFile)
{
    // The defaults depend on the tag that Load sets, so Load comes first.
    ReportRun::TRequest request = TReportCore::DefaultRequest(Application->Tag);
    request.From = from;
    request.To = to;
    request.OutputFile = outputFile;
    return request;
}

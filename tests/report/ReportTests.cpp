// The parameter screen as a user drives it: dates, keys, focus, payroll types, the query button.
#include "DNmRpans.h"
#include "ReportService.h"
#include "ReportServiceProvider.h"
#include "ReportFixture.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include "TestDatabases.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZxFecha.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/SysUtils.h>
#include <appserver/ZNmRpansServer.h>
#include <QApplication>
#include <QDir>
#include <QTest>

namespace {

// Compared whole against Errors, so the \r between the two sentences counts as much as the words.
// Leaving a date box, querying after a calendar pick and the table of refused runs all expect this
// same text.
const QString kRange = QStringLiteral(
    "Se encontró una inconsistencia en el rango de fecha:\rLa Fecha Inicial no puede ser mayor a la Fecha Final");
// Company 1's rows of January 2024, the one paid at 10:00 on the 31st included.
const std::vector<double> kJanuaryAllTypes = {-60000, -36000, 45000.5, 80000, 125000, 250000,
                                              720000, 910000, 1500000, 1500001};

using Report = ReportFixture;

TEST_F(Report, DefaultDatesAreTheCurrentMonth)
{
    // Each case sets its own current day. February ends on the 29th in 2024 and on the 28th in
    // 2023, and 31/12/2023 checks that working out the end of December does not slip into the next
    // year.
    struct Case { TDateTime today; const char* first; const char* last; };
    const Case cases[] = {
        {Day(2024, 2, 10), "01/02/2024", "29/02/2024"},
        {Day(2023, 12, 31), "01/12/2023", "31/12/2023"},
        {Day(2023, 2, 1), "01/02/2023", "28/02/2023"},
    };
    for (const Case& c : cases) {
        LoadSqlite(c.today);
        EXPECT_EQ(Form()->EdtFecInic->Text(), c.first);
        EXPECT_EQ(Form()->EdtFecFina->Text(), c.last);
        EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");
        // The fixture is taken down and set up by hand so that each case builds its screen anew
        // for its own day. Ending on SetUp leaves a live fixture for the TearDown that GoogleTest
        // runs after the body.
        TearDown();
        SetUp();
    }
}

TEST_F(Report, DateBoxesTakeOnlyDigitsSeparatorAndEditingKeys)
{
    LoadSqlite();
    TEdit* box = Form()->EdtFecInic;
    // The default date goes first, so what the box holds afterwards comes from the keys alone.
    box->SetText(QString());
    box->setFocus();
    // Traced key by key: 'a', the space, '-', 'x' and ';' are dropped, and what remains of the
    // fourteen or so keys is 15/01/2024.
    QTest::keyClicks(box, QStringLiteral("1a 5/-x0;1/2024"));
    EXPECT_EQ(box->Text(), "15/01/2024");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->Text(), "15/01/202");
    // Backspace left nine characters, so only one of these five digits fits before the box is
    // full.
    QTest::keyClicks(box, QStringLiteral("45678"));
    EXPECT_EQ(box->Text().size(), 10) << "at most 10 characters";
    EXPECT_TRUE(Errors.isEmpty()) << "a refused key shows nothing";
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(Report, LeavingADateBoxChecksItsDateAndTheRange)
{
    LoadSqlite();
    TEdit* initial = Form()->EdtFecInic;
    TEdit* final_ = Form()->EdtFecFina;

    // The check runs when a box loses the focus, so the box must have it before its text is
    // emptied; moving to the other box is what sets the check off.
    initial->setFocus();
    initial->SetText(QString());
    final_->setFocus();
    ASSERT_EQ(Errors, QStringList{"Formato de fecha no válido. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024."});
    EXPECT_TRUE(initial->hasFocus()) << "the focus returns to the box being left";

    Errors.clear();
    initial->SetText(QStringLiteral("15/01/2024"));
    // Both boxes hold the same day before the focus moves again. The two moves below then check
    // that range twice, once on leaving the initial box and once on leaving the final one.
    final_->SetText(QStringLiteral("15/01/2024"));
    final_->setFocus();
    initial->setFocus();
    EXPECT_TRUE(Errors.isEmpty()) << "equal dates pass";

    final_->setFocus();
    // The initial box still holds 15/01/2024, so 01/01/2024 turns the range round and leaving the
    // final box must refuse it.
    final_->SetText(QStringLiteral("01/01/2024"));
    initial->setFocus();
    ASSERT_EQ(Errors, QStringList{kRange});
    EXPECT_TRUE(final_->hasFocus());
}

TEST_F(Report, ACalendarPickSkipsTheCheckButTheQueryCatchesIt)
{
    // A fixed current day makes the calendar's fallback predictable, and puts 01/01/2024 in the
    // initial box by default.
    LoadSqlite(Day(2024, 1, 20));
    TZxFecha* calendar = Form()->ZxFecFina;
    Form()->EdtFecFina->SetText(QStringLiteral("no es fecha"));
    // Pressing the button is what loads the calendar from its box, so the date is read between the
    // press and the release.
    QTest::mousePress(calendar, Qt::LeftButton);
    EXPECT_EQ(calendar->Fecha(), "20/01/2024") << "a box that holds no date starts from today";
    QTest::mouseRelease(calendar, Qt::LeftButton);
    // The pick is played by setting the date and calling the click handler directly. 02/01/2023
    // lies before the initial 01/01/2024, yet the handler copies it to the box without a message.
    calendar->SetFecha(QStringLiteral("02/01/2023"));
    Form()->ZxFecFinaClick(calendar);
    EXPECT_EQ(Form()->EdtFecFina->Text(), "02/01/2023");
    EXPECT_TRUE(Errors.isEmpty());

    // The focus starts in the final box, so finding it in the initial one afterwards shows that
    // the refusal moved it there.
    Form()->EdtFecFina->setFocus();
    // Answers in place of the conditions dialog: true accepts it, here with no condition added,
    // and the click goes on to the check of the dates.
    Form()->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
    Form()->ZXDBQbe1->click();
    EXPECT_EQ(Errors, QStringList{kRange});
    EXPECT_TRUE(Form()->EdtFecInic->hasFocus());
    EXPECT_FALSE(Module()->QryNmRpans->Active());
}

TEST_F(Report, QueryRunRefusalsLeaveTheQueryClosed)
{
    LoadSqlite();
    struct Case { const char* from; const char* to; const char* message; };
    // Held here: a pointer into a temporary's bytes would dangle once the array is built.
    const QByteArray range = kRange.toUtf8();
    // An empty text and one of blanks both count as no date entered. 32/01/2024 is entered but is
    // no day, and the last case has two good dates in the wrong order, so each message is reached
    // by its own path.
    const Case cases[] = {
        {"", "31/01/2024", "No ingresado el rango de fechas..."},
        {" \t", "31/01/2024", "No ingresado el rango de fechas..."},
        {"32/01/2024", "31/01/2024", "Inconsistencia en el formato de las fechas..."},
        {"01/02/2024", "31/01/2024", range.constData()},
    };
    for (const Case& c : cases) {
        // Each comparison expects a list of exactly one message, so those of the previous case
        // must go first.
        Errors.clear();
        RunQuery(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        EXPECT_EQ(Errors, QStringList{QString::fromUtf8(c.message)}) << c.from;
        EXPECT_FALSE(Module()->QryNmRpans->Active());
    }
}

TEST_F(Report, PayrollTypesFilterTheQueryAndAnyClickEmptiesTheGrid)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    EXPECT_EQ(DetailValues(), kJanuaryAllTypes);
    EXPECT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 0) << "no prototype chosen";
    // The statement ends its period with a strict < on PDT_FEC_SIGU, and the clause of payroll
    // types comes after it. With every box ticked, all eight letters are listed in the order of
    // the boxes.
    EXPECT_TRUE(Module()->QryNmRpans->CommandText.endsWith(
        "(A.FEC_FINA < :PDT_FEC_SIGU)\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))"));

    TCheckBox* boxes[] = {Form()->ChkNomNorm, Form()->ChkNomVaca, Form()->ChkNomDefi, Form()->ChkNomAdic,
                          Form()->ChkNomCesa, Form()->ChkNomPrix, Form()->ChkNomExtr, Form()->ChkNomPrim};
    // Unticking closes the query each time; the last untick gives the message.
    for (TCheckBox* box : boxes) {
        // Seven of these clicks leave some box ticked and say nothing; the eighth leaves none. As
        // Errors was empty before the loop, a single message proves that only the last click
        // spoke.
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_FALSE(Module()->QryNmRpans->Active());
    }
    EXPECT_EQ(Errors, QStringList{"Debe seleccionar por lo menos un tipo de nómina..."});
    // With nothing ticked the query button refuses too, which adds a second entry to the one from
    // the last untick.
    Form()->ZXDBQbe1->click();
    EXPECT_EQ(Errors.size(), 2);
    EXPECT_FALSE(Module()->QryNmRpans->Active());

    // Only this box is ticked now, so the clause narrows to 'X' and January is left with the one
    // payment of 910000.
    QTest::mouseClick(Form()->ChkNomPrix, Qt::LeftButton);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    EXPECT_EQ(DetailValues(), std::vector<double>{910000});
    EXPECT_TRUE(Module()->QryNmRpans->CommandText.endsWith("\r\n AND (A.TIP_NOMI IN ('X'))"))
        << "one clause per run, with the boxes ticked now";
    QTest::mouseClick(Form()->ChkNomNorm, Qt::LeftButton); // ticking also empties the grid
    EXPECT_FALSE(Module()->QryNmRpans->Active());
}

TEST_F(Report, PayrollLettersFollowTheBoxOrderNotTheClickOrder)
{
    LoadSqlite();
    TCheckBox* boxes[] = {Form()->ChkNomNorm, Form()->ChkNomVaca, Form()->ChkNomDefi, Form()->ChkNomAdic,
                          Form()->ChkNomCesa, Form()->ChkNomPrix, Form()->ChkNomExtr, Form()->ChkNomPrim};
    for (TCheckBox* box : boxes)
        box->SetChecked(false);
    // The clicks go P, A, N, the reverse of the order in the array, so the 'N','A','P' expected
    // below cannot come from the order of clicking.
    for (TCheckBox* box : {Form()->ChkNomPrim, Form()->ChkNomAdic, Form()->ChkNomNorm})
        QTest::mouseClick(box, Qt::LeftButton);
    // Three runs in a row would show a clause being added to the text of the run before; the count
    // of TIP_NOMI below must still be 1.
    for (int run = 0; run < 3; ++run)
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    const QString command = Module()->QryNmRpans->CommandText;
    EXPECT_TRUE(command.endsWith("\r\n AND (A.TIP_NOMI IN ('N','A','P'))")) << command.right(60).toStdString();
    EXPECT_EQ(command.count("TIP_NOMI"), 1) << "each run starts from the bound statement";
}

TEST(DataModule, WithoutTheMainFormTheDetailQueryOpensUnfiltered)
{
    // This test uses no fixture, so the connection is built by hand. It is declared before the
    // module and therefore destroyed after it, while the module may still be using it.
    NDCOMConnection connection(nullptr, QStringLiteral("DCOMCnction"));
    connection.ServerName = QStringLiteral("ZNmRpans.ZNmRpansDmr");
    connection.ConnectionSettings.Protocol = QStringLiteral("SQLITE");
    connection.ConnectionSettings.Server = testdb::SqliteFixturePath();
    TDtmNmRpans module(nullptr);
    module.EnlazarServidor(&connection);
    NClientDataSet* q = module.QryNmRpans;
    q->Params.ParamByName("PSM_COD_PROT").SetAsSmallInt(0);
    q->Params.ParamByName("PDT_FEC_INIC").SetAsDateTime(Day(2024, 1, 1));
    q->Params.ParamByName("PDT_FEC_FINA").SetAsDateTime(Day(2024, 1, 31));
    // The limit is the midnight after the final day: with a strict < against 1 February, a payment
    // at 10:00 on 31 January is still in.
    q->Params.ParamByName("PDT_FEC_SIGU").SetAsDateTime(Day(2024, 2, 1));
    q->Params.ParamByName("PSM_COD_EMPR").SetAsSmallInt(1);
    q->Open();
    // Without the form there are neither conditions nor payroll types to add, so the text is the
    // bare statement and a line end. The row of type Z is then counted, which the eight letters of
    // the screen leave out: eleven rows here against ten there.
    EXPECT_EQ(q->CommandText, TDtmNmRpans::SentenciaDetalle() + "\r\n");
    EXPECT_EQ(q->RecordCount(), 11) << "company 1's ten rows of every type plus the one of type Z";
}

// The host's TLS mode, connection cap and export folder reach the window, given before it is built
// (as the host gives them) or after, and its connection opens with them.
TEST_F(Report, TheWindowTakesTheHostsChoicesAndItsConnectionOpensWithThem)
{
    const ReportService::THostChoices choices{QStringLiteral("disable"), 2, ExportDir + QStringLiteral("/del-anfitrion"),
                                              QStringLiteral("cuenta")};
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "given before the window is built" : "given after");
        if (before)
            ServicioDelReporte().SetHostChoices(choices);
        LoadSqlite();
        if (!before)
            ServicioDelReporte().SetHostChoices(choices);
        // Opens the connection through the service without running a query, so the settings can be
        // read as the connection used them.
        ServicioDelReporte().OpenDatabase();
        const TConnectionSettings& settings = Form()->DCOMCnction->ConnectionSettings;
        EXPECT_EQ(settings.SslMode, QStringLiteral("disable"));
        EXPECT_EQ(settings.MaxConnections, 2);
        EXPECT_EQ(settings.Server, testdb::SqliteFixturePath()) << "the host parameters stay";
        EXPECT_EQ(Module()->ncExcelExport->Folder, choices.ExportFolder);
        EXPECT_TRUE(Form()->DCOMCnction->Connected());
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        // The window is freed and the choices emptied before the next pass. Otherwise the values
        // of the first pass would still be there and the second would succeed without its own call
        // to SetHostChoices.
        LiberarProceso();
        ServicioDelReporte().SetHostChoices({});
    }
}

TEST_F(Report, AcceptNeedsDetailRows)
{
    LoadSqlite();
    // Accept is pressed twice for two different reasons: first with the query never opened, then
    // with it open over January 2030, which has no rows. Both give the same message, hence the
    // list of two.
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    RunQuery(QStringLiteral("01/01/2030"), QStringLiteral("31/01/2030"));
    ASSERT_TRUE(Module()->QryNmRpans->Active());
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    EXPECT_EQ(Errors, QStringList(2, "No ha seleccionado ningún registro para procesar..."));
    // Hidden files are listed as well, so a file left under a dot name would also fail the test.
    EXPECT_TRUE(QDir(ExportDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Report, ConditionsBecomeParametersAndNeverSql)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"),
             {{"NOM_EMPL", "begins", "Jos"}, {"COD_CONC", "=", "1"}});
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    // The conditions come first, in the order given and numbered from QBE_1, and the payroll types
    // last. A "begins" condition becomes a LIKE on the name passed through ZX_UPPER; neither Jos
    // nor 1 appears in the text.
    EXPECT_EQ(Module()->QryNmRpans->CommandText,
              TDtmNmRpans::SentenciaDetalle() + "\r\n AND (ZX_UPPER(F.NOM_EMPL) LIKE :QBE_1 ESCAPE '\\') AND (A.COD_CONC = :QBE_2)"
              " AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))");
    EXPECT_EQ(DetailValues(), (std::vector<double>{250000, 1500000, 1500001}));

    struct Hostile { const char* value; std::vector<double> rows; };
    // The quote is plain data: O'Brien finds its three rows, while the two longer texts equal no
    // stored APE_EMPL and find none, without an error.
    const Hostile attempts[] = {
        {"O'Brien", {-60000, -36000, 910000}},
        {"x' OR '1'='1", {}},
        {"O'Brien'; DROP TABLE NM_ACUMU; --", {}},
    };
    for (const Hostile& h : attempts) {
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"), {{"APE_EMPL", "=", QString::fromUtf8(h.value)}});
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        EXPECT_EQ(DetailValues(), h.rows) << h.value;
        EXPECT_FALSE(Module()->QryNmRpans->CommandText.contains("Brien")) << "the value stays out of the text";
    }

    // False plays the Cancel of the dialog. The last run ended without an error, so the query must
    // not stay open from it either.
    Form()->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return false; };
    Form()->ZXDBQbe1->click();
    EXPECT_FALSE(Module()->QryNmRpans->Active()) << "Cancel opens nothing";

    // COD_CONC takes a number, so the word is refused before the query opens, and the message
    // names the field by its label instead of its column.
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"), {{"COD_CONC", "=", "uno"}});
    EXPECT_EQ(Errors, QStringList{"El valor \"uno\" no es válido para el campo \"Cód. Concepto\"..."});
    EXPECT_FALSE(Module()->QryNmRpans->Active());
}

TEST_F(Report, PrototypeCodeBoxChoosesThePrototype)
{
    LoadSqlite();
    TEdit* code = Form()->EdtCodProt;
    code->SetText(QStringLiteral("5"));
    Form()->EdtCodProtExit(code);
    EXPECT_EQ(Form()->EdtNomProt->Text(), "Provisiones");
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // Prototype 5 takes out the one January payment of 125000; the other nine values must stay as
    // they were.
    std::vector<double> without = kJanuaryAllTypes;
    std::erase(without, 125000.0);
    EXPECT_EQ(DetailValues(), without) << "the prototype's concepts leave the report";

    // An unknown code must also undo the effect of the previous one: the name is emptied and
    // 125000 is back in the list.
    code->SetText(QStringLiteral("99"));
    Form()->EdtCodProtExit(code);
    EXPECT_EQ(Form()->EdtNomProt->Text(), "") << "no prototype of that code: empty name, no message";
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    EXPECT_EQ(DetailValues(), kJanuaryAllTypes);

    // This time the exit comes from real focus moves. The focus goes elsewhere first, so the code
    // box gains it and loses it once, and one message is expected.
    code->SetText(QStringLiteral("5x"));
    Form()->EdtFecInic->setFocus();
    code->setFocus();
    Form()->EdtFecInic->setFocus();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("no es un valor entero válido")) << Errors[0].toStdString();
    EXPECT_TRUE(Messages.isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is created. Living in main, it also
    // outlasts every test.
    QApplication app(argc, argv);
    InstallSpanishLocale();
    // The connections ask for their server by name, so it has to be registered before the first
    // test opens one.
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

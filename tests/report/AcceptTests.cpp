// The grouped export: the statement it builds, the copy, the file read back by an independent reader.
#include "DNmRpans.h"
#include "GroupedJanuary.h"
#include "ReportFixture.h"
#include "ReportService.h"
#include "ReportServiceProvider.h"
#include "TestDatabases.h"
#include "UNmRpans.h"
#include "XlsxReader.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/Application.h>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <map>

namespace {

using Export = ReportFixture;

// Shown after the rows are copied and before the file is written. The tests compare it whole, and
// one uses its arrival as the moment to delete the target folder, so its text must match the
// application's letter for letter.
const char* const kInfo = "El archivo de Excel se abrirá una vez se termine el proceso de exportación...";

// Needs no database: the condition is cut out of a complete detail statement and put into the
// grouped one, and the result is compared character by character, double spaces included.
TEST(GroupedStatement, WorkedResultSeamBySeam)
{
    // The added payroll-type filter brings its own line break, which must come through as the only
    // one in the grouped statement.
    const QString command = TDtmNmRpans::SentenciaDetalle() + "\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))";
    const QString statement = TDtmNmRpans::SentenciaAgrupada(TDtmNmRpans::CondicionDeLaConsulta(command));
    // The lone space between the FROM part and WHERE is deliberate: with the one that ends the
    // FROM part it makes the double space after "BI_EMPLE F".
    const QString expected = QStringLiteral(
        " SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE,  B.TIP_CONT, B.COD_AREA, C.COD_TNOM, F.SEX_EMPL,  B.COD_NIV1, D.NOM_NIVE, B.COD_CCOS,  A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC,  SUM (A.VAL_ACUM) AS VAL_ACUM, SUM (A.CAN_ACUM) AS CAN_ACUM  FROM NM_ACUMU A, NM_CONTR B, NM_TNOMI C, GN_NIVEL D, NM_CONCE E,  BI_EMPLE F "
        " "
        "WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND (A.COD_EMPR = B.COD_EMPR) AND (A.COD_EMPL = B.COD_EMPL) AND (A.NRO_CONT = B.NRO_CONT) AND (B.COD_EMPR = C.COD_EMPR) AND (B.COD_TNOM = C.COD_TNOM) AND (B.COD_EMPR = F.COD_EMPR) AND (B.COD_EMPL = F.COD_EMPL) AND (A.COD_EMPR = E.COD_EMPR) AND (A.COD_CONC = E.COD_CONC) AND (B.COD_EMPR = D.COD_EMPR) AND (B.COD_ARBO = D.COD_ARBO) AND (B.IDE_ARBO = D.IDE_ARBO) AND (D.NUM_NIVE = 1) AND (B.COD_NIV1 = D.COD_NIVE) AND (B.IND_ACTI = 'A') AND NOT (EXISTS (SELECT P.* FROM NM_PROTO P WHERE (P.COD_EMPR = A.COD_EMPR) AND (P.COD_CONC = A.COD_CONC) AND (P.COD_PROT = :PSM_COD_PROT))) AND (A.FEC_FINA >= :PDT_FEC_INIC) AND (A.FEC_FINA < :PDT_FEC_SIGU)\r\n"
        " AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))"
        " GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, "
        " B.TIP_CONT, B.COD_AREA, C.COD_TNOM, F.SEX_EMPL, "
        " B.COD_NIV1, D.NOM_NIVE, B.COD_CCOS, "
        " A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC ");
    EXPECT_EQ(statement, expected);
    // This check and the next are already implied by the full comparison; they are short enough to
    // show at once which seam broke.
    EXPECT_EQ(statement.count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(statement.contains("BI_EMPLE F  WHERE"));
}

// The cut takes the text from WHERE up to the ordering clause, drops the space before it, keeps
// the original letter case and accepts a statement with no ordering at all.
TEST(GroupedStatement, ConditionStopsBeforeTheOrderingClauseInAnyCase)
{
    struct Case { const char* command; const char* condition; };
    // The last case guards against searching in an upper-cased copy: 'ß' becomes "SS" there, so a
    // position found after it would be one character too far in the original text.
    const Case cases[] = {
        {"SELECT X FROM T WHERE (A = 1) order by X", "WHERE (A = 1)"},
        {"select x from t where (a = 1) ORDER BY x, y", "where (a = 1)"},
        {"SELECT X FROM T WHERE (A = 1)", "WHERE (A = 1)"},
        {"select x from t Where (N = 'ß') Order By x", "Where (N = 'ß')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDtmNmRpans::CondicionDeLaConsulta(QString::fromUtf8(c.command)), QString::fromUtf8(c.condition)) << c.command;
}

using testfixture::ExpectedRow;
using testfixture::kGroupedJanuary;

// Hidden files are listed too, so a leftover temporary file would spoil the expected counts.
// Subfolders are not listed, which lets a test keep another target folder inside this one.
QStringList ExportedFiles(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs the January query, presses Accept and checks the window, the module and the file. It
// compares whole message and caption lists and expects a single file, so a caller that repeats it
// must first empty all three. A failing ASSERT leaves this helper only, not the test that called
// it.
void ExportAndCheck(ReportFixture& t)
{
    QStringList labelsDuringExport;
    // The record label must be read while the notice is open: by the time the click returns, it
    // has gone back to 0.
    t.OnMessage = [&](const QString&) { labelsDuringExport << t.Form()->LblNroRegistros->Caption(); };
    t.RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(t.Errors.isEmpty()) << t.Errors.join('|').toStdString();
    // The click is handled before this call returns, so the whole export is over when the next
    // line runs.
    QTest::mouseClick(t.Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(t.Errors.isEmpty()) << t.Errors.join('|').toStdString();
    ASSERT_EQ(t.Messages, QStringList{kInfo});
    EXPECT_EQ(t.Captions, QStringList{"Reporte DANE Minavel"});
    EXPECT_EQ(labelsDuringExport, QStringList{"Nro. Registros: 9"});
    EXPECT_EQ(t.Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");
    // Both queries are closed after the export, while the client dataset still holds the 9 copied
    // rows.
    EXPECT_FALSE(t.Module()->QryNmRpans->Active());
    EXPECT_FALSE(t.Module()->QryAgrNmRpans->Active());
    EXPECT_EQ(t.Module()->CdsAgrNmRpans->RecordCount(), 9);

    const QStringList files = ExportedFiles(t.ExportDir);
    ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
    EXPECT_TRUE(files[0].startsWith("Reporte DANE Minavel ") && files[0].endsWith(".xlsx")) << files[0].toStdString();
    const QJsonObject book = testxlsx::Read(t.ExportDir + "/" + files[0]);
    const QJsonArray rows = book["sheets"].toArray()[0].toObject()["rows"].toArray();
    // Nine grouped rows and the header row.
    ASSERT_EQ(rows.size(), 10);
    QStringList header;
    for (const QJsonValue& c : rows[0].toArray())
        header << c.toObject()["v"].toString();
    // This order fixes the column numbers used below: 1 is the identification, 2 the internal
    // code, 14 the concept, 16 the payment date, 19 the value and 20 the quantity. Spelling counts
    // as well, including "Códiigo Grun".
    EXPECT_EQ(header, (QStringList{"Tipo Identificación", "Identificación", "Cód. Interno", "Tipo Contrato", "Cód. Área",
                                   "Cód. Clase de Nómina", "Códiigo Grun", "Sexo", "Cód. Nivel 1", "Código Tipo",
                                   "Descripción Tipo", "Nombre Niv. 1", "Cód. Centro de Costos", "Código Crel",
                                   "Cód. Concepto", "Fecha Liquidación", "Fecha de Pago", "Nombre del Concepto",
                                   "Tipo Concepto", "Valor", "Cantidad"}));

    // Rows are found by their value, so the check does not depend on their order. This works only
    // while no two grouped rows of January share a value, since the later one would replace the
    // earlier.
    std::map<double, QJsonArray> byValue;
    for (int r = 1; r < rows.size(); ++r)
        byValue[rows[r].toArray()[19].toObject()["v"].toDouble()] = rows[r].toArray();
    for (const ExpectedRow& e : kGroupedJanuary) {
        // Looked up with count first because the [] below would silently add an empty row for a
        // missing value.
        ASSERT_TRUE(byValue.count(e.value)) << e.value;
        const QJsonArray row = byValue[e.value];
        auto cell = [&](int i) { return row[i].toObject(); };
        EXPECT_EQ(cell(1)["t"].toString(), "number");
        EXPECT_EQ(cell(1)["v"].toDouble(), e.empl);
        EXPECT_EQ(cell(14)["v"].toDouble(), e.conc);
        EXPECT_EQ(cell(16)["t"].toString(), "date") << "payment dates are real dates";
        EXPECT_EQ(cell(16)["v"].toString(), e.pay);
        EXPECT_EQ(cell(11)["v"].toString(), e.level) << "level names keep their first 8 characters";
        // These four columns (Códiigo Grun, Código Tipo, Descripción Tipo, Código Crel) hold one
        // space in each row, which is different from the empty cell that a null leaves.
        for (int blank : {6, 9, 10, 13})
            EXPECT_EQ(cell(blank)["v"].toString(), " ") << "column " << blank;
        // Negatives in red, the values as they are.
        EXPECT_EQ(cell(19)["f"].toString(), "#,##0.00;[Red]-#,##0.00");
        // A null quantity must not turn into 0: the cell stays empty.
        if (e.nullQuantity) {
            EXPECT_EQ(cell(20)["t"].toString(), "empty");
        } else {
            EXPECT_EQ(cell(20)["v"].toDouble(), e.quantity);
            EXPECT_EQ(cell(20)["f"].toString(), "General;[Red]-General");
        }
    }
    const QJsonObject seanRow = byValue[910000][2].toObject();
    EXPECT_EQ(seanRow["t"].toString(), "empty") << "a null internal code stays empty";
}

TEST_F(Export, GroupedRowsReachTheSpreadsheetOnSqlite)
{
    LoadSqlite();
    ExportAndCheck(*this);
    // A second export lists each column once again, not twice.
    Messages.clear();
    // The helper expects exactly one caption, one message and one file, so what the first pass
    // left has to go.
    Captions.clear();
    QDir(ExportDir).removeRecursively();
    // Removing the folder's contents removed the folder as well, and Accept refuses a missing
    // export folder.
    QDir().mkpath(ExportDir);
    ExportAndCheck(*this);
    // One entry for each of the 21 headings; a list that grew with each export would hold 42 here.
    EXPECT_EQ(Module()->ncExcelExport->CamposExportar.Count(), 21);
}

TEST_F(Export, GroupedRowsReachTheSpreadsheetOnPostgreSQL)
{
    const auto settings = testdb::PostgresSettings();
    if (!settings)
        GTEST_SKIP() << "no PostgreSQL test server";
    Load(*settings, 0);
    ExportAndCheck(*this);
}

// The surname with an apostrophe would break the statement if it were pasted into the text; the
// rows found and the command text together show that it is bound as a parameter.
TEST_F(Export, TheUsersConditionsTravelToTheGroupedQueryAsParameters)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"), {{"COD_CONC", "=", "1"}, {"APE_EMPL", "<>", "O'Brien"}});
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    const QStringList files = ExportedFiles(ExportDir);
    ASSERT_EQ(files.size(), 1);
    const QJsonArray rows = testxlsx::Read(ExportDir + "/" + files[0])["sheets"].toArray()[0].toObject()["rows"].toArray();
    std::vector<double> values;
    for (int r = 1; r < rows.size(); ++r)
        values.push_back(rows[r].toArray()[19].toObject()["v"].toDouble());
    // Sorted because the row order is not part of what is checked here.
    std::sort(values.begin(), values.end());
    // Concept 1 has four grouped rows in January, adding up to 4880001. The condition on the
    // surname removes the one of 910000 and leaves these three, which add up to 3970001.
    EXPECT_EQ(values, (std::vector<double>{720000, 1500000, 1750001})) << "company 1's rows only";
    EXPECT_FALSE(Module()->QryAgrNmRpans->CommandText.contains("Brien"));

    // The file says how it was made: period, prototype, payroll types, conditions, company, user.
    const QJsonObject made = testxlsx::Read(ExportDir + "/" + files[0])["properties"].toObject();
    EXPECT_EQ(made["title"].toString(), "Reporte DANE Minavel");
    EXPECT_EQ(made["subject"].toString(), QStringLiteral("Valores de nómina acumulados del 01/01/2024 al 31/01/2024"));
    EXPECT_EQ(made["company"].toString(), QStringLiteral("Empresa %1").arg(Application->Tag));
    EXPECT_EQ(made["creator"].toString(), QString()) << "neither a login nor the host's account: no author";
    const QJsonObject custom = made["custom"].toObject();
    EXPECT_EQ(custom["Fecha Inicial"].toString(), "01/01/2024");
    EXPECT_EQ(custom["Fecha Final"].toString(), "31/01/2024");
    EXPECT_EQ(custom["Prototipo de Pago"].toString(), "Ninguno");
    EXPECT_EQ(custom["Tipos de Nómina"].toString(), QStringLiteral("N (Normal), V (Vacaciones), D (Definitiva), A (Adicional), "
                                                                    "C (Cesantías), X (Primas Extralegales), E (Extranómina), P (Primas)"));
    // The properties show the conditions as the user reads them, joined by Y and with the value
    // unquoted, although the query receives them as parameters.
    EXPECT_EQ(custom["Condiciones"].toString(), "COD_CONC = 1 Y APE_EMPL <> O'Brien");
    // Only the shape is checked, since the moment of generation changes with each run.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$").match(custom["Generado"].toString()).hasMatch());
    EXPECT_TRUE(made["description"].toString().contains("Condiciones: COD_CONC = 1 Y APE_EMPL <> O'Brien"));
}

// The host's choices make the window's file: it goes to the host's folder, not the variable's,
// and names the host's account as its author when the login names nobody; the environment's USER
// names nobody.
TEST_F(Export, TheWindowsFileGoesToTheHostsFolderAndNamesTheHostsAccount)
{
    // Lies inside the variable's folder, so the later check that no file landed directly in that
    // folder still holds.
    const QString hosts = ExportDir + QStringLiteral("/del-anfitrion");
    ASSERT_TRUE(QDir().mkpath(hosts));
    const QByteArray user = qgetenv("USER");
    qputenv("USER", "intruso");
    ServicioDelReporte().SetHostChoices({QString(), 0, hosts, QStringLiteral("ana")});
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    // Restored before the first assertion after the click, because a failing ASSERT would return
    // and leave the false user in place for the tests that follow.
    qputenv("USER", user);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    EXPECT_EQ(ExportedFiles(ExportDir), QStringList()) << "nothing in ZENTIX_EXPORT_DIR's folder";
    const QStringList files = ExportedFiles(hosts);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(testxlsx::Read(hosts + "/" + files[0])["properties"].toObject()["creator"].toString(), QStringLiteral("ana"));
}

// After the rows, the file adds itself up by concept under the parameters it was made with: the
// same as its document properties, and figures that match the rows of the data sheet.
TEST_F(Export, TheFileEndsWithASummaryByConceptUnderTheRunsParameters)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    const QStringList files = ExportedFiles(ExportDir);
    ASSERT_EQ(files.size(), 1);
    const QString path = ExportDir + "/" + files[0];

    // The reader returns the summary as stored and a second one recomputed from the data sheet.
    // The two identification columns tell one employee from another when employees are counted.
    const QJsonObject summary = testxlsx::ReadSummary(path, "Resumen", "Empleados", "Filas", {"Tipo Identificación", "Identificación"});
    EXPECT_EQ(summary["sheets"].toArray(), (QJsonArray{"Hoja 1", "Resumen"}));
    const QJsonObject custom = testxlsx::Read(path)["properties"].toObject()["custom"].toObject();
    QStringList labels;
    for (const QJsonValue& parameter : summary["parameters"].toArray()) {
        const QString label = parameter.toArray()[0].toString();
        labels << label;
        // Each label on the summary sheet is looked up among the custom properties, so a parameter
        // with a value on the sheet but no property of that name fails here.
        EXPECT_EQ(parameter.toArray()[1].toString(), custom[label].toString()) << label.toStdString();
    }
    // The company heads the parameters, then the run's choices.
    EXPECT_EQ(labels, (QStringList{"Empresa", "Fecha Inicial", "Fecha Final", "Prototipo de Pago", "Tipos de Nómina",
                                   "Condiciones", "Generado"}));
    EXPECT_EQ(summary["headers"].toArray(), (QJsonArray{"Cód. Concepto", "Nombre del Concepto", "Tipo Concepto", "Empleados",
                                                         "Filas", "Cantidad", "Valor"}));
    // Equality with the recomputed figures only proves that the two sheets agree; the hand-made
    // figures below prove that they are right.
    EXPECT_EQ(summary["summary"].toArray(), summary["recomputed"].toArray());
    EXPECT_EQ(summary["summary_total"].toObject(), summary["recomputed_total"].toObject());

    // Worked out by hand from the grouped rows (GroupedJanuary.h).
    struct TConcept {
        int Code;
        int Employees, Rows;
        // Sums are compared as decimal text, quantity first and value second, as in the headers.
        // Null means that no row of the concept has a quantity.
        QJsonValue Quantity, Value;
    };
    // Concept 1: 1500000 + 1750001 + 720000 + 910000 = 4880001 in four rows but for three
    // employees, because one of them was paid twice.
    const TConcept concepts[] = {
        {1, 3, 4, "80", "4880001"}, {2, 2, 2, "6.5", "125000.5"}, {3, 1, 2, QJsonValue::Null, "-96000"},
        {4, 1, 1, QJsonValue::Null, "125000"},
    };
    const QJsonArray read = summary["summary"].toArray();
    // Stops here on another size, since the loop below reads four groups by position.
    ASSERT_EQ(read.size(), 4);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(concepts[c].Code);
        const QJsonObject group = read[c].toObject();
        EXPECT_EQ(group["key"].toArray()[0].toInt(), concepts[c].Code);
        EXPECT_EQ(group["distinct"].toInt(), concepts[c].Employees);
        EXPECT_EQ(group["rows"].toInt(), concepts[c].Rows);
        EXPECT_EQ(group["sums"].toArray(), (QJsonArray{concepts[c].Quantity, concepts[c].Value}));
    }
    const QJsonObject total = summary["summary_total"].toObject();
    // An employee counts once in the total however many concepts he has: 3, not 3 + 2 + 1 + 1 = 7.
    // Rows do add up: 4 + 2 + 2 + 1 = 9.
    EXPECT_EQ(total["distinct"].toInt(), 3);
    EXPECT_EQ(total["rows"].toInt(), 9);
    // The value is 4880001 + 125000.5 - 96000 + 125000 = 5034001.5. The quantity is 80 + 6.5 =
    // 86.5, with the null ones left out.
    EXPECT_EQ(total["sums"].toArray(), (QJsonArray{"86.5", "5034001.5"}));
    EXPECT_EQ(summary["summary_formats"].toObject()["Valor"].toArray(), QJsonArray{"#,##0.00;[Red]-#,##0.00"});
    EXPECT_EQ(summary["summary_formats"].toObject()["Cantidad"].toArray(), QJsonArray{"General;[Red]-General"});
}

TEST_F(Export, NoGroupedRowsMeansNoWindowNoMessageNoFile)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // Rows vanish between the query and Accept: the grouped query asks for a range without rows.
    Module()->QryNmRpans->Params.ParamByName("PDT_FEC_INIC").SetAsDateTime(Day(2030, 1, 1));
    Module()->QryNmRpans->Params.ParamByName("PDT_FEC_FINA").SetAsDateTime(Day(2030, 1, 31));
    // The statement asks for payment dates before this one, so it is the day after the final date:
    // 1 February for a range that ends on 31 January.
    Module()->QryNmRpans->Params.ParamByName("PDT_FEC_SIGU").SetAsDateTime(Day(2030, 2, 1));
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(ExportedFiles(ExportDir).isEmpty());
    EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");
    // The clean-up runs even though nothing was exported: the detail query is closed and the label
    // is back to 0.
    EXPECT_FALSE(Module()->QryNmRpans->Active());
    // The progress window must not exist at all, not merely be hidden.
    for (QObject* c : Application->Components())
        EXPECT_NE(c->objectName(), "FrmInfoP50");
}

TEST_F(Export, AFolderThatCannotTakeTheFileIsToldBeforeAnythingIsQueried)
{
    LoadSqlite();
    // An ordinary file whose path serves as the export folder in the second case.
    const QString file = ExportDir + "/un-archivo";
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case { const char* name; QString folder; const char* message; };
    const Case cases[] = {
        {"missing", ExportDir + "/no-existe", "No existe la carpeta de exportación: "},
        {"a file", file, "La ruta de exportación no es una carpeta: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("ZENTIX_EXPORT_DIR", c.folder.toLocal8Bit());
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        // Cleared after the query so that only what Accept says is compared.
        Messages.clear();
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        EXPECT_EQ(Messages, QStringList{QString::fromUtf8(c.message) + c.folder});
        // An empty command text shows that the refusal came before the grouped statement was even
        // built. It holds in the second pass too, because the first never got that far.
        EXPECT_TRUE(Module()->QryAgrNmRpans->CommandText.isEmpty()) << "the grouped query was never asked";
        EXPECT_TRUE(Module()->QryNmRpans->Active()) << "the grid stays for the next Accept";
        EXPECT_EQ(ExportedFiles(ExportDir), QStringList{"un-archivo"});
    }
}

TEST_F(Export, AFailingExporterIsShownAndTheCleanUpStillRuns)
{
    LoadSqlite();
    // The folder exists when Accept checks it and is gone when the exporter writes, so the failure
    // happens in the writing and not in the earlier check.
    const QString vanishing = ExportDir + "/se-va";
    QDir().mkpath(vanishing);
    qputenv("ZENTIX_EXPORT_DIR", vanishing.toLocal8Bit());
    // The folder goes while the notice before the writing is open.
    OnMessage = [&](const QString& text) {
        // Only the notice before the writing removes the folder; the second message, which reports
        // the failure, passes through here too.
        if (text == kInfo)
            QDir(vanishing).removeRecursively();
    };
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    // The failure reaches the user as a message and does not escape as an error from the click.
    EXPECT_TRUE(Errors.isEmpty()) << "the caller sees no failure";
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_EQ(Messages[0], kInfo);
    EXPECT_TRUE(Messages[1].contains(vanishing)) << Messages[1].toStdString();
    EXPECT_FALSE(Module()->QryNmRpans->Active());
    EXPECT_FALSE(Module()->QryAgrNmRpans->Active());
    EXPECT_TRUE(ExportedFiles(ExportDir).isEmpty());
}

TEST_F(Export, StopEndsTheCopyAndWritesNothing)
{
    LoadSqlite();
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // Stop is pressed as soon as the progress window shows and pumps events.
    std::function<void()> pressStop = [&pressStop] {
        // The test has no pointer to the progress window, so it finds it by object name among the
        // visible top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FrmInfoP50" && w->isVisible())
                if (auto* stop = w->findChild<QAbstractButton*>("BDetenerProceso")) {
                    stop->click();
                    return;
                }
        // Not shown yet: try again on the next turn of the event loop. Once Stop has been clicked,
        // the return above ends the chain.
        QTimer::singleShot(0, pressStop);
    };
    // Armed before the click, which does not return until the export has ended.
    QTimer::singleShot(0, pressStop);
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    // A single message: the stop came during the copy, so the notice that precedes the writing
    // never appeared.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains("detenido")) << Messages[0].toStdString();
    // Fewer than the 9 grouped rows shows that the copy was really cut short.
    EXPECT_LT(Module()->CdsAgrNmRpans->RecordCount(), 9);
    EXPECT_TRUE(ExportedFiles(ExportDir).isEmpty());
    EXPECT_FALSE(Module()->QryNmRpans->Active());
    EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");
}

// Here Stop comes later than in the previous test: the rows are already copied and the file is
// being written. One pass runs to the end and the next is stopped, with the same hook on the
// exporter.
TEST_F(Export, WhileTheFileIsWrittenTheWindowCountsAndStopEndsTheExportLeavingNothing)
{
    LoadSqlite();
    // The exporter's own progress hook runs before the window's: it reads the window and, when
    // asked to, presses Stop.
    QStringList texts;
    bool stopEnabled = true;
    bool press = false;
    Module()->ncExcelExport->OnProgress = [&](std::size_t, std::size_t) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FrmInfoP50" && w->isVisible()) {
                auto* stop = w->findChild<QAbstractButton*>("BDetenerProceso");
                ASSERT_NE(stop, nullptr);
                // Accumulates over all calls and both passes: finding the button disabled once
                // leaves it false.
                stopEnabled = stopEnabled && stop->isEnabled();
                if (auto* label = w->findChild<QLabel*>("LMensajeDelProceso"))
                    texts << label->text();
                if (press)
                    stop->click();
            }
    };
    // The undisturbed pass goes first; it shows that the hook alone does not alter the export.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Stop pressed" : "written to the end");
        press = stop;
        texts.clear();
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        Messages.clear();
        Errors.clear();
        QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        EXPECT_TRUE(stopEnabled) << "Stop stays available while the file is written";
        if (!stop) {
            EXPECT_EQ(Messages, QStringList{kInfo});
            ASSERT_GE(texts.size(), 2);
            // The hook reads the label before the window updates it, so the last text read is the
            // one left by an earlier call: still 0 of 9, though the file is complete.
            EXPECT_EQ(texts.last(), "Exportando a Excel: 0 de 9 registros...");
            ASSERT_EQ(ExportedFiles(ExportDir).size(), 1);
            // Removed so that the stopped pass starts with an empty folder, which it must also
            // leave empty.
            QDir(ExportDir).remove(ExportedFiles(ExportDir)[0]);
            continue;
        }
        // The notice came first because the writing had begun, then the message about the stop.
        ASSERT_EQ(Messages.size(), 2) << Messages.join('|').toStdString();
        EXPECT_EQ(Messages[0], kInfo);
        EXPECT_EQ(Messages[1], QString::fromUtf8("El proceso fue detenido por el usuario: no se exportó ningún archivo."));
        // Lists folders and hidden entries as well, so a half-written temporary file would be
        // noticed.
        EXPECT_TRUE(QDir(ExportDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(Module()->QryNmRpans->Active());
    }
    // The hook refers to local variables of this test, so it is taken off before they cease to
    // exist.
    Module()->ncExcelExport->OnProgress = nullptr;
}

} // namespace

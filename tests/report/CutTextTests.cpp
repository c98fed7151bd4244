// A concept name stored longer than its column's 40 characters (SQLite keeps whatever it is given):
// the copy into the file cuts it to the field's size, and the window tells it with the file
// written, once for the field, as it tells the texts the server had to repair.
#include "ReportFixture.h"
#include "TestDatabases.h"
#include "UNmRpans.h"
#include "XlsxReader.h"
#include <vcl/Application.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace {

using CutText = ReportFixture;

TEST_F(CutText, AConceptNameBeyondItsColumnsSizeIsToldInTheBandWithTheFile)
{
    const QString path = testdb::TempPath(QStringLiteral("concepto-largo-ventana.db"));
    QFile::remove(path);
    testdb::CreateSqliteFile(path, (testdb::FixtureSql() + "\nUPDATE NM_CONCE SET NOM_CONC = 'Sueldo básico ' || hex(zeroblob(500000)) "
                                                           "WHERE COD_EMPR = 1 AND COD_CONC = 1;")
                                       .constData());
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = path;
    Load(settings, 0);
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();

    const QString status = Form()->LblStatus->Caption();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Archivo generado: "))) << status.toStdString();
    // Concept 1 is on four grouped rows of January, the first of employee 1001.
    EXPECT_TRUE(status.endsWith(QStringLiteral(". Aviso: el texto guardado en NOM_CONC (Nombre del Concepto) pasa de los 40 caracteres "
                                               "que admite el campo en 4 filas (la primera, la del empleado 1001); se copió cortado "
                                               "a 40 caracteres. Corrija el dato en la base de datos.")))
        << status.toStdString();
    EXPECT_EQ(status.count(QStringLiteral("Aviso:")), 1) << "one notice for the field, none for the level's name kept to 8 letters";

    const QStringList files = QDir(ExportDir).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QJsonArray rows = testxlsx::Read(ExportDir + QLatin1Char('/') + files[0])["sheets"].toArray()[0].toObject()["rows"].toArray();
    int cut = 0;
    for (int r = 1; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        if (row[14].toObject()["v"].toDouble() != 1)
            continue;
        ++cut;
        EXPECT_EQ(row[17].toObject()["v"].toString(), QStringLiteral("Sueldo básico ") + QString(26, QLatin1Char('0')));
    }
    EXPECT_EQ(cut, 4);
}

} // namespace

/*
 * Takes the report screen once through query, Accept and exported workbook, which shows a fault
 * test that the screen still works, and searches the texts the user was shown for a secret. Both
 * checks read the lists the fixture collects. The first one clears them, so a test must check its
 * own errors before calling it.
 */
#include "ScreenChecks.h"
#include "DNmRpans.h"
#include <ZentixControls/TZXDBQbe.h>
#include "FaultSupport.h"
#include "UNmRpans.h"
#include "XlsxReader.h"
#include <ZentixControls/NClientDataSet.h>
#include <QDir>
#include <QJsonArray>
#include <QTest>

namespace faults {

const char* const kExportInfo = "El archivo de Excel se abrirá una vez se termine el proceso de exportación...";

void ExpectUsable(ReportFixture& t)
{
    t.Errors.clear();
    t.Messages.clear();
    t.Captions.clear();
    QDir().mkpath(t.ExportDir);
    qputenv("ZENTIX_EXPORT_DIR", t.ExportDir.toLocal8Bit());
    // Files already there are subtracted later, so just the new export counts.
    const QStringList before = Entries(t.ExportDir);
    t.RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(t.Errors.isEmpty()) << t.Errors.join('|').toStdString();
    EXPECT_EQ(t.DetailValues().size(), 10u);
    QTest::mouseClick(t.Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(t.Errors.isEmpty()) << t.Errors.join('|').toStdString();
    ASSERT_EQ(t.Messages, QStringList{QString::fromUtf8(kExportInfo)});
    QStringList added = Entries(t.ExportDir);
    for (const QString& old : before)
        added.removeAll(old);
    ASSERT_EQ(added.size(), 1) << added.join(',').toStdString();
    ASSERT_TRUE(added[0].endsWith(".xlsx")) << added[0].toStdString();
    const QString path = t.ExportDir + "/" + added[0];
    const QJsonArray rows = testxlsx::Read(path)["sheets"].toArray()[0].toObject()["rows"].toArray();
    EXPECT_EQ(rows.size(), 10) << "a header and the 9 grouped rows";
    // Callers may later assert that the export folder is empty, so the workbook goes once it is
    // read.
    QFile::remove(path);
    t.Messages.clear();
    t.Captions.clear();
}

void ExpectNowhere(const ReportFixture& t, const QString& secret)
{
    // An empty secret is contained in every text and would fail them all.
    ASSERT_FALSE(secret.isEmpty());
    for (const QString& text : t.Errors + t.Messages + t.Captions)
        EXPECT_FALSE(text.contains(secret)) << "a password shows in: " << text.toStdString();
}

} // namespace faults

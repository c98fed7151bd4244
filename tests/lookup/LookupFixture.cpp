/*
 * Supplies the lookup tests with their database and with a way to work a modal dialog from code.
 * The base fixture diverts messages and exceptions into lists and restores the global state
 * afterwards. RunWhileOpen lets a callback act inside the dialog's own event loop.
 */
#include "LookupFixture.h"
#include "DLLUFORM.h"
#include "TestDatabases.h"
#include "UCrearProceso.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace lookuptest {
namespace {

// The rows are picked to tell near misses apart: Cabal contains ab without beginning with it,
// abono and Abeto differ in case, and '105' comes before '10'.
const char* const kFilas = R"sql(
CREATE TABLE LK_FILAS (
  NUM_FILA SMALLINT NOT NULL,
  NOM_FILA VARCHAR(20),
  VAL_FILA DOUBLE PRECISION,
  COD_TEXT VARCHAR(10)
);
INSERT INTO LK_FILAS VALUES (1, 'Cabal', 7, '7');
INSERT INTO LK_FILAS VALUES (2, 'abono', 3, '20');
INSERT INTO LK_FILAS VALUES (3, 'Abeto', 9, '105');
INSERT INTO LK_FILAS VALUES (4, 'Zeta', 10, '10');
INSERT INTO NM_TPROT (COD_EMPR, COD_PROT, NOM_PROT) VALUES (1, 7, 'Prima de servicios');
)sql";

} // namespace

// The file is built on the first call and its path kept, so all callers in the process share the
// same rows.
QString DatabasePath()
{
    static const QString path = [] {
        const QString file = testdb::TempPath(QStringLiteral("lookup.db"));
        // The shared script goes first, because the last insert needs NM_TPROT to exist already.
        const QByteArray sql = testdb::FixtureSql() + "\n" + kFilas;
        testdb::CreateSqliteFile(file, sql.constData());
        return file;
    }();
    return path;
}

TConnectionSettings Settings()
{
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = DatabasePath();
    return settings;
}

// Rows count from 0. A failed ASSERT returns from this helper only, not from the test.
void DoubleClickRow(TZentixDBgrid* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    ASSERT_TRUE(cell.isValid()) << "row " << row << " is not on screen";
    // What the window system delivers: press, release, double click, release.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

QStringList Headers(TZentixDBgrid* grid)
{
    QStringList headers;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        headers << grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return headers;
}

void CapturingTest::SetUp()
{
    FSavedFormat = FormatSettings;
    Application->OnException = [this](QObject*, const Exception& e) { Errors << e.Message(); };
    // Answers IDOK at once, so no message box waits for a user.
    Application->SetMessageHook([this](const QString& text, const QString&, int) {
        Messages << text;
        return IDOK;
    });
}

// Both hooks hold this fixture's address and must be gone before it is destroyed.
void CapturingTest::TearDown()
{
    SetClock(nullptr);
    Application->OnException = nullptr;
    Application->SetMessageHook(nullptr);
    FormatSettings = FSavedFormat;
}

// Keeps the dataset's own AfterOpen and calls it after noting the text. Call it once per dialog,
// since a second call would wrap the first and note each opening twice.
void CapturingTest::WatchOpenings()
{
    NClientDataSet* cds = Captura->CdsTmp;
    auto own = cds->AfterOpen;
    cds->AfterOpen = [this, cds, own](TDataSet* d) {
        Openings << cds->CommandText;
        if (own)
            own(d);
    };
}

bool CapturingTest::RunWhileOpen(const std::function<bool()>& start, const std::function<void(TCaptura*)>& whileOpen)
{
    bool ran = false;
    QObject guard; // the timer goes with it when the dialog never ran its loop
    // start() blocks while the dialog is open, so the callback is queued beforehand and fires once
    // the dialog's loop runs.
    QTimer::singleShot(0, &guard, [&] {
        ran = true;
        EXPECT_TRUE(Captura->isVisible()) << "the dialog is showing";
        whileOpen(Captura);
        if (Captura->isVisible() && Captura->ModalResult() == mrNone) {
            ADD_FAILURE() << "the dialog stayed open";
            // Without this click start() would not return and the test would hang.
            Captura->BitBtn2->Click();
        }
    });
    const bool result = start();
    EXPECT_TRUE(ran) << "the dialog never ran modally";
    return result;
}

} // namespace lookuptest

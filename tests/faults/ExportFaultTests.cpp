// The export through the screen when the folder cannot take the file: missing, full, read-only.
// One message that names the folder, no file and no temporary left, and the next export works.
// Also a result longer than a sheet: it continues on further sheets without losing a row.
#include "DNmRpans.h"
#include "FaultSupport.h"
#include "ScreenChecks.h"
#include "TncExportFile.h"
#include "UNmRpans.h"
#include "XlsxReader.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TncExcelExport.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <functional>
#include <unistd.h>

namespace {

using ExportFaults = ReportFixture;

// Fills a tmpfs so that only `freeBytes` stay free; the filler is the one entry of the folder.
bool Fill(const QString& dir, qint64 freeBytes)
{
    const QByteArray path = QFile::encodeName(dir + "/relleno");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    qint64 written = 0;
    while (::write(fd, block.constData(), block.size()) == block.size())
        written += block.size();
    const bool ok = ::ftruncate(fd, std::max<qint64>(written - freeBytes, 0)) == 0;
    ::close(fd);
    return ok;
}

struct ExportRun {
    QStringList Messages;
    QStringList Errors;
};

ExportRun Accept(ReportFixture& t)
{
    t.Messages.clear();
    t.Errors.clear();
    QTest::mouseClick(t.Form()->BitBtnAcepta, Qt::LeftButton);
    return {t.Messages, t.Errors};
}

TEST_F(ExportFaults, AFolderThatCannotTakeTheFileGivesOneMessageNamingItAndLeavesNothing)
{
    LoadSqlite();
    struct Case {
        const char* name;
        // Prepares the folder; an empty result skips the case and says why in `why`.
        std::function<QString(QString& why)> prepare;
        const char* message;
        rlim_t sizeLimit = RLIM_INFINITY; // the export runs under this file-size limit
        QStringList left = {};            // what the folder held before and still holds
        bool toldBefore = false;          // refused before the grouped query: the grid stays
    };
    const QString root = ExportDir + "/carpetas";
    QDir().mkpath(root);
    struct Mounts {
        QStringList dirs;
        ~Mounts() { for (const QString& d : dirs) faults::Unmount(d); }
    } mounts;
    QStringList& mounted = mounts.dirs;
    const Case cases[] = {
        {"missing folder", [&](QString&) { return root + "/no-existe"; }, "No existe la carpeta de exportación",
         RLIM_INFINITY, {}, true},
        {"disk full (tmpfs)", [&](QString& why) -> QString {
             const QString dir = root + "/llena";
             QDir().mkpath(dir);
             if (!faults::MountTmpfs(dir, 64, false)) {
                 why = "no tmpfs can be mounted here; the file-size limit case covers a full disk";
                 return {};
             }
             mounted << dir;
             return Fill(dir, 4096) ? dir : QString();
         }, "no queda espacio en el disco. Se habían escrito ", RLIM_INFINITY, {"relleno"}},
        {"file-size limit", [&](QString&) {
             const QString dir = root + "/limite";
             QDir().mkpath(dir);
             return dir;
         }, "supera el tamaño máximo permitido", 2048},
        {"read-only folder", [&](QString& why) -> QString {
             const QString dir = root + "/solo-lectura";
             QDir().mkpath(dir);
             if (geteuid() == 0) {
                 // Permissions do not stop root; a read-only mount does.
                 if (!faults::MountTmpfs(dir, 64, true)) {
                     why = "root, and no read-only tmpfs can be mounted here";
                     return {};
                 }
                 mounted << dir;
             } else if (!QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner)) {
                 return {};
             }
             return dir;
         }, geteuid() == 0 ? "solo lectura" : "permiso denegado", RLIM_INFINITY, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const QString folder = c.prepare(why);
        if (folder.isEmpty()) {
            ASSERT_FALSE(why.isEmpty()) << "the folder could not be prepared";
            std::cout << "[  SKIPPED ] " << c.name << ": " << why.toStdString() << '\n';
            continue;
        }
        qputenv("ZENTIX_EXPORT_DIR", folder.toLocal8Bit());
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();

        ExportRun run;
        if (c.sizeLimit == RLIM_INFINITY) {
            run = Accept(*this);
        } else {
            // A soft limit on this process for the one export, raised again right after. (A forked
            // child would hang on the paint threads it does not inherit.)
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limited{c.sizeLimit, saved.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            run = Accept(*this);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join('|').toStdString();
        // A folder that takes no file at all is told before the grouped query, and the grid stays
        // for the next Accept; one that fills up while written is told after the file's notice.
        ASSERT_EQ(run.Messages.size(), c.toldBefore ? 1 : 2) << run.Messages.join('|').toStdString();
        if (!c.toldBefore) {
            EXPECT_EQ(run.Messages[0], QString::fromUtf8(faults::kExportInfo));
        }
        EXPECT_TRUE(run.Messages.last().contains(folder)) << "names the folder: " << run.Messages.last().toStdString();
        EXPECT_TRUE(run.Messages.last().contains(QString::fromUtf8(c.message))) << run.Messages.last().toStdString();
        EXPECT_EQ(faults::Entries(folder), c.left) << "no file and no temporary left";
        EXPECT_TRUE(faults::Entries(ExportDir) == QStringList{"carpetas"}) << faults::Entries(ExportDir).join(',').toStdString();
        EXPECT_EQ(Module()->QryNmRpans->Active(), c.toldBefore);
        EXPECT_EQ(Form()->LblNroRegistros->Caption(), "Nro. Registros: 0");

        faults::ExpectUsable(*this);
    }
    QFile::setPermissions(root + "/solo-lectura", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The folder the hooks below move away, and where to.
QByteArray gFolder, gMovedTo;
void MoveTheFolder()
{
    if (!gFolder.isEmpty() && ::rename(gFolder.constData(), gMovedTo.constData()) == 0)
        gFolder.clear();
}

// The window's folder moved just before the file takes its name, or just after: Aceptar's message
// box says so, and where the file went once it was placed; nothing is left in the moved folder
// when nothing was placed.
TEST_F(ExportFaults, AFolderMovedAsTheFileTakesItsNameIsToldByTheMessageBox)
{
    LoadSqlite();
    const QString folder = QDir(ExportDir).canonicalPath() + "/ventana", moved = folder + "-movida";
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after ? "after" : "before");
        ASSERT_TRUE(QDir().mkpath(folder));
        qputenv("ZENTIX_EXPORT_DIR", QFile::encodeName(folder));
        gFolder = QFile::encodeName(folder);
        gMovedTo = QFile::encodeName(moved);
        TncExcelExportFiles::SetBeforePlacingHook(after ? nullptr : &MoveTheFolder);
        TncExcelExportFiles::SetAfterPlacedHook(after ? &MoveTheFolder : nullptr);
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        const ExportRun run = Accept(*this);
        TncExcelExportFiles::SetBeforePlacingHook(nullptr);
        TncExcelExportFiles::SetAfterPlacedHook(nullptr);
        EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join('|').toStdString();
        ASSERT_EQ(run.Messages.size(), 2) << run.Messages.join('|').toStdString();
        const QString& told = run.Messages.last();
        if (after) {
            const QStringList files = faults::Entries(moved);
            ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
            EXPECT_EQ(told, QStringLiteral("La carpeta %1 se movió o se reemplazó justo cuando se guardaba el archivo: el archivo "
                                           "quedó en %2/%3, no en %1/%3").arg(folder, moved, files[0]));
            EXPECT_EQ(testxlsx::Read(moved + "/" + files[0])["sheets"].toArray()[0].toObject()["rows"].toArray().size(), 10);
        } else {
            EXPECT_TRUE(told.startsWith(QStringLiteral("La carpeta %1 se movió o se reemplazó mientras se generaba el archivo (la "
                                                       "carpeta en que se escribía está ahora en %2): no se guardó %1/").arg(folder, moved)))
                << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("y no se reemplazó nada"))) << told.toStdString();
            EXPECT_EQ(faults::Entries(moved), QStringList()) << "no file and no temporary";
        }
        EXPECT_FALSE(QFileInfo::exists(folder));
        ASSERT_TRUE(QDir(moved).removeRecursively());
    }
    faults::ExpectUsable(*this);
}

TEST_F(ExportFaults, RowsBeyondOneSheetContinueOnTheNextWithTheirHeaders)
{
    LoadSqlite();
    Module()->ncExcelExport->RowsPerSheet = 4;
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    QTest::mouseClick(Form()->BitBtnAcepta, Qt::LeftButton);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
    ASSERT_EQ(Messages, QStringList{QString::fromUtf8(faults::kExportInfo)});
    const QStringList files = faults::Entries(ExportDir);
    ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();

    const QString path = ExportDir + "/" + files[0];
    const QJsonArray sheets = testxlsx::Read(path)["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 4) << "three of rows and the summary";
    EXPECT_EQ(sheets[3].toObject()["name"].toString(), "Resumen");
    std::vector<double> values;
    QJsonArray firstHeader;
    for (int s = 0; s < 3; ++s) {
        const QJsonArray rows = sheets[s].toObject()["rows"].toArray();
        EXPECT_EQ(sheets[s].toObject()["name"].toString(), QStringLiteral("Hoja %1").arg(s + 1));
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows.size() - 1, s < 2 ? 4 : 1) << "sheet " << s + 1;
        if (s == 0)
            firstHeader = rows[0].toArray();
        EXPECT_EQ(rows[0].toArray(), firstHeader) << "the header on sheet " << s + 1;
        EXPECT_EQ(rows[0].toArray()[19].toObject()["v"].toString(), "Valor");
        for (int r = 1; r < rows.size(); ++r)
            values.push_back(rows[r].toArray()[19].toObject()["v"].toDouble());
    }
    std::sort(values.begin(), values.end());
    const std::vector<double> expected = {-60000, -36000, 45000.5, 80000, 125000, 720000,
                                          910000, 1500000, 1750001};
    EXPECT_EQ(values, expected) << "every grouped row once, none lost";
    // The summary adds up all three sheets.
    const QJsonObject summary = testxlsx::ReadSummary(path, "Resumen", "Empleados", "Filas", {"Tipo Identificación", "Identificación"});
    EXPECT_EQ(summary["summary"].toArray(), summary["recomputed"].toArray());
    EXPECT_EQ(summary["summary_total"].toObject(), summary["recomputed_total"].toObject());
    EXPECT_EQ(summary["summary_total"].toObject()["rows"].toInt(), 9);
}

} // namespace

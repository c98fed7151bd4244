// Pictures of the report for the documentation: the screen with rows, its calendar, and the
// progress window while the file is written. Run on a display (or offscreen), under any locale:
//   report_screenshots DATABASE FROM TO OUTDIR
#include "DNmRpans.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TZxFecha.h>
#include <ZentixControls/TncExcelExport.h>
#include <ZentixProcesos/Ugnproce.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QScrollBar>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "uso: report_screenshots BASE DESDE HASTA CARPETA\n");
        return 2;
    }
    InstallSpanishLocale();
    RegisterZNmRpansServer();
    const QString outDir = QString::fromLocal8Bit(argv[4]);
    QDir().mkpath(outDir);
    qputenv("ZENTIX_EXPORT_DIR", outDir.toLocal8Bit());
    qputenv("ZENTIX_OPEN_COMMAND", "none");
    gStProtocolo = QStringLiteral("SQLITE");
    gStParSrv = QString::fromLocal8Bit(argv[1]);
    Application->Tag = 1;
    QString failure;
    Application->OnException = [&](QObject*, const Exception& e) { failure = e.Message(); };
    Application->SetMessageHook([](const QString&, const QString&, int) { return IDOK; });
    CrearProceso();
    // Larger than designed, as a maximised window shows it: the grid takes the room.
    FrmNmRpans->resize(1200, 680);
    FrmNmRpans->show();
    QApplication::processEvents();

    FrmNmRpans->EdtFecInic->SetText(QString::fromLocal8Bit(argv[2]));
    FrmNmRpans->EdtFecFina->SetText(QString::fromLocal8Bit(argv[3]));
    FrmNmRpans->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
    FrmNmRpans->ZXDBQbe1->click();
    QApplication::processEvents();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    // The amounts in view, the largest first, as a click on the title "Valor" and a second sort them.
    TZentixDBgrid* grid = FrmNmRpans->ZentixDBgrid1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->Model()->FieldAt(c)->FieldName() == QStringLiteral("VAL_ACUM"))
            grid->sortByColumn(c, Qt::DescendingOrder);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    FrmNmRpans->grab().save(outDir + QStringLiteral("/report-screen.png"));
    // The smallest first: the deductions, negative and in red, whole however wide.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->Model()->FieldAt(c)->FieldName() == QStringLiteral("VAL_ACUM"))
            grid->sortByColumn(c, Qt::AscendingOrder);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    FrmNmRpans->grab().save(outDir + QStringLiteral("/report-screen-negatives.png"));

    // The calendar of the initial date, opened as a click opens it, and closed again unpicked.
    FrmNmRpans->ZxFecInic->SetFecha(FrmNmRpans->EdtFecInic->Text());
    FrmNmRpans->ZxFecInic->Click();
    QApplication::processEvents();
    if (QFrame* popup = FrmNmRpans->ZxFecInic->Popup()) {
        popup->grab().save(outDir + QStringLiteral("/calendar.png"));
        popup->close();
    }

    bool taken = false;
    DtmNmRpans->ncExcelExport->OnProgress = [&](std::size_t done, std::size_t total) {
        if (taken || done * 2 < total)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FrmInfoP50") && w->isVisible()) {
                QApplication::processEvents();
                w->grab().save(outDir + QStringLiteral("/progress-window.png"));
                taken = true;
            }
    };
    FrmNmRpans->BitBtnAcepta->click();
    QApplication::processEvents();
    // The status band after Aceptar: the file, its rows and their totals.
    const int top = FrmNmRpans->LblStatus->mapTo(FrmNmRpans, QPoint(0, 0)).y() - 4;
    FrmNmRpans->grab(QRect(0, top, FrmNmRpans->width(), FrmNmRpans->height() - top))
        .save(outDir + QStringLiteral("/status-band-exported.png"));
    std::printf("%s\n", qPrintable(DtmNmRpans->ncExcelExport->LastFile()));
    LiberarProceso();
    return failure.isEmpty() ? 0 : 1;
}

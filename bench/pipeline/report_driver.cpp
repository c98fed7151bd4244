// The report itself on the window path, driven as a user would: the plug-in's units loaded as the
// load export does, the screen filled, the query button clicked (conditions answered with none),
// then Aceptar clicked with the message boxes answered and the file sent to a given path.
//
//   report_driver query|accept SQLITE file.db FROM TO [out.xlsx]
//   ZENTIX_PASSWORD=... report_driver query|accept POSTGRESQL host:port database user FROM TO [out.xlsx]
//
// "query": the time from the click until the rows are in the dataset and the grid has painted its
// first page, the values' size, the peak resident memory after it, and the grid scrolled by pages.
// "accept": the query first (untimed), then Aceptar until the file is complete, split into the
// grouped query, the copy under the progress window, and the writing of the file.
// Prints "RESULT key=value ..." lines for bench/run.
#include "DNmRpans.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TncExcelExport.h>
#include <ZentixProcesos/Ugnproce.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::char_traits<char>::length(key);
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(n));
    return -1;
}

double Seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void RunQuery(const QString& from, const QString& to)
{
    FrmNmRpans->EdtFecInic->SetText(from);
    FrmNmRpans->EdtFecFina->SetText(to);
    FrmNmRpans->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>& out) {
        out.clear();
        return true;
    };
    FrmNmRpans->ZXDBQbe1->click();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZENTIX_OPEN_COMMAND", "none");
    QApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    const bool ok = a.size() >= 2 && (a[0] == "query" || a[0] == "accept");
    const bool pg = ok && a[1].compare("POSTGRESQL", Qt::CaseInsensitive) == 0;
    const bool accept = ok && a[0] == "accept";
    const qsizetype need = (pg ? 7 : 5) + (accept ? 1 : 0);
    if (!ok || a.size() != need) {
        std::fprintf(stderr, "uso: report_driver query|accept SQLITE archivo DESDE HASTA [salida.xlsx]\n"
                             "     report_driver query|accept POSTGRESQL servidor base usuario DESDE HASTA [salida.xlsx]\n");
        return 2;
    }
    const int dates = pg ? 5 : 3;
    const QString from = a[dates], to = a[dates + 1];

    RegisterZNmRpansServer();
    QStringList errors;
    Application->OnException = [&](QObject*, const Exception& e) { errors << e.Message(); };
    QElapsedTimer clock;
    double copyEnd = -1;
    long peakAfterCopyKb = -1;
    Application->SetMessageHook([&](const QString& text, const QString&, int) {
        if (copyEnd < 0 && clock.isValid()) {
            copyEnd = Seconds(clock);
            peakAfterCopyKb = StatusKb("VmHWM:");
        }
        return IDOK;
    });
    gStProtocolo = a[1].toUpper();
    gStParSrv = a[2];
    if (pg) {
        gStAliasCnx = a[3];
        gStParUsu = a[4];
        gStParPas = qEnvironmentVariable("ZENTIX_PASSWORD");
    }
    Application->Tag = 1;
    CrearProceso();
    FrmNmRpans->show();
    QApplication::setActiveWindow(FrmNmRpans);
    QApplication::processEvents();

    TZentixDBgrid* grid = FrmNmRpans->ZentixDBgrid1;
    NClientDataSet* detail = DtmNmRpans->QryNmRpans;
    auto failed = [&] {
        if (errors.isEmpty())
            return false;
        std::fprintf(stderr, "%s\n", qPrintable(errors.join('\n')));
        return true;
    };

    if (!accept) {
        QElapsedTimer t;
        t.start();
        RunQuery(from, to);
        const double inDataset = Seconds(t);
        grid->viewport()->repaint();
        const double painted = Seconds(t);
        if (failed() || !detail->Active())
            return 1;
        std::size_t bytes = 0;
        for (const TColumnData& column : detail->Packet()->Columns)
            bytes += column.ValueBytes();
        const double peakMb = StatusKb("VmHWM:") / 1024.0;

        // The grid scrolled a page at a time, by its scroll bar, as a user dragging through it.
        QScrollBar* bar = grid->verticalScrollBar();
        std::vector<double> pages;
        for (int i = 0; i < 200 && bar->value() < bar->maximum(); ++i) {
            QElapsedTimer p;
            p.start();
            bar->setValue(bar->value() + bar->pageStep());
            grid->viewport()->repaint();
            pages.push_back(p.nsecsElapsed() / 1e6);
        }
        std::printf("RESULT phase=query seconds=%.3f in_dataset_seconds=%.3f rows=%d value_mb=%.1f "
                    "peak_rss_after_query_mb=%.1f page_scroll_median_ms=%.3f page_scroll_max_ms=%.3f pages=%zu\n",
                    painted, inDataset, detail->RecordCount(), bytes / 1048576.0, peakMb, Median(pages),
                    pages.empty() ? 0.0 : *std::max_element(pages.begin(), pages.end()), pages.size());
    } else {
        RunQuery(from, to);
        if (failed() || !detail->Active() || detail->IsEmpty())
            return 1;
        NClientDataSet* grouped = DtmNmRpans->QryAgrNmRpans;
        double groupedOpen = -1;
        int groupedRows = 0;
        long peakAfterGroupedKb = -1;
        const auto afterOpen = grouped->AfterOpen;
        grouped->AfterOpen = [&](TDataSet* ds) {
            groupedOpen = Seconds(clock);
            peakAfterGroupedKb = StatusKb("VmHWM:");
            groupedRows = ds->RecordCount();
            if (afterOpen)
                afterOpen(ds);
        };
        const QString out = QFileInfo(a.back()).absoluteFilePath();
        QFile::remove(out);
        DtmNmRpans->ncExcelExport->OutputFile = out;
        clock.start();
        FrmNmRpans->BitBtnAcepta->click();
        const double total = Seconds(clock);
        if (failed() || !QFileInfo::exists(out))
            return 1;
        std::printf("RESULT phase=accept seconds=%.3f grouped_query_seconds=%.3f copy_seconds=%.3f write_seconds=%.3f "
                    "rows=%d file_mb=%.1f peak_rss_mb=%.1f peak_rss_after_grouped_mb=%.1f peak_rss_after_copy_mb=%.1f\n",
                    total, groupedOpen, copyEnd - groupedOpen, total - copyEnd, groupedRows,
                    QFileInfo(out).size() / 1048576.0, StatusKb("VmHWM:") / 1024.0, peakAfterGroupedKb / 1024.0,
                    peakAfterCopyKb / 1024.0);
    }
    LiberarProceso();
    return 0;
}

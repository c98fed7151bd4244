// Opens a result of 1,100,000 rows and 20 columns in a client dataset, shows it in the striped
// grid offscreen and times the open, the pass over all the rows of the number and date columns
// that sizes them (part of the open), the first page and page-by-page scrolling, both by the
// scroll bar and by Page Down (which also moves the dataset's cursor).
//
//   QT_QPA_PLATFORM=offscreen grid_bench [rows] [pages]
#include "ZentixControls/TZentixDBgrid.h"
#include <vcl/Controls.h>
#include <vcl/DBClient.h>
#include <vcl/DateTime.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ColumnShape {
    const char* Name;
    TFieldType Type;
    int Size;
};

// The columns of the report's detail rows: codes, names, dates and amounts.
const ColumnShape kShapes[] = {
    {"COD_EMPR", TFieldType::ftSmallint, 0}, {"TIP_DOCU", TFieldType::ftString, 2},  {"COD_EMPL", TFieldType::ftLargeint, 0},
    {"NOM_EMPL", TFieldType::ftString, 30},  {"APE_EMPL", TFieldType::ftString, 30}, {"COD_INTE", TFieldType::ftString, 10},
    {"TIP_CONT", TFieldType::ftString, 2},   {"COD_AREA", TFieldType::ftString, 10}, {"COD_TNOM", TFieldType::ftString, 1},
    {"SEX_EMPL", TFieldType::ftString, 1},   {"COD_NIV1", TFieldType::ftString, 10}, {"NOM_NIVE", TFieldType::ftString, 40},
    {"COD_CCOS", TFieldType::ftString, 10},  {"COD_CONC", TFieldType::ftInteger, 0}, {"FEC_ACUM", TFieldType::ftDateTime, 0},
    {"FEC_FINA", TFieldType::ftDateTime, 0}, {"NOM_CONC", TFieldType::ftString, 40}, {"TIP_CONC", TFieldType::ftString, 1},
    {"VAL_ACUM", TFieldType::ftFloat, 0},    {"CAN_ACUM", TFieldType::ftFloat, 0},
};

TDataPacketPtr MakePacket(std::size_t rows)
{
    auto packet = std::make_shared<TDataPacket>();
    const TDateTime base = EncodeDate(2020, 1, 1);
    std::string text;
    for (const ColumnShape& s : kShapes) {
        TColumnData c;
        c.Name = QString::fromLatin1(s.Name);
        c.DataType = s.Type;
        c.Size = s.Size;
        c.Reserve(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            switch (s.Type) {
            case TFieldType::ftString:
                text.assign(s.Name, 3);
                text += ' ';
                text += std::to_string(r * 7919 % 100003);
                if (text.size() > std::size_t(s.Size))
                    text.resize(std::size_t(s.Size));
                c.AppendString(text);
                break;
            case TFieldType::ftDateTime: c.AppendFloat(base + double(r % 1500)); break;
            // A fifth of the amounts negative, as deductions are.
            case TFieldType::ftFloat: c.AppendFloat(double(int64_t(r % 100000) - 20000) * 1.25); break;
            default: c.AppendInt(int64_t(r)); break;
            }
        }
        packet->Columns.push_back(std::move(c));
    }
    return packet;
}

// Collects one time per page; the mean is left to the caller, which divides TotalMs by its page
// count.
struct Figures {
    double TotalMs = 0;
    double MaxMs = 0;
    std::vector<double> All;
    void Add(double ms)
    {
        TotalMs += ms;
        MaxMs = std::max(MaxMs, ms);
        All.push_back(ms);
    }
    // Sorts the samples in place, so their order of arrival is lost. With an even count it takes
    // the upper of the two middle values: of 300, the one at index 150. Without samples it gives
    // 0.
    double Median()
    {
        std::sort(All.begin(), All.end());
        return All.empty() ? 0 : All[All.size() / 2];
    }
};

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 1'100'000;
    const int pages = argc > 2 ? std::stoi(argv[2]) : 300;

    QElapsedTimer t;
    t.start();
    TDataPacketPtr packet = MakePacket(rows);
    std::printf("packet: %zu rows x %zu columns built in %.1f ms\n", packet->RowCount(), packet->Columns.size(), Ms(t));

    TClientDataSet ds(nullptr, QStringLiteral("QryNmRpans"));
    // Fields of its own, as the report's query has, with the report's formats: amounts with two
    // decimals, quantities with as many as they need.
    for (const ColumnShape& s : kShapes)
        ds.AddField({QString::fromLatin1(s.Name), s.Type, s.Size});
    ds.FieldByName(QStringLiteral("VAL_ACUM"))->DisplayFormat = QStringLiteral("#,##0.00");
    ds.FieldByName(QStringLiteral("CAN_ACUM"))->DisplayFormat = QStringLiteral("0.##########");
    TDataSource source(nullptr, QStringLiteral("DtsFrm"));
    source.SetDataSet(&ds);
    // The report's grid: its size, colours and options.
    TZentixDBgrid grid(nullptr, QStringLiteral("ZentixDBgrid1"));
    grid.resize(649, 154);
    grid.SetColor(vclcolors::clInfoBk);
    grid.SetColorFilaA(vclcolors::clWhite);
    grid.SetColorFilaB(vclcolors::clInfoBk);
    grid.SetColorFoco(vclcolors::clHighlight);
    grid.SetOptions(grid.Options() | dgEditing | dgAlwaysShowEditor | dgTitleClick | dgTitleHotTrack);
    grid.SetDataSource(&source);
    grid.show();
    app.processEvents();

    t.restart();
    ds.SetData(packet);
    const double openMs = Ms(t);
    TZentixDBgridModel* model = grid.Model();
    model->ResetConversions();
    t.restart();
    grid.viewport()->repaint();
    const double firstPageMs = Ms(t);
    std::printf("open: %.2f ms; first page painted in %.2f ms (%llu cells converted)\n", openMs, firstPageMs,
                (unsigned long long)model->Conversions());

    // The open sizes the columns once; the same pass again on its own, column by column.
    int passed = 0;
    double widthMs = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        t.restart();
        const bool whole = model->WidestText(c).has_value();
        const double ms = Ms(t);
        if (!whole)
            continue;
        ++passed;
        widthMs += ms;
        std::printf("  width pass, %s: %.2f ms\n", qPrintable(model->FieldAt(c)->FieldName()), ms);
    }
    std::printf("width pass: %.2f ms over %d number and date columns of %d rows, %.0f%% of the open that runs it\n",
                widthMs, passed, ds.RecordCount(), 100 * widthMs / openMs);

    QScrollBar* bar = grid.verticalScrollBar();
    Figures byBar;
    model->ResetConversions();
    for (int i = 0; i < pages; ++i) {
        t.restart();
        bar->setValue(bar->value() + bar->pageStep());
        grid.viewport()->repaint();
        byBar.Add(Ms(t));
    }
    std::printf("scroll bar, %d pages: mean %.3f ms, median %.3f ms, max %.3f ms, %.1f cells per page\n", pages,
                byBar.TotalMs / pages, byBar.Median(), byBar.MaxMs, double(model->Conversions()) / pages);

    Figures byKey;
    grid.setFocus();
    for (int i = 0; i < pages; ++i) {
        t.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&grid, &press);
        grid.viewport()->repaint();
        byKey.Add(Ms(t));
    }
    std::printf("Page Down, %d pages: mean %.3f ms, median %.3f ms, max %.3f ms; dataset at row %d of %d\n", pages,
                byKey.TotalMs / pages, byKey.Median(), byKey.MaxMs, ds.RecNo(), ds.RecordCount());

    t.restart();
    ds.Last();
    grid.viewport()->repaint();
    std::printf("jump to the last row: %.2f ms\n", Ms(t));
    t.restart();
    ds.Close();
    grid.viewport()->repaint();
    std::printf("close: %.2f ms\n", Ms(t));
    return 0;
}

// Time and peak memory of exporting 1.1 million rows of the report's 21-column export table, and
// of a bare libxlsxwriter loop writing the same cells from plain vectors, for comparison. The
// exporter writes the file three times without the summary sheet and three times with the
// report's summary by concept, alternately, and prints what the summary adds to the best time.
// "whole" and "blocks" write the file once with the summary, from a dataset of all the rows or
// from blocks of 16384 rows made as the exporter asks for them and dropped once written, and give
// the process's peak memory (ru_maxrss).
//   export_bench exporter | bare | whole | blocks [rows]   (one phase per process, so each peak is its own)
// The file goes to ZENTIX_EXPORT_DIR when set, else a temporary folder, and is removed after.
#include "ZentixControls/TncExcelExport.h"
#include "vcl/DBClient.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <xlsxwriter.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace {

// Finds the line of /proc/self/status that starts with `key` and reads the number after it. The
// key has to carry its colon, because std::stol starts right behind the matched text: it skips the
// blanks and stops before the unit. Without such a line the result is -1.
long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// The steady clock keeps a change of the system time during a run out of the measurement.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The current memory can fall between two calls, but the peak is the process's high-water mark: a
// later line repeats an earlier phase's peak unless it went beyond it.
void Report(const char* what, double seconds)
{
    std::printf("%-40s %8.3f s   RSS %7.1f MB   peak RSS %7.1f MB\n", what, seconds, StatusKb("VmRSS:") / 1024.0,
                StatusKb("VmHWM:") / 1024.0);
    // Flushed at once, so each phase's line shows when the phase ends even if the output goes to a
    // pipe.
    std::fflush(stdout);
}

// The report's export table.
struct TSpec {
    // Also the key by which MakeValues, Describe and RunBare single out columns, so renaming one
    // here changes how it is filled or formatted.
    const char* Name;
    TFieldType Type;
    // For a string column it must be at least 1, since MakeValues takes a remainder by it; the
    // other types leave it 0.
    int Size;
};
const TSpec kColumns[] = {
    {"TIP_DOCU", TFieldType::ftString, 1},   {"COD_EMPL", TFieldType::ftFloat, 0},
    {"COD_INTE", TFieldType::ftString, 20},  {"TIP_CONT", TFieldType::ftString, 1},
    {"COD_AREA", TFieldType::ftInteger, 0},  {"COD_TNOM", TFieldType::ftSmallint, 0},
    {"COD_GRUN", TFieldType::ftString, 16},  {"SEX_EMPL", TFieldType::ftString, 1},
    {"COD_NIV1", TFieldType::ftInteger, 0},  {"COD_TIPO", TFieldType::ftString, 16},
    {"NOM_TIPO", TFieldType::ftString, 16},  {"NOM_NIVE", TFieldType::ftString, 8},
    {"COD_CCOS", TFieldType::ftSmallint, 0}, {"COD_CREL", TFieldType::ftString, 16},
    {"COD_CONC", TFieldType::ftSmallint, 0}, {"FEC_ACUM", TFieldType::ftDateTime, 0},
    {"FEC_FINA", TFieldType::ftDateTime, 0}, {"NOM_CONC", TFieldType::ftString, 40},
    {"TIP_CONC", TFieldType::ftString, 1},   {"VAL_ACUM", TFieldType::ftFloat, 0},
    {"CAN_ACUM", TFieldType::ftFloat, 0},
};
// Sizes the value vectors and the field array, so a column added to the table is carried through
// both phases.
constexpr int kColumnCount = int(std::size(kColumns));

// Cell values as both phases write them: plain vectors per column, texts in one arena.
struct TColumnValues {
    // One number per row for the columns that are not strings; empty for the string ones.
    std::vector<double> Numbers;
    std::string Arena;
    // Text r lies between Offsets[r] and Offsets[r + 1], hence the leading 0 and one entry more
    // than there are rows. 32 bits limit a column's texts to 4 GiB.
    std::vector<std::uint32_t> Offsets{0};
};

// Sixty concepts, each with its name and type, drawn at random for each row; twenty rows an
// employee, whose identification type goes with the number.
constexpr unsigned kConcepts = 60;

// The product wraps as unsigned arithmetic does, and its upper bits pick the concept. Row 0 gives
// 0; row 1 gives 1097081 % 60 = 41, which becomes code 42. Only the row number counts, so the
// three concept columns of a row agree without sharing state.
unsigned ConceptOf(int row) { return (unsigned(row) * 2246822519u >> 11) % kConcepts; }

// Makes rows `first` to `first + rows - 1`, stored from index 0. Every value comes from the
// absolute row number and the column, so consecutive blocks hold the same data as one call for all
// the rows.
std::vector<TColumnValues> MakeValues(int rows, int first = 0)
{
    const std::string letters = "Liquidación de nómina ÁÉÍÓÚ ñ concepto general del periodo mensual";
    std::vector<TColumnValues> columns(kColumnCount);
    const TDateTime start = EncodeDate(2020, 1, 1);
    for (int c = 0; c < kColumnCount; ++c) {
        const TSpec& spec = kColumns[c];
        TColumnValues& v = columns[c];
        if (spec.Type == TFieldType::ftString)
            v.Offsets.reserve(rows + 1);
        else
            v.Numbers.reserve(rows);
        for (int r = first; r < first + rows; ++r) {
            // A repeatable scramble instead of a random generator: unsigned wrap-around is
            // intended, and the column's term keeps two columns from getting the same sequence.
            const unsigned mix = unsigned(r) * 2654435761u + unsigned(c) * 40503u;
            const unsigned code = ConceptOf(r) + 1;
            // Each row of a string column must add exactly one offset, or TextAt would give the
            // rows after it the wrong text.
            auto text = [&](const std::string& value) {
                v.Arena += value;
                v.Offsets.push_back(std::uint32_t(v.Arena.size()));
            };
            // The columns tied to a concept or an employee are settled by name before the switch,
            // which would otherwise give them values unrelated to each other.
            if (std::strcmp(spec.Name, "COD_CONC") == 0) {
                v.Numbers.push_back(double(code));
                continue;
            }
            if (std::strcmp(spec.Name, "NOM_CONC") == 0) {
                text("Concepto de nómina " + std::to_string(code));
                continue;
            }
            if (std::strcmp(spec.Name, "TIP_CONC") == 0) {
                // The type follows from the code (1 gives R, 2 gives C, 3 gives D), so a concept
                // never appears with two types and the summary has at most 60 groups.
                text(std::string(1, "DRC"[code % 3]));
                continue;
            }
            if (std::strcmp(spec.Name, "TIP_DOCU") == 0) {
                // Every tenth employee gets E: rows 0 to 19, then 200 to 219. The number in
                // COD_EMPL uses the same r / 20, so the pair stays together even when a block ends
                // inside an employee, as at row 16384, the fifth row of employee 10000819.
                text((r / 20) % 10 == 0 ? "E" : "C");
                continue;
            }
            switch (spec.Type) {
            case TFieldType::ftString: {
                // Lengths from 1 to the column's size; cut on a character boundary.
                std::size_t length = 1 + mix % unsigned(spec.Size);
                while (length < letters.size() && (static_cast<unsigned char>(letters[length]) & 0xC0) == 0x80)
                    ++length;
                v.Arena.append(letters, (mix >> 8) % 8, length);
                v.Offsets.push_back(std::uint32_t(v.Arena.size()));
                break;
            }
            case TFieldType::ftFloat:
                // Amounts run from 0.00 to 99999.99 and are never negative.
                v.Numbers.push_back(std::strcmp(spec.Name, "COD_EMPL") == 0 ? double(10000000 + r / 20)
                                                                             : (mix % 10000000) / 100.0);
                break;
            // Whole days, 0 to 1499 after the start, so the last possible date is 8 February 2024.
            case TFieldType::ftDateTime: v.Numbers.push_back(start + (mix % 1500)); break;
            // At most 29999, which fits the small integer columns as well as the integer ones.
            default: v.Numbers.push_back(double(mix % 30000)); break;
            }
        }
    }
    return columns;
}

// The view points into the arena, so it holds only while `v` lives unchanged. `row` counts from
// the start of these values, not from the whole table.
std::string_view TextAt(const TColumnValues& v, int row)
{
    return std::string_view(v.Arena.data() + v.Offsets[row], v.Offsets[row + 1] - v.Offsets[row]);
}

// Rows number `first` on of the export table.
void Fill(TClientDataSet& ds, int rows, int first = 0)
{
    // The fields are added in the table's order, on which the access by index below relies. With
    // no rows the result is just the described columns.
    for (const TSpec& spec : kColumns)
        ds.AddField({QString::fromLatin1(spec.Name), spec.Type, spec.Size});
    ds.CreateDataSet();
    {
        // The plain vectors stay alive while the dataset fills, so the peak of a full fill covers
        // both copies of the data.
        const std::vector<TColumnValues> values = MakeValues(rows, first);
        TField* fields[kColumnCount];
        // Looked up once, so the loop over the rows doesn't fetch each field again for every cell.
        for (int c = 0; c < kColumnCount; ++c)
            fields[c] = ds.Fields()[c];
        // MakeValues has already applied `first`; here the rows count from 0.
        for (int r = 0; r < rows; ++r) {
            ds.Append();
            for (int c = 0; c < kColumnCount; ++c) {
                const TSpec& spec = kColumns[c];
                if (spec.Type == TFieldType::ftString)
                    fields[c]->SetAsString(QString::fromUtf8(TextAt(values[c], r)));
                else if (spec.Type == TFieldType::ftDateTime)
                    fields[c]->SetAsDateTime(values[c].Numbers[r]);
                else if (spec.Type == TFieldType::ftFloat)
                    fields[c]->SetAsFloat(values[c].Numbers[r]);
                else
                    fields[c]->SetAsInteger(int(values[c].Numbers[r]));
            }
            ds.Post();
        }
    }
}

// The report's columns and formats, on `ds`.
void Describe(TncExcelExport& exporter, TClientDataSet& ds)
{
    // The exporter is given a pointer, so callers declare the dataset before the exporter and it
    // is destroyed after it.
    exporter.SetDataSet(&ds);
    for (const TSpec& spec : kColumns)
        exporter.CamposExportar.Add(QString::fromLatin1(spec.Name));
    // The part after the semicolon is for negative numbers; the generated amounts don't reach it.
    exporter.NumberFormats = {{QStringLiteral("VAL_ACUM"), QStringLiteral("#,##0.00;[Red]-#,##0.00")},
                              {QStringLiteral("CAN_ACUM"), QStringLiteral("General;[Red]-General")}};
}

// The report's summary by concept.
TExportSummary ReportSummary()
{
    TExportSummary summary;
    summary.SheetName = QStringLiteral("Resumen");
    summary.GroupNoun = QStringLiteral("concepto");
    // Texts for the sheet only: the generated rows are not limited to this period.
    summary.Parameters = {{QStringLiteral("Fecha Inicial"), QStringLiteral("01/01/2020")},
                          {QStringLiteral("Fecha Final"), QStringLiteral("31/12/2023")}};
    summary.GroupFields = {QStringLiteral("COD_CONC"), QStringLiteral("NOM_CONC"), QStringLiteral("TIP_CONC")};
    // An employee is the pair of type and number, not the number alone.
    summary.DistinctFields = {QStringLiteral("TIP_DOCU"), QStringLiteral("COD_EMPL")};
    summary.SumFields = {QStringLiteral("CAN_ACUM"), QStringLiteral("VAL_ACUM")};
    // Seven titles in the order of the columns: three group fields, the distinct employees, the
    // rows, then the sums in the order of SumFields.
    summary.Headers = {QStringLiteral("Cód. Concepto"), QStringLiteral("Nombre del Concepto"), QStringLiteral("Tipo Concepto"),
                       QStringLiteral("Empleados"),     QStringLiteral("Filas"),               QStringLiteral("Cantidad"),
                       QStringLiteral("Valor")};
    return summary;
}

double PeakMb()
{
    // Zeroed first, so a failed call reads as 0. Linux gives ru_maxrss in kilobytes, hence the
    // single division.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// One export with the summary, of a dataset of all the rows or of blocks made on the fly.
int RunOnce(int rows, bool blocks, const QString& folder)
{
    constexpr int kBlockRows = 16384;
    TClientDataSet described(nullptr, QStringLiteral("CdsAgrNmRpans"));
    const auto t = std::chrono::steady_clock::now();
    // With blocks this dataset stays empty and only tells the exporter the columns.
    Fill(described, blocks ? 0 : rows);
    const double filled = Seconds(t);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    Describe(exporter, described);
    exporter.Summary = ReportSummary();
    exporter.OutputFile = folder + QStringLiteral("/exportador.xlsx");
    const auto started = std::chrono::steady_clock::now();
    if (blocks) {
        int made = 0;
        // Called until it returns null. For 1,100,000 rows it makes 67 full blocks and a last one
        // of 2272 rows. No reference is kept here, so a block's memory goes as soon as the
        // exporter releases it.
        exporter.ExportBlocks([&]() -> std::shared_ptr<TDataSet> {
            if (made >= rows)
                return nullptr;
            const int count = std::min(kBlockRows, rows - made);
            auto block = std::make_shared<TClientDataSet>(nullptr, QStringLiteral("CdsBloque"));
            Fill(*block, count, made);
            made += count;
            return block;
        }, std::size_t(rows));
    } else {
        exporter.ExportDataSet();
    }
    const double seconds = Seconds(started);
    std::printf("%s, %d rows: dataset filled %.3f s, export %.3f s%s, file %.1f MB, peak RSS %.1f MB\n",
                blocks ? "ExportBlocks" : "ExportDataSet", rows, filled, seconds, blocks ? " (the blocks' filling included)" : "",
                QFileInfo(exporter.LastFile()).size() / 1048576.0, PeakMb());
    QFile::remove(exporter.LastFile());
    return 0;
}

int RunExporter(int rows, const QString& folder)
{
    auto t = std::chrono::steady_clock::now();
    TClientDataSet ds(nullptr, QStringLiteral("CdsAgrNmRpans"));
    Fill(ds, rows);
    Report("dataset filled", Seconds(t));

    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    Describe(exporter, ds);
    const TExportSummary summary = ReportSummary();
    exporter.OutputFile = folder + QStringLiteral("/exportador.xlsx");
    // Larger than any real time, so the first round of each kind sets the best.
    double best[2] = {1e300, 1e300};
    double sizes[2] = {0, 0};
    // Even rounds go without the summary, odd ones with it; taking turns spreads any drift of the
    // machine over both kinds. The flag also serves as index: 0 without, 1 with.
    for (int round = 0; round < 6; ++round) {
        const bool withSummary = round % 2 == 1;
        // The exporter is reused, so the summary has to be emptied again on every other round.
        exporter.Summary = withSummary ? summary : TExportSummary();
        t = std::chrono::steady_clock::now();
        exporter.ExportDataSet();
        const double seconds = Seconds(t);
        Report(withSummary ? "ExportDataSet, with the summary" : "ExportDataSet, without the summary", seconds);
        best[withSummary] = std::min(best[withSummary], seconds);
        // The size has to be read before the file is removed.
        sizes[withSummary] = QFileInfo(exporter.LastFile()).size() / 1048576.0;
        QFile::remove(exporter.LastFile());
    }
    std::printf("file %.1f MB (%.1f MB with the summary), %d rows x %d columns\n", sizes[0], sizes[1], rows, kColumnCount);
    std::printf("best of three: %.3f s without the summary, %.3f s with it: the summary adds %.3f s (%.1f %%)\n", best[0],
                best[1], best[1] - best[0], 100.0 * (best[1] - best[0]) / best[0]);
    return 0;
}

int RunBare(int rows, const QString& folder)
{
    auto t = std::chrono::steady_clock::now();
    const std::vector<TColumnValues> values = MakeValues(rows);
    Report("plain vectors filled", Seconds(t));

    // Restarted so that making the values stays out of the loop's time.
    t = std::chrono::steady_clock::now();
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/bare.xlsx"));
    // The option takes a pointer to modifiable characters, so the array is a named one that lives
    // as long as the workbook.
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row in memory and writes finished rows to
    // a temporary file, so cells must come in row order: the titles first, then each row
    // downwards.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format* integer = workbook_add_format(workbook);
    format_set_num_format(integer, "0");
    lxw_format* amount = workbook_add_format(workbook);
    format_set_num_format(amount, "#,##0.00");
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_worksheet* sheet = nullptr;
    std::string cell;
    lxw_row_t at = 0;
    for (int r = 0; r < rows; ++r) {
        // One row of each sheet goes to the titles, leaving 1,048,575 for data; 1,100,000 rows put
        // the last 51,425 on "Hoja 2". Row 0 meets the condition too, so `sheet` is set before the
        // first cell is written.
        if (r % (LXW_ROW_MAX - 1) == 0) {
            const std::string name = "Hoja " + std::to_string(r / (LXW_ROW_MAX - 1) + 1);
            sheet = workbook_add_worksheet(workbook, name.c_str());
            worksheet_freeze_panes(sheet, 1, 0);
            for (int c = 0; c < kColumnCount; ++c)
                worksheet_write_string(sheet, 0, lxw_col_t(c), kColumns[c].Name, bold);
            at = 1;
        }
        for (int c = 0; c < kColumnCount; ++c) {
            const TSpec& spec = kColumns[c];
            const auto col = lxw_col_t(c);
            if (spec.Type == TFieldType::ftString) {
                const std::string_view text = TextAt(values[c], r);
                // The library needs a text ended by NUL, which a view into the arena is not;
                // reusing one string avoids an allocation for most cells.
                cell.assign(text.data(), text.size());
                worksheet_write_string(sheet, at, col, cell.c_str(), nullptr);
            } else if (spec.Type == TFieldType::ftDateTime) {
                // The day number is written as it is; the cell format alone makes it show as a
                // date.
                worksheet_write_number(sheet, at, col, values[c].Numbers[r], date);
            } else if (spec.Type == TFieldType::ftFloat && std::strcmp(spec.Name, "COD_EMPL") != 0) {
                worksheet_write_number(sheet, at, col, values[c].Numbers[r], amount);
            } else {
                worksheet_write_number(sheet, at, col, values[c].Numbers[r], integer);
            }
        }
        ++at;
    }
    // Closing assembles the file and frees the workbook, so it belongs to the measured time, and
    // the size can be read only afterwards.
    const lxw_error closed = workbook_close(workbook);
    Report("bare libxlsxwriter loop", Seconds(t));
    std::printf("file %.1f MB, %d rows x %d columns%s\n", QFileInfo(QFile::decodeName(path)).size() / 1048576.0, rows,
                kColumnCount, closed == LXW_NO_ERROR ? "" : " (close failed)");
    QFile::remove(QFile::decodeName(path));
    return closed == LXW_NO_ERROR ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Text that is no number becomes 0 and is refused below with the usage message.
    const int rows = argc > 2 ? std::atoi(argv[2]) : 1'100'000;
    if ((mode != "exporter" && mode != "bare" && mode != "whole" && mode != "blocks") || rows <= 0) {
        std::fprintf(stderr, "uso: export_bench exporter|bare|whole|blocks [filas]\n");
        return 2;
    }
    qputenv("ZENTIX_OPEN_COMMAND", "none");
    // Declared here so the folder outlives the run; its destructor removes it.
    QTemporaryDir scratch;
    const QString configured = qEnvironmentVariable("ZENTIX_EXPORT_DIR");
    const QString folder = configured.isEmpty() ? scratch.path() : configured;
    try {
        if (mode == "whole" || mode == "blocks")
            return RunOnce(rows, mode == "blocks", folder);
        return mode == "exporter" ? RunExporter(rows, folder) : RunBare(rows, folder);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

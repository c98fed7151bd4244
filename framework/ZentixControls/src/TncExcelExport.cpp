#include "ZentixControls/TncExcelExport.h"
#include "TncCsvWriter.h"
#include "TncExcelExportFiles.h"
#include "vcl/Clock.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <xlsxwriter.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TncExcelExportFiles;

constexpr lxw_row_t kMaxRowsPerSheet = LXW_ROW_MAX - 1; // one row goes to the header
constexpr lxw_col_t kMaxColumns = 16384;
constexpr std::size_t kMaxCellUnits = 32767;             // UTF-16 units a cell holds
constexpr std::size_t kProgressStep = 4096;
constexpr double kMaxColumnWidth = 60;
// The filter's drop-down button covers the end of the header text.
constexpr double kFilterButtonWidth = 2;

struct TWorkbookDeleter {
    // Frees an unclosed workbook and its row files without writing the output.
    void operator()(lxw_workbook* workbook) const noexcept { lxw_workbook_free(workbook); }
};
using TWorkbookPtr = std::unique_ptr<lxw_workbook, TWorkbookDeleter>;

enum class TCellKind { Integer, Identification, Amount, Boolean, Date, Text };

struct TColumn {
    TField* Field = nullptr;
    TCellKind Kind = TCellKind::Text;
    double Width = 10;
    std::string Header;
};

struct TFormats {
    lxw_format* Header = nullptr;
    lxw_format* Integer = nullptr;
    lxw_format* Amount = nullptr;
    lxw_format* Date = nullptr;
    lxw_format* DateTime = nullptr;
};

TCellKind KindOf(const TField* field)
{
    const TFieldType type = field->DataType();
    if (type == TFieldType::ftBoolean)
        return TCellKind::Boolean;
    if (IsIntegerType(type))
        return TCellKind::Integer;
    if (type == TFieldType::ftFloat)
        return field->FieldName().compare(QLatin1String("COD_EMPL"), Qt::CaseInsensitive) == 0
                   ? TCellKind::Identification
                   : TCellKind::Amount;
    if (IsDateTimeType(type))
        return TCellKind::Date;
    return TCellKind::Text;
}

// The short date format in the spreadsheet's number-format language. Text that is no token is
// quoted, so a letter of the format never turns into a spreadsheet code by accident.
//   "dd/MM/yyyy" -> dd/mm/yyyy      "d.m.yy" -> d"."m"."yy
std::string DateNumFormat(const QString& shortDateFormat)
{
    const QString format = shortDateFormat.trimmed().isEmpty() ? QStringLiteral("dd/MM/yyyy") : shortDateFormat;
    std::string out;
    QString literal;
    // Characters the number-format language shows as they are; anything else goes in quotes.
    static const QString plain = QStringLiteral("$-+/():!^&'~{}<>= ");
    auto flushLiteral = [&] {
        bool quoted = false;
        for (const QChar c : literal) {
            const bool asIs = plain.contains(c);
            if (asIs == quoted) {
                out += '"';
                quoted = !quoted;
            }
            out += QString(c).toStdString();
        }
        if (quoted)
            out += '"';
        literal.clear();
    };
    const int n = format.size();
    for (int i = 0; i < n;) {
        const QChar c = format.at(i);
        const QChar lower = c.toLower();
        int k = i;
        while (k < n && format.at(k).toLower() == lower)
            ++k;
        const int run = k - i;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && format.at(j) != c)
                literal += format.at(j++);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            literal += FormatSettings.DateSeparator;
            ++i;
            continue;
        }
        const char* token = nullptr;
        if (lower == QLatin1Char('d'))
            token = run >= 2 ? "dd" : "d";
        else if (lower == QLatin1Char('m'))
            token = run >= 2 ? "mm" : "m";
        else if (lower == QLatin1Char('y'))
            token = run <= 2 ? "yy" : "yyyy";
        if (!token) {
            literal += c;
            ++i;
            continue;
        }
        flushLiteral();
        out += token;
        i = k;
    }
    flushLiteral();
    return out;
}

// Characters a date of the short format takes on screen.
int DateTextWidth() { return FormatDateTime(FormatSettings.ShortDateFormat, EncodeDate(2000, 12, 31)).size(); }

// Spreadsheet serial of a date. The spreadsheet counts a 29 February 1900 that never was, so
// days before 1 March 1900 are one less; it shows nothing before 1900 or after 9999.
bool SpreadsheetSerial(TDateTime value, double& serial)
{
    if (!std::isfinite(value) || value < 2.0 || value >= 2958466.0)
        return false;
    serial = value < 61.0 ? value - 1.0 : value;
    return true;
}

bool HasTimeOfDay(TDateTime value)
{
    int h, mi, s, ms;
    DecodeTime(value, h, mi, s, ms);
    return h || mi || s;
}

// Cuts UTF-8 text to the cell limit, counting characters outside the BMP as two units.
std::size_t CellByteLength(std::string_view text)
{
    if (text.size() <= kMaxCellUnits)
        return text.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = length == 4 ? 2 : 1;
        if (units + width > kMaxCellUnits || i + length > text.size())
            break;
        units += width;
        i += length;
    }
    return i;
}

class TSheetWriter {
public:
    TSheetWriter(lxw_workbook* workbook, const std::vector<TColumn>& columns, const TFormats& formats,
                 const QString& folder)
        : FWorkbook(workbook), FColumns(columns), FFormats(formats), FFolder(folder)
    {
    }

    lxw_worksheet* AddSheet(int number, lxw_row_t dataRows)
    {
        const std::string name = "Hoja " + std::to_string(number);
        errno = 0;
        lxw_worksheet* sheet = workbook_add_worksheet(FWorkbook, name.c_str());
        if (!sheet)
            throw Exception(WriteFailure(FFolder, LXW_ERROR_CREATING_TMPFILE, errno));
        const auto lastColumn = static_cast<lxw_col_t>(FColumns.size() - 1);
        for (lxw_col_t c = 0; c <= lastColumn; ++c)
            Check(worksheet_set_column(sheet, c, c, FColumns[c].Width, nullptr));
        worksheet_freeze_panes(sheet, 1, 0);
        // Printed, a wide report fits the page width and repeats its header on every page.
        worksheet_set_landscape(sheet);
        worksheet_fit_to_pages(sheet, 1, 0);
        Check(worksheet_repeat_rows(sheet, 0, 0));
        Check(worksheet_autofilter(sheet, 0, 0, dataRows, lastColumn));
        for (lxw_col_t c = 0; c <= lastColumn; ++c)
            Check(worksheet_write_string(sheet, 0, c, FColumns[c].Header.c_str(), FFormats.Header));
        FSheets.push_back(sheet);
        return sheet;
    }

    void WriteRow(lxw_worksheet* sheet, lxw_row_t at, std::size_t row)
    {
        for (lxw_col_t c = 0; c < FColumns.size(); ++c) {
            const TColumn& column = FColumns[c];
            const TField* field = column.Field;
            if (field->IsNullAt(row))
                continue;
            switch (column.Kind) {
            case TCellKind::Integer:
                Check(worksheet_write_number(sheet, at, c, double(field->IntAt(row)), FFormats.Integer));
                break;
            case TCellKind::Boolean:
                Check(worksheet_write_boolean(sheet, at, c, field->IntAt(row) != 0, nullptr));
                break;
            case TCellKind::Identification:
            case TCellKind::Amount: {
                const double value = field->FloatAt(row);
                if (std::isfinite(value))
                    Check(worksheet_write_number(sheet, at, c, value,
                                                 column.Kind == TCellKind::Amount ? FFormats.Amount : FFormats.Integer));
                break;
            }
            case TCellKind::Date: {
                const TDateTime value = field->FloatAt(row);
                double serial;
                if (SpreadsheetSerial(value, serial))
                    Check(worksheet_write_number(sheet, at, c, serial,
                                                 HasTimeOfDay(value) ? FFormats.DateTime : FFormats.Date));
                else if (std::isfinite(value))
                    WriteText(sheet, at, c, DateTimeToStr(value).toStdString());
                break;
            }
            case TCellKind::Text:
                WriteText(sheet, at, c, field->Utf8At(row, FScratch));
                break;
            }
        }
    }

    // Rows go to each sheet's row file through stdio, whose failures the library does not
    // report: a full disk or the size limit would leave a silently cut sheet. The error flag is
    // read after every row, while errno still tells why.
    void CheckRowFile(lxw_worksheet* sheet)
    {
        if (sheet->optimize_tmpfile && std::ferror(sheet->optimize_tmpfile))
            RowFileFailed(sheet, errno);
    }

    // Pushes out what stdio still buffers, so the last rows are checked too.
    void FlushRowFiles()
    {
        for (lxw_worksheet* sheet : FSheets) {
            if (!sheet->optimize_tmpfile)
                continue;
            errno = 0;
            if (std::fflush(sheet->optimize_tmpfile) != 0 || std::ferror(sheet->optimize_tmpfile))
                RowFileFailed(sheet, errno);
        }
    }

    // Bytes of row data each sheet holds so far.
    std::vector<std::uint64_t> RowFileSizes() const
    {
        std::vector<std::uint64_t> sizes;
        for (lxw_worksheet* sheet : FSheets) {
            const off_t at = sheet->optimize_tmpfile ? ftello(sheet->optimize_tmpfile) : 0;
            sizes.push_back(at > 0 ? std::uint64_t(at) : 0);
        }
        return sizes;
    }

private:
    [[noreturn]] void RowFileFailed(lxw_worksheet* sheet, int error)
    {
        const off_t at = ftello(sheet->optimize_tmpfile);
        throw Exception(DiskFailure(FFolder, WriteErrorCause(error, FFolder, at > 0 ? std::uint64_t(at) : 0)));
    }

    void WriteText(lxw_worksheet* sheet, lxw_row_t at, lxw_col_t c, std::string_view text)
    {
        if (text.empty())
            return;
        // The library wants a terminated string; the view points into the column's arena.
        FCell.assign(text.data(), CellByteLength(text));
        // worksheet_write_string always stores text: a leading "=" stays a string.
        Check(worksheet_write_string(sheet, at, c, FCell.c_str(), nullptr));
    }

    void Check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw Exception(WriteFailure(FFolder, error, errno));
    }

    lxw_workbook* FWorkbook;
    const std::vector<TColumn>& FColumns;
    const TFormats& FFormats;
    QString FFolder;
    std::vector<lxw_worksheet*> FSheets;
    std::string FScratch;
    std::string FCell;
};

std::vector<TColumn> ResolveColumns(TDataSet* dataSet, const TStringList& names)
{
    if (names.Count() == 0)
        throw Exception(QStringLiteral("No hay campos para exportar de '%1'").arg(dataSet->objectName()));
    if (names.Count() > int(kMaxColumns))
        throw Exception(QStringLiteral("Una hoja admite como máximo %1 columnas; se pidieron %2")
                            .arg(kMaxColumns)
                            .arg(names.Count()));
    const int dateWidth = DateTextWidth();
    std::vector<TColumn> columns;
    for (const QString& name : names.Lines()) {
        TField* field = dataSet->FindField(name.trimmed());
        if (!field)
            throw Exception(QStringLiteral("No se puede exportar: el campo '%1' no existe en '%2'")
                                .arg(name, dataSet->objectName()));
        TColumn column;
        column.Field = field;
        column.Kind = KindOf(field);
        const QString label = field->DisplayLabel();
        QByteArray header = label.toUtf8();
        column.Header.assign(header.constData(), CellByteLength(std::string_view(header.constData(), header.size())));
        double width = field->DisplayWidth();
        if (column.Kind == TCellKind::Amount)
            width += width / 3 + 1; // thousands separators and the decimal point
        if (column.Kind == TCellKind::Date)
            width = std::max(width, double(dateWidth));
        width = std::max(width, double(label.size()) + kFilterButtonWidth);
        column.Width = std::clamp(width + 1, 4.0, kMaxColumnWidth);
        columns.push_back(std::move(column));
    }
    return columns;
}

QString ExportFolder()
{
    const QString configured = qEnvironmentVariable("ZENTIX_EXPORT_DIR");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

// Opens the finished file. Failing to do so leaves a good file: nothing is raised, the caller
// reads the outcome and tells the user where the file is.
TncExcelExport::TFileOpening OpenFile(const QString& path)
{
    using Opening = TncExcelExport::TFileOpening;
    const QString command = qEnvironmentVariable("ZENTIX_OPEN_COMMAND").trimmed();
    if (command == QLatin1String("none"))
        return Opening::NotAsked;
    if (!command.isEmpty())
        return QProcess::startDetached(command, {path}) ? Opening::Opened : Opening::Failed;
    // A batch run has no desktop to hand the file to.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Opening::NotAsked;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? Opening::Opened : Opening::Failed;
}

} // namespace

TncExcelExport::TncExcelExport(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

TncExcelExport::~TncExcelExport() = default;

void TncExcelExport::SetDataSet(TDataSet* dataSet)
{
    FDataSet = dataSet;
    CamposExportar.Clear();
}

void TncExcelExport::ExportDataSet()
{
    TDataSet* dataSet = FDataSet;
    if (!dataSet)
        throw Exception(QStringLiteral("No hay un conjunto de datos asignado para exportar a Excel"));
    if (!dataSet->Active())
        throw Exception(QStringLiteral("No se puede exportar: el conjunto de datos '%1' no está abierto")
                            .arg(dataSet->objectName()));
    dataSet->CheckBrowseMode();
    const std::vector<TColumn> columns = ResolveColumns(dataSet, CamposExportar);

    // Where the file goes, checked before anything is written.
    TTarget target;
    if (!OutputFile.isEmpty()) {
        const QFileInfo info(OutputFile);
        target.Folder = QDir::cleanPath(info.absolutePath());
        target.Path = info.absoluteFilePath();
        target.Exact = true;
    } else {
        target.Folder = ExportFolder();
        target.BaseName = SafeFileName(ReportName) + QLatin1Char(' ') +
                          FormatDateTime(QStringLiteral("yyyy-mm-dd hhnnss"), Now());
    }
    CheckFolder(target.Folder);
    if (target.Exact && QFileInfo(target.Path).isDir())
        throw Exception(QStringLiteral("No se puede reemplazar %1: es una carpeta").arg(target.Path));
    if (target.Exact && target.Path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        std::vector<TField*> fields;
        for (const TColumn& column : columns)
            fields.push_back(column.Field);
        FLastFile = TncCsvWriter::Write(dataSet, fields, target, OnProgress);
        OpenFile(FLastFile);
        return;
    }

    TTempFile temp(target);
    // The library writes by name only: it gets the descriptor's own name, so it writes the file
    // that was created and nothing anybody put in its place.
    const QByteArray ownName = "/proc/self/fd/" + QByteArray::number(temp.Descriptor());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_FALSE;
    errno = 0;
    TWorkbookPtr workbook(workbook_new_opt(ownName.constData(), &options));
    if (!workbook)
        throw Exception(WriteFailure(target.Folder, LXW_ERROR_MEMORY_MALLOC_FAILED, errno));

    TFormats formats;
    formats.Header = workbook_add_format(workbook.get());
    format_set_bold(formats.Header);
    formats.Integer = workbook_add_format(workbook.get());
    format_set_num_format(formats.Integer, "0");
    formats.Amount = workbook_add_format(workbook.get());
    format_set_num_format(formats.Amount, "#,##0.00");
    const std::string dateFormat = DateNumFormat(FormatSettings.ShortDateFormat);
    const std::string dateTimeFormat = dateFormat + " hh:mm:ss";
    formats.Date = workbook_add_format(workbook.get());
    format_set_num_format(formats.Date, dateFormat.c_str());
    formats.DateTime = workbook_add_format(workbook.get());
    format_set_num_format(formats.DateTime, dateTimeFormat.c_str());

    // Raw column pointers stay valid while the dataset keeps this packet and its rows.
    const TDataPacketPtr packet = dataSet->Packet();
    const std::size_t total = std::size_t(dataSet->RecordCount());
    auto checkUnchanged = [&] {
        if (FDataSet != dataSet || !dataSet->Active() || dataSet->Packet() != packet ||
            std::size_t(dataSet->RecordCount()) != total)
            throw Exception(QStringLiteral("El conjunto de datos '%1' cambió durante la exportación; no se generó el archivo")
                                .arg(dataSet->objectName()));
    };
    const lxw_row_t perSheet = RowsPerSheet < 1 ? 1 : std::min<lxw_row_t>(lxw_row_t(RowsPerSheet), kMaxRowsPerSheet);
    const std::size_t sheets = total == 0 ? 1 : (total + perSheet - 1) / perSheet;

    TSheetWriter writer(workbook.get(), columns, formats, target.Folder);
    std::size_t row = 0;
    for (std::size_t s = 0; s < sheets; ++s) {
        const auto rows = lxw_row_t(std::min<std::size_t>(perSheet, total - row));
        lxw_worksheet* sheet = writer.AddSheet(int(s + 1), rows);
        for (lxw_row_t at = 1; at <= rows; ++at, ++row) {
            writer.WriteRow(sheet, at, row);
            writer.CheckRowFile(sheet);
            if ((row + 1) % kProgressStep == 0) {
                if (OnProgress) {
                    OnProgress(row + 1, total);
                    checkUnchanged();
                }
            }
        }
    }
    writer.FlushRowFiles();
    const std::vector<std::uint64_t> rowBytes = writer.RowFileSizes();
    CheckRoom(target.Folder, rowBytes);

    errno = 0;
    const lxw_error closed = workbook_close(workbook.release());
    const int closeErrno = errno;
    if (closed != LXW_NO_ERROR)
        throw Exception(WriteFailure(target.Folder, closed, closeErrno));
    VerifySheets(ownName, target.Folder, rowBytes);
    FLastFile = temp.Commit();

    if (OnProgress)
        OnProgress(total, total);
    FLastFileOpening = OpenFile(FLastFile);
}

#include "ZentixControls/TncExcelExport.h"
#include "TncCsvWriter.h"
#include "TncExcelExportFiles.h"
#include "TncXlsxSheetWriter.h"
#include "vcl/Clock.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include "xlsx/XlsxSheet.h"
#include "xlsx/XlsxSummary.h"
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using namespace TncExcelExportFiles;

using xlsx::CellKindOf;
using xlsx::TCellKind;
using xlsx::TColumn;

constexpr std::size_t kMaxColumns = 16384;
constexpr double kMaxColumnWidth = 60;
// The filter's drop-down button covers the end of the header text.
constexpr double kFilterButtonWidth = 2;

// Characters a date of the short format takes on screen.
int DateTextWidth() { return FormatDateTime(FormatSettings.ShortDateFormat, EncodeDate(2000, 12, 31)).size(); }

// The longest format code a spreadsheet takes.
constexpr int kMaxNumberFormat = 255;

std::vector<TColumn> ResolveColumns(TDataSet* dataSet, const TStringList& names, const QMap<QString, QString>& formats)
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
        column.Kind = CellKindOf(field);
        const QString label = field->DisplayLabel();
        QByteArray header = label.toUtf8();
        column.Header.assign(header.constData(),
                             xlsx::CellByteLength(std::string_view(header.constData(), std::size_t(header.size()))));
        double width = field->DisplayWidth();
        if (column.Kind == TCellKind::Amount)
            width += width / 3 + 1; // thousands separators and the decimal point
        if (column.Kind == TCellKind::Date)
            width = std::max(width, double(dateWidth));
        width = std::max(width, double(label.size()) + kFilterButtonWidth);
        column.Width = std::clamp(width + 1, 4.0, kMaxColumnWidth);
        columns.push_back(std::move(column));
    }
    for (auto named = formats.begin(); named != formats.end(); ++named) {
        if (named.value().size() > kMaxNumberFormat)
            throw Exception(QStringLiteral("El formato de número del campo '%1' pasa de %2 caracteres")
                                .arg(named.key())
                                .arg(kMaxNumberFormat));
        bool listed = false;
        for (TColumn& column : columns)
            if (column.Field->FieldName().compare(named.key().trimmed(), Qt::CaseInsensitive) == 0) {
                column.NumberFormat = named.value().toStdString();
                listed = true;
            }
        // A format for a field that is not exported is a mistake in the caller's names.
        if (!listed)
            throw Exception(QStringLiteral("El formato de número de '%1' no es de ninguno de los campos exportados de '%2'")
                                .arg(named.key(), dataSet->objectName()));
    }
    return columns;
}

std::string CellUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const std::string_view all(bytes.constData(), std::size_t(bytes.size()));
    return std::string(all.substr(0, xlsx::CellByteLength(all)));
}

// The data sheets are "Hoja 1", "Hoja 2"...: the summary cannot take a name of theirs.
bool IsDataSheetName(const QString& name)
{
    static const QRegularExpression dataSheet(QStringLiteral("^hoja [0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    return dataSheet.match(name).hasMatch();
}

// The summary's description with the exported columns it names, or none without a sheet name;
// an Exception names the first mistake.
std::optional<xlsx::TSummarySheet> ResolveSummary(const TExportSummary& summary, const std::vector<TColumn>& columns,
                                                 const QString& dataSetName)
{
    if (summary.SheetName.isEmpty())
        return std::nullopt;
    const QString& name = summary.SheetName;
    static const QRegularExpression forbidden(QStringLiteral(R"([\\\[\]:*?/])"));
    if (name.size() > 31 || name.trimmed().isEmpty() || name.contains(forbidden) || name.startsWith(QLatin1Char('\'')) ||
        name.endsWith(QLatin1Char('\'')) || IsDataSheetName(name))
        throw Exception(QStringLiteral("'%1' no sirve de nombre para la hoja de resumen: hasta 31 caracteres, sin \\ / ? * [ ] : "
                                       "ni comillas al principio o al final, y distinto de las hojas de datos").arg(name));
    const int expected = int(summary.GroupFields.size() + summary.SumFields.size()) + 2;
    if (summary.GroupFields.isEmpty() || summary.DistinctFields.isEmpty() || summary.Headers.size() != expected)
        throw Exception(QStringLiteral("El resumen de '%1' necesita campos de grupo, campos que contar y un encabezado por "
                                       "columna: %2 encabezados para %3 columnas")
                            .arg(dataSetName)
                            .arg(summary.Headers.size())
                            .arg(expected));
    auto exported = [&](const QString& field) {
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const TColumn& c) {
            return c.Field->FieldName().compare(field.trimmed(), Qt::CaseInsensitive) == 0;
        });
        if (column == columns.end())
            throw Exception(QStringLiteral("El resumen nombra el campo '%1', que no está entre los exportados de '%2'")
                                .arg(field, dataSetName));
        return *column;
    };
    xlsx::TSummarySheet sheet;
    sheet.SheetName = CellUtf8(name);
    for (const auto& [label, value] : summary.Parameters)
        sheet.Parameters.emplace_back(CellUtf8(label), CellUtf8(value));
    int header = 0;
    for (const QString& field : summary.GroupFields) {
        sheet.Keys.push_back(exported(field));
        sheet.Keys.back().Header = CellUtf8(summary.Headers[header++]);
    }
    for (const QString& field : summary.DistinctFields)
        sheet.Distinct.push_back(exported(field));
    sheet.DistinctHeader = CellUtf8(summary.Headers[header++]);
    sheet.RowsHeader = CellUtf8(summary.Headers[header++]);
    for (const QString& field : summary.SumFields) {
        TColumn column = exported(field);
        if (column.Kind != TCellKind::Integer && column.Kind != TCellKind::Identification && column.Kind != TCellKind::Amount)
            throw Exception(QStringLiteral("El resumen no puede sumar el campo '%1': no es numérico").arg(field));
        column.Header = CellUtf8(summary.Headers[header++]);
        sheet.Sums.push_back(std::move(column));
    }
    sheet.TotalLabel = CellUtf8(summary.TotalLabel);
    sheet.GroupSums = summary.GroupSums;
    sheet.GroupNoun = summary.GroupNoun.isEmpty() ? QStringLiteral("grupo") : summary.GroupNoun;
    return sheet;
}

// A real that is no number (an infinity or NaN the source held) has no cell that means it: the
// export is refused in the field's own words, before anything is written.
void RefuseValuesThatAreNoNumber(TDataSet* dataSet, const std::vector<TColumn>& columns)
{
    const std::size_t total = std::size_t(dataSet->RecordCount());
    for (const TColumn& column : columns) {
        if (column.Kind != TCellKind::Amount && column.Kind != TCellKind::Identification && column.Kind != TCellKind::Date)
            continue;
        for (std::size_t row = 0; row < total; ++row) {
            const double value = column.Field->IsNullAt(row) ? 0 : column.Field->FloatAt(row);
            if (std::isfinite(value))
                continue;
            TTextValue refused;
            refused.TypeName = column.Kind == TCellKind::Date ? QStringLiteral("de fecha") : QStringLiteral("numérico");
            const QString text = std::isnan(value) ? QStringLiteral("nan") : value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
            throw Exception(refused.Error(text, column.Field->DisplayLabel()));
        }
    }
}

QString ExportFolder(const TncExcelExport& exporter)
{
    if (!exporter.Folder.isEmpty())
        return QDir::cleanPath(exporter.Folder);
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

// The target's path from the root: a relative one from the current folder, prefixed and nothing
// more. Cleaning "a/../b" by text to "b" would name another folder than the system reaches when
// `a` is a link.
QString AbsoluteTarget(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    const QString current = QDir::currentPath();
    return current.isEmpty() ? path : current + (current.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + path;
}

// Where the exporter's file goes; Exception when its folder cannot be one.
TTarget ResolveTarget(const TncExcelExport& exporter)
{
    TTarget target;
    if (!exporter.OutputFile.isEmpty()) {
        target.Path = AbsoluteTarget(exporter.OutputFile);
        const qsizetype slash = target.Path.lastIndexOf(QLatin1Char('/'));
        target.Folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : target.Path.left(slash);
        target.Exact = true;
    } else {
        target.Folder = ExportFolder(exporter);
        target.BaseName = SafeFileName(exporter.ReportName) + QLatin1Char(' ') +
                          FormatDateTime(QStringLiteral("yyyy-mm-dd hhnnss"), Now());
    }
    CheckFolder(target.Folder);
    if (target.Exact && target.Path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        target.Extension = QStringLiteral(".csv");
    return target;
}

} // namespace

TncExcelExport::TncExcelExport(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

TncExcelExport::~TncExcelExport() = default;

void TncExcelExport::SetDataSet(TDataSet* dataSet)
{
    FDataSet = dataSet;
}

void TncExcelExport::ClearDescription()
{
    CamposExportar.Clear();
    NumberFormats.clear();
    Summary = TExportSummary();
}

void TncExcelExport::CheckTarget() const
{
    // A real temporary, as the export makes it: only that tells a folder we may not write in.
    const TTempFile probe(ResolveTarget(*this));
}

void TncExcelExport::ExportDataSet()
{
    ExportDataSet(TProgressEvent());
}

void TncExcelExport::ExportDataSet(const TProgressEvent& progress)
{
    TDataSet* dataSet = FDataSet;
    if (!dataSet)
        throw Exception(QStringLiteral("No hay un conjunto de datos asignado para exportar a Excel"));
    if (!dataSet->Active())
        throw Exception(QStringLiteral("No se puede exportar: el conjunto de datos '%1' no está abierto")
                            .arg(dataSet->objectName()));
    dataSet->CheckBrowseMode();
    const std::vector<TColumn> columns = ResolveColumns(dataSet, CamposExportar, NumberFormats);
    const std::optional<xlsx::TSummarySheet> summary = ResolveSummary(Summary, columns, dataSet->objectName());
    RefuseValuesThatAreNoNumber(dataSet, columns);

    const TProgressEvent report = [this, &progress](std::size_t done, std::size_t total) {
        if (OnProgress)
            OnProgress(done, total);
        if (progress)
            progress(done, total);
    };

    // Raw column pointers stay valid while the dataset keeps this packet and its rows.
    const TDataPacketPtr packet = dataSet->Packet();
    const std::size_t total = std::size_t(dataSet->RecordCount());
    const QPointer<TDataSet> watched(dataSet);
    const QString name = dataSet->objectName();
    TSheetRows rows{columns, total, report, [&] {
        if (!watched || FDataSet != watched || !watched->Active() || watched->Packet() != packet ||
            std::size_t(watched->RecordCount()) != total)
            throw Exception(QStringLiteral("El conjunto de datos '%1' cambió durante la exportación; no se generó el archivo")
                                .arg(name));
    }, {}};
    WriteFile(rows, summary);
}

std::size_t TncExcelExport::ExportBlocks(const TNextBlock& next, std::size_t expectedRows, const TProgressEvent& progress)
{
    TDataSet* described = FDataSet;
    if (!described)
        throw Exception(QStringLiteral("No hay un conjunto de datos asignado para exportar a Excel"));
    const std::vector<TColumn> columns = ResolveColumns(described, CamposExportar, NumberFormats);
    const std::optional<xlsx::TSummarySheet> summary = ResolveSummary(Summary, columns, described->objectName());
    const QString name = described->objectName();

    // The writers report against the rows expected, and (written, written) once complete.
    const TProgressEvent report = [this, &progress](std::size_t done, std::size_t expected) {
        const std::size_t total = expected == 0 ? 0 : std::max(expected, done);
        if (OnProgress)
            OnProgress(done, total);
        if (progress)
            progress(done, total);
    };
    std::size_t blocks = 0;
    // What `next` raises is the caller's and passes through as it was: a failure of the caller's
    // own (a thread it could not start) is no failure of the file's disk.
    struct TNextFailed {};
    std::exception_ptr fromNext;
    // Each block is read through the export's columns on its own fields, checked as it arrives.
    const xlsx::TNextRowBlock nextRows = [&]() -> std::shared_ptr<const xlsx::TRowBlock> {
        std::shared_ptr<TDataSet> dataSet;
        try {
            dataSet = next();
        } catch (...) {
            fromNext = std::current_exception();
            throw TNextFailed();
        }
        if (!dataSet)
            return nullptr;
        ++blocks;
        if (!dataSet->Active())
            throw Exception(QStringLiteral("No se puede exportar: el bloque %1 de filas de '%2' no está abierto").arg(blocks).arg(name));
        auto onBlock = [&](const TColumn& column) {
            TColumn own = column;
            own.Field = dataSet->FindField(column.Field->FieldName());
            if (!own.Field)
                throw Exception(QStringLiteral("No se puede exportar: el bloque %1 de filas de '%2' no tiene el campo '%3'")
                                    .arg(blocks)
                                    .arg(name, column.Field->FieldName()));
            if (CellKindOf(own.Field) != column.Kind)
                throw Exception(QStringLiteral("No se puede exportar: el campo '%1' del bloque %2 de filas de '%3' es de otro tipo "
                                               "que en el conjunto de datos")
                                    .arg(column.Field->FieldName())
                                    .arg(blocks)
                                    .arg(name));
            return own;
        };
        auto block = std::make_shared<xlsx::TRowBlock>();
        for (const TColumn& column : columns)
            block->Columns.push_back(onBlock(column));
        if (summary) {
            for (const TColumn& column : summary->Keys)
                block->Summary.Keys.push_back(onBlock(column));
            for (const TColumn& column : summary->Distinct)
                block->Summary.Distinct.push_back(onBlock(column));
            for (const TColumn& column : summary->Sums)
                block->Summary.Sums.push_back(onBlock(column));
        }
        dataSet->CheckBrowseMode();
        RefuseValuesThatAreNoNumber(dataSet.get(), block->Columns);
        block->Rows = std::size_t(dataSet->RecordCount());
        block->Owner = std::move(dataSet);
        return block;
    };
    TSheetRows rows{columns, expectedRows, report, {}, nextRows};
    try {
        return WriteFile(rows, summary);
    } catch (const TNextFailed&) {
        std::rethrow_exception(fromNext);
    }
}

std::size_t TncExcelExport::WriteFile(TSheetRows& rows, const std::optional<xlsx::TSummarySheet>& summary)
{
    // Where the file goes, checked before anything is written; the file's form, chosen once from it.
    const TTarget target = ResolveTarget(*this);
    std::unique_ptr<TncSheetWriter> sheet;
    if (target.Extension == QLatin1String(".csv"))
        sheet = std::make_unique<TncCsvWriter>(CsvFormat, target.Folder);
    else
        sheet = std::make_unique<TncXlsxSheetWriter>(RowsPerSheet, Properties, summary ? &*summary : nullptr);

    TTempFile temp(target);
    TRoomAtFailure room;
    room.FreeAtStart = FreeRoom(temp.FolderDescriptor());
    std::size_t written = 0;
    try {
        written = sheet->Write(temp.Descriptor(), temp.FolderDescriptor(), rows);
    } catch (const std::system_error& e) {
        struct stat file{};
        if (fstat(temp.Descriptor(), &file) == 0)
            room.FileBytes = std::uint64_t(file.st_size);
        if (const auto* measured = dynamic_cast<const TWriteFailure*>(&e)) {
            room.WithScratch = true;
            room.ScratchBytes = measured->ScratchBytes;
            room.FreeAtFailure = measured->FreeAtFailure;
        } else {
            room.FreeAtFailure = FreeRoom(temp.FolderDescriptor());
        }
        throw Exception(DiskFailure(target, e.code().value(), room));
    } catch (const std::bad_alloc&) {
        throw Exception(OutOfMemoryMessage());
    }
    // The last report comes while the file still has no name: a Stop here leaves nothing, and
    // once the file is in place nothing can undo it. Commit flushes the file to disk first: a
    // write-back failure is reported there.
    if (rows.OnProgress)
        rows.OnProgress(written, written);
    const QString placed = temp.Commit();
    struct stat file{};
    if (fstat(temp.Descriptor(), &file) != 0)
        throw Exception(QStringLiteral("No se pudo comprobar el archivo %1 recién guardado: %2").arg(placed, SystemReason(errno)));
    FLastFile = placed;
    FLastFileIdentity = {std::uint64_t(file.st_dev), std::uint64_t(file.st_ino)};
    FLastFileOpening = OpenWhenDone ? OpenFile(FLastFile) : TFileOpening::NotAsked;
    return written;
}

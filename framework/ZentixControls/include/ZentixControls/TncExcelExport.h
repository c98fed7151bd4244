#pragma once
// The spreadsheet exporter: writes the listed fields of a dataset's records to an .xlsx file and
// opens it.
//
//   ncExcelExport->SetDataSet(CdsAgrNmRpans);
//   ncExcelExport->CamposExportar.Add("COD_EMPL");  ...
//   ncExcelExport->ExportDataSet();
//
// The set-up may come in any order; an exporter used again for other columns is cleared first
// (ClearDescription).
//
// The rows are formatted and compressed in pieces on all cores (ZENTIX_EXPORT_THREADS sets how
// many threads; 1 is one) and written as they complete, so memory is bounded by the pieces in
// flight, not by the sheet. The file is written under a hidden temporary name beside the target
// and renamed into place only once it is complete, so a failed export leaves neither a
// half-written file nor a temporary behind. Failures raise Exception with a Spanish message
// naming the folder.
//
// Where the file goes: OutputFile when set; otherwise "<ReportName> <yyyy-MM-dd HHmmss>.xlsx" in
// Folder, else ZENTIX_EXPORT_DIR, else the user's documents folder, else the home folder.
// Opening: ZENTIX_OPEN_COMMAND names a program that gets the path as its only argument ("none"
// opens nothing); without it the desktop's handler for the file. Failing to open the file is not
// a failed export: the file is there, so ExportDataSet returns normally and LastFileOpening()
// tells the caller, who says where the file is.
#include "ZentixControls/ZentixControlsExport.h"
#include "vcl/Classes.h"
#include "vcl/DB.h"
#include "vcl/DecimalSum.h"
#include <QObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace xlsx {
struct TColumn;
struct TSummarySheet;
}
struct TSheetRows;

// What the file says about itself (document properties). Empty members are left out.
struct ZENTIXCONTROLS_EXPORT TDocumentProperties {
    QString Title, Subject, Author, Company, Comments;
    // Custom properties, name and text, in this order.
    QList<QPair<QString, QString>> Custom;
};

// A last sheet of the spreadsheet that adds up the rows written, for a reader to check the data
// sheets against: the parameters at the top (label and value), then a table with a row per group
// of rows (the same values in GroupFields), in the order of those values (numbers by size), that
// gives the distinct combinations of DistinctFields among its rows, its rows and the exact sums of
// SumFields, and a total row. Every field named is one of CamposExportar: the figures are those of
// the cells written, to the last digit, unless GroupSums gives a group's sums. The data sheets stay
// as they are; the CSV file has no summary.
struct ZENTIXCONTROLS_EXPORT TExportSummary {
    // Empty: no summary sheet.
    QString SheetName;
    // What one group is, for the message of a sum that no number of the sheet holds ("concepto").
    QString GroupNoun;
    QList<QPair<QString, QString>> Parameters;
    QStringList GroupFields;
    QStringList DistinctFields;
    QStringList SumFields;
    // The table's headers: one per group field, the distinct combinations, the rows, one per sum.
    QStringList Headers;
    // The first cell of the total row.
    QString TotalLabel = QStringLiteral("Total");
    // The sums of a group as the caller knows them (figures of the rows the file's rows were made
    // from, known only once they are all read), instead of those added up from the rows written:
    // asked on the calling thread as the sheet is written, with the values of GroupFields in the
    // group's first row; the exact sums of SumFields in their order, or none to add up the rows.
    // The total row adds up what the groups show. Unset: every group adds up its rows.
    std::function<std::optional<std::vector<TDecimalSum>>(const QVariantList& key)> GroupSums;
};

// A file as the system tells files apart: its device and inode. A path names the file only while
// it leads there.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

class ZENTIXCONTROLS_EXPORT TncExcelExport : public QObject {
    Q_OBJECT
public:
    using TProgressEvent = std::function<void(std::size_t done, std::size_t total)>;

    explicit TncExcelExport(QObject* owner = nullptr, const QString& name = {});
    ~TncExcelExport() override;

    TDataSet* DataSet() const { return FDataSet; }
    // Binds the dataset; what describes the columns and the summary stays as set.
    void SetDataSet(TDataSet* dataSet);
    // Empties CamposExportar, NumberFormats and Summary, so the caller describes the columns
    // afresh; the target, the properties and the rest stay.
    void ClearDescription();

    // Field names in column order. Hidden fields are exported too when listed.
    TStringList CamposExportar;
    // The spreadsheet's format code of a listed field's number cells, by field name, such as
    // "#,##0.00;[Red]-#,##0.00"; the cells keep their exact values. Fields left out keep their
    // kind's format (integers "0", amounts "#,##0.00", dates the short date). The CSV ignores it.
    QMap<QString, QString> NumberFormats;
    // Part of the generated file name.
    QString ReportName = QStringLiteral("Reporte");
    // The folder of a generated name, as whoever runs the exporter chose it; empty: ZENTIX_EXPORT_DIR,
    // else the user's documents folder, else the home folder. OutputFile goes before it.
    QString Folder;
    // The exact target path; an existing file there is replaced once the new one is complete. A
    // name ending in ".csv" (any case) gets the same rows as text, in the CsvFormat form. A
    // relative path is taken from the current folder; ".." is taken as the system takes it (the
    // folder above the one reached so far, a link followed), never cleaned away by text. Only a
    // regular file of the user's (or the user's link to one) is replaced. Should the folder be
    // moved or replaced during the export, nothing is placed; should it be moved just as the file
    // is placed, the export fails saying where the file is.
    QString OutputFile;
    // The forms of a CSV file: RFC 4180 (commas, a decimal point, no byte-order mark) for programs
    // that read it; Excel (a byte-order mark, ';' between fields, a decimal comma) for people who
    // open it with a double click in a spreadsheet set to Colombia. Dates are dd/MM/yyyy in both.
    enum class TCsvFormat { Rfc4180, Excel };
    TCsvFormat CsvFormat = TCsvFormat::Rfc4180;
    // Whether the finished file is handed to a program to open (off for unattended runs).
    bool OpenWhenDone = true;
    // Data rows per sheet below the header; further rows continue on "Hoja 2", "Hoja 3"...
    int RowsPerSheet = 1048575;
    // Title, author and the like, stored in the file.
    TDocumentProperties Properties;
    // The spreadsheet's summary sheet; none while its SheetName is empty. Its description is
    // checked for either kind of file: an Exception names the mistake before anything is written.
    TExportSummary Summary;
    // Rows whose part of the file is written, and rows in all: called on the calling thread at
    // least every ~200 ms while the file is written, and with done == total once it is complete.
    // An exception raised here (Abort, for a cancel) stops the writing within a second and ends
    // the export with nothing left behind.
    TProgressEvent OnProgress;

    // Writes the bound dataset's records (a pending edit is posted first) and opens the file.
    void ExportDataSet();
    // The same; `progress` hears every report OnProgress hears, after it (the caller's own
    // listener, which leaves the component's event to whoever set it).
    void ExportDataSet(const TProgressEvent& progress);
    // The next block of a streamed export: an open dataset with the fields of the bound one (the
    // same names and kinds) whose rows follow the previous block's; nullptr when there are no
    // more. Called on the calling thread; may raise to stop (Abort for a cancel). A block is the
    // exporter's until its rows are written, then let go.
    using TNextBlock = std::function<std::shared_ptr<TDataSet>()>;
    // Writes the rows that `next` hands over, in the columns described for the bound dataset
    // (which gives the fields, labels, widths and formats and need hold no rows; CamposExportar,
    // NumberFormats, Summary, Properties, RowsPerSheet, CsvFormat, OutputFile as for
    // ExportDataSet): the same file ExportDataSet writes for all those rows, while only the blocks
    // whose pieces are in flight are held. A block whose fields are not those of the bound
    // dataset, or that holds a value that is no number, is refused when it arrives, with nothing
    // left behind. Progress as OnProgress: rows written so far, against `expectedRows` (the
    // caller's guess, 0 when unknown; the rows written once they pass it), and done == total at
    // the end. Opens the file when done, as ExportDataSet does. Returns the rows written.
    std::size_t ExportBlocks(const TNextBlock& next, std::size_t expectedRows, const TProgressEvent& progress = {});
    // Whether the target can take the file now, told before any long work: the folder exists, is
    // a folder and takes a private temporary (created and removed again), an exact target is a
    // regular file of the user's, the user's link to one, or nothing yet (no folder, FIFO, socket,
    // device or other user's file). Raises the same Exception the export would.
    void CheckTarget() const;
    // The path of the last file written; empty until an export succeeds.
    QString LastFile() const { return FLastFile; }
    // The last file written as the system knows it, to tell it apart from another put at its path.
    TFileIdentity LastFileIdentity() const { return FLastFileIdentity; }

    // What became of opening the last file written: opened, not asked for ("none", or no
    // desktop), or failed (the program or the desktop's handler could not be started).
    enum class TFileOpening { Opened, NotAsked, Failed };
    TFileOpening LastFileOpening() const { return FLastFileOpening; }

private:
    // The file's target, temporary and writer for rows described by `columns`; returns the rows
    // written.
    std::size_t WriteFile(TSheetRows& rows, const std::optional<xlsx::TSummarySheet>& summary);

    QPointer<TDataSet> FDataSet;
    QString FLastFile;
    TFileIdentity FLastFileIdentity;
    TFileOpening FLastFileOpening = TFileOpening::NotAsked;
};

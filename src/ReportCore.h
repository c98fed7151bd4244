#pragma once
// The report's run without a screen: the checks of a request, the detail query's parameters, the
// grouped re-query and its check against the detail rows, the copy and the file. The screen's
// Consultar and Aceptar and the host's batch mode all run the report here; each follows it through
// a sink of its own (ReportRun.h): the progress window, the batch's bar.
#include "ReportRun.h"
#include <ZentixControls/TncExcelExport.h>
#include <QStringList>
#include <memory>
#include <optional>
#include <vcl/AppServer.h>
#include <vcl/DataPacket.h>

class TDataSet;
class TDtmNmRpans;
class TSumasPorConcepto;

class TReportCore final {
public:
    explicit TReportCore(TDtmNmRpans& modulo);
    ~TReportCore();
    TReportCore(const TReportCore&) = delete;
    TReportCore& operator=(const TReportCore&) = delete;

    // The defaults of a run for the company: the current month, every payroll type, no prototype,
    // no conditions, the screen's target.
    static ReportRun::TRequest DefaultRequest(int company);
    // The whole report: checks, detail query, grouped re-query, copy and file. Never raises: every
    // end, failures included, comes as the sink's Ended and as the result.
    ReportRun::TOutcome Run(const ReportRun::TRequest& request, ReportRun::TSink& sink);

    // The first refusal of a request's parameters (the range, then the payroll types); none when
    // it may run.
    static std::optional<ReportRun::TOutcome> Check(const ReportRun::TRequest& request);
    // The detail query's parameters from a checked request, which the run keeps for its
    // payroll-type clause and the file's properties. The screen's query button opens it after.
    void SetDetailParameters(const ReportRun::TRequest& request);
    // Refuses, naming the field, the employee and the form expected, a payment date of the company
    // that no range of dates could ever reach, so that a run never leaves a row out without a word.
    void CheckPaymentDates(int company);
    // The company's contracts, active or not, counted on the run's connection.
    qint64 CountContracts(int company);
    // The prototype dataset holds that code's row of the company, or none; true when it holds it.
    bool LookUpPrototype(int code, int company);
    // The rows and exact totals of a dataset of report rows (the detail the grid shows). Raises an
    // Exception naming the concept when a total does not fit a double.
    static ReportRun::TTotals TotalsOf(const TDataSet& dataset);
    // Those of the open detail query: what the grid shows.
    ReportRun::TTotals DetailTotals() const;
    // What the server had to change in the detail rows it read (a text that was no UTF-8).
    QStringList DetailNotices() const;
    // The Accept on the open detail query: grouped re-query, check, copy, file. Ends with the
    // sink's Ended, or raises a database failure once both queries are closed.
    ReportRun::TOutcome Export(ReportRun::TSink& sink);

private:
    // The detail query set up for the request, with its conditions, as the screen's query button
    // sets it up before it opens it (Run only).
    // With checkDates false the payment dates are left to a side statement of the run.
    void PrepareDetail(const ReportRun::TRequest& request, bool checkDates = true);
    // The statement that finds those payment dates, as a side statement of a read.
    TSideStatement PaymentDatesCheck(int company) const;
    // Raises the refusal of the first row such a statement found, if any.
    static void RefusePaymentDates(TDataSet& found);
    // The same, opened.
    void OpenDetail(const ReportRun::TRequest& request);
    // The batch's way: the detail query set up as OpenDetail does but not fetched; the statement
    // that counts and sums its rows in the engine instead.
    TSideStatement PrepareCount(const ReportRun::TRequest& request);
    // The count's result, by concept, as the detail's sums of the run.
    void TakeCount(const TDataPacketPtr& count);
    // The batch's export: the grouped rows read block by block, with the detail's count and the
    // payment dates' check alongside, and written to the file as they come, so that no whole result
    // is held. Ends with the sink's Ended; a failure raises once the file is let go (a sum over a
    // value of the wrong kind named by NameStoredValue), its phases only ever forward.
    ReportRun::TOutcome ExportStreamed(ReportRun::TSink& sink, const TSideStatement& count, const TSideStatement& paymentDates);
    // After a sum failed: raises the refusal of the first detail row whose amount, quantity or cost
    // centre is no number, naming the field and the employee; nothing when none is found.
    void NameStoredValue();
    // A run without rows: NoContracts when the company has no contract at all (asked only then),
    // else NoRows with the message.
    ReportRun::TOutcome WithoutRows(const QString& message);
    // Whether the target can take a file: none, or the refusal with the exporter's message.
    std::optional<ReportRun::TOutcome> CheckTarget();
    // The grouped statement from the detail's condition, and the detail's parameters copied.
    void PrepareGrouped();
    // Whether the grouped rows add up, concept by concept, to the detail rows the grid holds, whose
    // sums become the run's; the notice of grouped cells that cannot show their cents.
    bool GroupedMatchesDetail(ReportRun::TSink& sink);
    // The grouped rows into the local table; false when the sink said stop.
    bool CopyRows(ReportRun::TSink& sink);
    // Closes the grouped query for its memory; the label keeps the count until the export ends.
    void ReleaseGrouped();
    // The local table to the file.
    ReportRun::TOutcome WriteFile(ReportRun::TSink& sink);
    // How the file was made, for its document properties.
    TDocumentProperties FileProperties() const;
    // The exporter described for the local table's file, as both front ends write it: columns,
    // properties and sheets, the summary's figures from FDetalle.
    void DescribeFile();
    // For the exporter bound to the local table, with the file's properties set: the formats of
    // value and quantity, and the summary sheet by concept that follows the rows, whose value and
    // quantity are the detail's sums by concept (known, in the batch, once the rows are read).
    static void DescribeSheets(TncExcelExport& exportador, std::shared_ptr<const TSumasPorConcepto> detalle);


    TDtmNmRpans& FModulo;
    ReportRun::TRequest FSolicitud; // the request of the open detail query
    // The detail's rows and exact sums by concept, once known: every total the run tells.
    std::shared_ptr<TSumasPorConcepto> FDetalle;
};

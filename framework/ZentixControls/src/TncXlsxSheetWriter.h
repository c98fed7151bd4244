#pragma once
// The spreadsheet (.xlsx) form of the export, through the parallel workbook writer.
#include "TncSheetWriter.h"
#include "xlsx/XlsxSummary.h"

struct TDocumentProperties;

class TncXlsxSheetWriter : public TncSheetWriter {
public:
    // rowsPerSheet: data rows below each sheet's header, kept within what a sheet holds.
    // summary: the sheet that adds up the rows, after theirs; none without it. Both outlive Write.
    TncXlsxSheetWriter(int rowsPerSheet, const TDocumentProperties& properties, const xlsx::TSummarySheet* summary);
    std::size_t Write(int fd, int folder, const TSheetRows& rows) override;

private:
    std::size_t FRowsPerSheet;
    const TDocumentProperties& FProperties;
    const xlsx::TSummarySheet* FSummary;
};

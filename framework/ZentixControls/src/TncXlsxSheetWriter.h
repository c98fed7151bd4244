#pragma once
// The spreadsheet (.xlsx) form of the export, through the parallel workbook writer.
#include "TncSheetWriter.h"

struct TDocumentProperties;

class TncXlsxSheetWriter : public TncSheetWriter {
public:
    // rowsPerSheet: data rows below each sheet's header, kept within what a sheet holds.
    TncXlsxSheetWriter(int rowsPerSheet, const TDocumentProperties& properties);
    void Write(int fd, const TSheetRows& rows) override;

private:
    std::size_t FRowsPerSheet;
    const TDocumentProperties& FProperties;
};

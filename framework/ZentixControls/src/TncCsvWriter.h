#pragma once
// The exporter's CSV forms: the same rows and columns as the spreadsheet, as UTF-8 text.
//
// RFC 4180 (the default), for programs that read the report after an unattended run: header of
// display labels; fields separated by commas; a field holding a comma, a double quote, CR or LF is
// quoted, its quotes doubled; every line ends in CR LF. Integers and identifications without
// decimals, other numbers as the shortest text that reads back as the same value, always with a
// decimal point and without grouping; dates dd/MM/yyyy, with " HH:mm:ss" when they carry a time;
// booleans 1 and 0; nulls empty. No byte-order mark: readers of plain UTF-8 would take it for
// part of the first label.
//
// Excel, for people who open the file with a double click in a spreadsheet set to Colombia: a
// UTF-8 byte-order mark (without it the program reads the text in its own code page), ';' between
// fields and a decimal comma; quoting as above, on ';' instead of the comma.
//
// In both, a text (a label too) that begins with =, +, -, @, tab or CR is written after a ' so
// that no spreadsheet runs it.
#include "TncSheetWriter.h"
#include "ZentixControls/TncExcelExport.h"
#include <QString>

class TncCsvWriter : public TncSheetWriter {
public:
    // folder: where the file is written, to tell the likely cause of a write that failed without
    // an error of its own.
    TncCsvWriter(TncExcelExport::TCsvFormat format, QString folder);
    // Reports progress every 4096 rows.
    std::size_t Write(int fd, int folder, const TSheetRows& rows) override;

private:
    TncExcelExport::TCsvFormat FFormat;
    QString FFolder;
};

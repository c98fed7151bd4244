#pragma once
// The exporter's comma-separated output: the same rows and columns as the spreadsheet, as UTF-8 text
// for programs that read the report after an unattended run.
//
//   Header of display labels; fields separated by commas; a field holding a comma, a double quote,
//   CR or LF is quoted, its quotes doubled; every line ends in CR LF. A text (a label too) that
//   begins with =, +, -, @, tab or CR is written after a ' so that no spreadsheet runs it. Integers and identifications
//   without decimals, other numbers as the shortest text that reads back as the same value, always
//   with a decimal point and without grouping; dates dd/MM/yyyy, with " HH:mm:ss" when they carry a
//   time; booleans 1 and 0; nulls empty. No byte-order mark: readers of plain UTF-8 would take it
//   for part of the first label.
#include "TncExcelExportFiles.h"
#include "vcl/DB.h"
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

namespace TncCsvWriter {

using TProgressEvent = std::function<void(std::size_t done, std::size_t total)>;

// Writes every record of dataSet, the given fields in order, to target.Path through a temporary
// beside it, renamed into place when complete; returns the final path. onProgress (may be empty)
// is called every few thousand rows; an exception from it ends the writing with nothing left
// behind. Failures raise Exception with a Spanish message naming the folder.
QString Write(TDataSet* dataSet, const std::vector<const TField*>& fields, const TncExcelExportFiles::TTarget& target,
              const TProgressEvent& onProgress);

} // namespace TncCsvWriter

#pragma once
// Reads an exported comma-separated file back with an independent reader (Python's csv module).
#include <QJsonArray>
#include <QString>

namespace testcsv {

// The records, each an array of field texts; fails the test on error.
QJsonArray Read(const QString& path);
// The same of a file in the Excel form: it must begin with the byte-order mark; ';' separates.
QJsonArray ReadExcelForm(const QString& path);

} // namespace testcsv

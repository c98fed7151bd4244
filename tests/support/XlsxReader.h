#pragma once
// Reads an exported spreadsheet back with an independent reader (openpyxl under Debian's python).
#include <QJsonObject>
#include <QString>

namespace testxlsx {

// {"sheets": [{"name", "freeze", "filter", "rows": [[{"t","v","f"}...]...]}]}; fails the test on error.
QJsonObject Read(const QString& path);

} // namespace testxlsx

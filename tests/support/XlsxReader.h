#pragma once
// Reads an exported spreadsheet back with an independent reader (openpyxl under Debian's python).
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace testxlsx {

// {"sheets": [{"name", "freeze", "filter", "print_titles", "orientation", "fit_to_width",
// "rows": [[{"t","v","f","bold"}...]...]}], "properties"}; fails the test on error.
QJsonObject Read(const QString& path);

// The summary sheet `sheet` beside its figures recomputed from the data sheets with exact decimals
// (summary_dump.py): the table's headers from `distinctHeader` to `rowsHeader` are the counts,
// those before it the key, those after it the sums; `distinctFields` are the data headers whose
// combinations are counted.
QJsonObject ReadSummary(const QString& path, const QString& sheet, const QString& distinctHeader,
                        const QString& rowsHeader, const QStringList& distinctFields);

} // namespace testxlsx

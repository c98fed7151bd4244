/*
 * Two calls to one Python script that differ in an extra argument; output that is not a JSON array
 * comes back empty.
 */
#include "CsvReader.h"
#include "PythonReader.h"

namespace testcsv {

QJsonArray Read(const QString& path)
{
    return testpython::Read(CSV_DUMP_SCRIPT, path).array();
}

QJsonArray ReadExcelForm(const QString& path)
{
    return testpython::Read(CSV_DUMP_SCRIPT, path, {QStringLiteral("excel")}).array();
}

} // namespace testcsv

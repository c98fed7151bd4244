/*
 * Has a Python script read the workbook and returns the JSON object it prints.
 */
#include "XlsxReader.h"
#include "PythonReader.h"

namespace testxlsx {

QJsonObject Read(const QString& path)
{
    return testpython::Read(XLSX_DUMP_SCRIPT, path).object();
}

QJsonObject ReadSummary(const QString& path, const QString& sheet, const QString& distinctHeader,
                        const QString& rowsHeader, const QStringList& distinctFields)
{
    // The three fixed arguments come first; `distinctFields` may be any number.
    return testpython::Read(SUMMARY_DUMP_SCRIPT, path, QStringList{sheet, distinctHeader, rowsHeader} + distinctFields).object();
}

} // namespace testxlsx

/*
 * Runs the dump script; JSON that is not an object comes back empty.
 */
#include "XlsxReader.h"
#include "PythonReader.h"

namespace testxlsx {

QJsonObject Read(const QString& path)
{
    return testpython::Read(XLSX_DUMP_SCRIPT, path).object();
}

} // namespace testxlsx

"""Dumps an .xlsx file as JSON for the exporter's tests: per sheet its name, frozen cell,
autofilter range, column widths, the uncompressed size of its XML, and every cell with its
type, value, number format and boldness. Read with openpyxl, independent of the writer."""
import datetime
import json
import sys
import zipfile

import openpyxl


def cell_json(cell):
    value = cell.value
    if value is None:
        kind = "empty"
    elif isinstance(value, bool):
        kind = "bool"
    elif isinstance(value, datetime.datetime):
        kind = "datetime"
        value = value.isoformat()
    elif isinstance(value, (int, float)):
        kind = "number"
    elif cell.data_type == "f":
        kind = "formula"
    else:
        kind = "text"
    return {"type": kind, "value": value, "format": cell.number_format, "bold": bool(cell.font.b)}


def main(path):
    with zipfile.ZipFile(path) as archive:
        xml_sizes = {info.filename: info.file_size for info in archive.infolist()}
    book = openpyxl.load_workbook(path)
    sheets = []
    for index, sheet in enumerate(book.worksheets, start=1):
        rows = [[cell_json(c) for c in row] for row in sheet.iter_rows()]
        widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.customWidth}
        sheets.append({
            "name": sheet.title,
            "freeze": sheet.freeze_panes,
            "autofilter": sheet.auto_filter.ref,
            "widths": widths,
            "xml_size": xml_sizes.get("xl/worksheets/sheet%d.xml" % index, 0),
            "rows": rows,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])

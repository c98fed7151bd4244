"""Dumps an .xlsx file as JSON with openpyxl: every sheet, every cell's value, type and number format.

Run with Debian's own interpreter (/usr/bin/python3), which has python3-openpyxl.
"""
import datetime
import json
import sys

import openpyxl


def cell(c):
    v = c.value
    if isinstance(v, datetime.datetime):
        return {"t": "date", "v": v.isoformat(sep=" "), "f": c.number_format}
    if isinstance(v, bool):
        return {"t": "bool", "v": v, "f": c.number_format}
    if isinstance(v, (int, float)):
        return {"t": "number", "v": v, "f": c.number_format}
    if v is None:
        return {"t": "empty"}
    return {"t": "text", "v": str(v), "bold": bool(c.font and c.font.b)}


def main(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for ws in book.worksheets:
        rows = [[cell(c) for c in row] for row in ws.iter_rows()]
        sheets.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "filter": ws.auto_filter.ref,
            "rows": rows,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])

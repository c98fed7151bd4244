"""Dumps an .xlsx file as JSON with openpyxl: every sheet, every cell's value, type and number format.

Run with Debian's own interpreter (/usr/bin/python3), which has python3-openpyxl.
"""
import datetime
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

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


def properties(book, path):
    """The document properties: core ones through openpyxl, the company and custom ones from their
    parts (the openpyxl of Debian 12 reads neither)."""
    core = book.properties
    found = {"title": core.title, "subject": core.subject, "creator": core.creator,
             "description": core.description, "company": None, "custom": {}}
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if "docProps/app.xml" in names:
            app = ET.fromstring(z.read("docProps/app.xml"))
            company = app.find("{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}Company")
            found["company"] = company.text if company is not None else None
        if "docProps/custom.xml" in names:
            custom = ET.fromstring(z.read("docProps/custom.xml"))
            for prop in custom:
                found["custom"][prop.get("name")] = "".join(prop.itertext())
    return found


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
    json.dump({"sheets": sheets, "properties": properties(book, path)}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])

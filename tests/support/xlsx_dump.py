"""Dumps an .xlsx file as JSON with openpyxl: every sheet (name, frozen cell, filter, custom column
widths, the uncompressed size of its XML, the rows printed on every page, the page's orientation,
whether it fits the columns to the page's width), every cell's type, value, number format and
boldness, and the document properties.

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
    bold = bool(c.font and c.font.b)
    if v is None:
        return {"t": "empty", "v": None, "f": "", "bold": bold}
    if isinstance(v, datetime.datetime):
        return {"t": "date", "v": v.isoformat(sep=" "), "f": c.number_format, "bold": bold}
    if isinstance(v, bool):
        return {"t": "bool", "v": v, "f": c.number_format, "bold": bold}
    if isinstance(v, (int, float)):
        return {"t": "number", "v": v, "f": c.number_format, "bold": bold}
    if c.data_type == "f":
        return {"t": "formula", "v": str(v), "f": c.number_format, "bold": bold}
    return {"t": "text", "v": str(v), "f": c.number_format, "bold": bold}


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
    with zipfile.ZipFile(path) as archive:
        xml_sizes = {info.filename: info.file_size for info in archive.infolist()}
    book = openpyxl.load_workbook(path)
    sheets = []
    for index, ws in enumerate(book.worksheets, start=1):
        rows = [[cell(c) for c in row] for row in ws.iter_rows()]
        sheets.append({
            "name": ws.title,
            "freeze": ws.freeze_panes,
            "filter": ws.auto_filter.ref,
            "widths": {key: dim.width for key, dim in ws.column_dimensions.items() if dim.customWidth},
            "xml_size": xml_sizes.get("xl/worksheets/sheet%d.xml" % index, 0),
            "print_titles": ws.print_title_rows,
            "orientation": ws.page_setup.orientation,
            # Fit to one page's width: fit to page, as many pages down as it takes.
            "fit_to_width": bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage)
            and ws.page_setup.fitToWidth in (None, 1) and ws.page_setup.fitToHeight == 0,
            "rows": rows,
        })
    json.dump({"sheets": sheets, "properties": properties(book, path)}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])

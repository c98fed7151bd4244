"""Compares two .xlsx files as a spreadsheet program would read them and prints the differences
as JSON: the list of parts, every small part's XML after parsing (attribute order ignored, the
creation and modification times and the producing program's name left out), each sheet's XML outside its rows, and every cell's
value, type, number format and boldness as openpyxl reads it, with the "_xHHHH_" escape decoded.
The reference prints numbers with 16 significant digits, ours exactly: a number of ours that the
reference's printing would round to the reference's value is listed with "rounded": true.

Usage: compare_xlsx.py OURS REFERENCE   (Debian's /usr/bin/python3, which has openpyxl)
"""
import datetime
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl

TIMES = {"{http://purl.org/dc/terms/}created", "{http://purl.org/dc/terms/}modified"}
# The producing program's name differs by design; its place in the part does not.
PRODUCER = "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}Application"
ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def canonical(element):
    text = "<time>" if element.tag in TIMES else "<producer>" if element.tag == PRODUCER else (element.text or "")
    children = [canonical(child) for child in element
                if not element.tag.endswith("}worksheet") or not child.tag.endswith("}sheetData")]
    return [element.tag, sorted(element.attrib.items()), text, children, element.tail or ""]


def cell(c):
    v = c.value
    if isinstance(v, str):
        v = ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), v)
    elif isinstance(v, datetime.datetime):
        v = v.isoformat()
    kind = type(v).__name__ if v is not None else "empty"
    return {"type": kind, "value": v, "format": c.number_format if v is not None else "", "bold": bool(c.font.b)}


def rounded_alike(ours, reference):
    """Whether two numeric cells differ only by the reference's 16-digit printing."""
    if ours.get("type") not in ("float", "int") or reference.get("type") not in ("float", "int"):
        return False
    if {k: v for k, v in ours.items() if k not in ("type", "value")} != \
            {k: v for k, v in reference.items() if k not in ("type", "value")}:
        return False
    return float("%.16G" % ours["value"]) == reference["value"]


def sheets(path):
    book = openpyxl.load_workbook(path)
    return {ws.title: [[cell(c) for c in row] for row in ws.iter_rows()] for ws in book.worksheets}


def main(ours, reference):
    differences = []
    with zipfile.ZipFile(ours) as a, zipfile.ZipFile(reference) as b:
        names_a, names_b = a.namelist(), b.namelist()
        if names_a != names_b:
            differences.append({"where": "parts", "ours": names_a, "reference": names_b})
        for name in names_b:
            if name not in names_a:
                continue
            xa, xb = canonical(ET.fromstring(a.read(name))), canonical(ET.fromstring(b.read(name)))
            if xa != xb:
                differences.append({"where": name, "ours": a.read(name).decode()[:4000],
                                    "reference": b.read(name).decode()[:4000]})
    sa, sb = sheets(ours), sheets(reference)
    if list(sa) != list(sb):
        differences.append({"where": "sheet names", "ours": list(sa), "reference": list(sb)})
    for title in sb:
        rows_a, rows_b = sa.get(title, []), sb[title]
        for r in range(max(len(rows_a), len(rows_b))):
            ra = rows_a[r] if r < len(rows_a) else []
            rb = rows_b[r] if r < len(rows_b) else []
            for c in range(max(len(ra), len(rb))):
                ca = ra[c] if c < len(ra) else {"type": "missing"}
                cb = rb[c] if c < len(rb) else {"type": "missing"}
                if ca != cb and rounded_alike(ca, cb):
                    differences.append({"where": "%s!%s%d" % (title, openpyxl.utils.get_column_letter(c + 1), r + 1),
                                        "ours": ca, "reference": cb, "rounded": True})
                elif ca != cb:
                    differences.append({"where": "%s!%s%d" % (title, openpyxl.utils.get_column_letter(c + 1), r + 1),
                                        "ours": ca, "reference": cb})
    json.dump(differences, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

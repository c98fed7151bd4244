"""Reads an exported workbook's summary sheet with openpyxl and recomputes its figures from the data
sheets (every other sheet, header in row 1) with Python's decimal module, and prints both as JSON:

  {"sheets": [names], "parameters": [[label, value]...], "header_row": n, "headers": [...],
   "recomputed": [group...], "summary": [group...],
   "recomputed_total": group, "summary_total": group, "total_label": text,
   "data_formats": {header: [formats]}, "summary_formats": {header: [formats]}}

A group is {"key": [cells], "distinct": n, "rows": n, "sums": [number or null]}. The summary's
headers name the data columns: those before DISTINCT_HEADER are the key, those after ROWS_HEADER
are summed; DISTINCT_FIELD... are the data headers whose values, taken together, are counted once
per group (a combination of empty cells names no one). The recomputed groups are in the order of
their keys (empty first, numbers by size, texts by code point). Each number is taken as the
decimal its cell holds (the shortest text of the double), so the sums are exact: "recomputed_exact"
and "recomputed_total_exact" give them as decimal text. A sum in a group is the number a cell can
hold of it, the double nearest the exact sum, as decimal text ("-7061.91"); it is the exact sum
itself whenever a double holds that, as it does for amounts to the cent.

Usage: summary_dump.py FILE SUMMARY_SHEET DISTINCT_HEADER ROWS_HEADER DISTINCT_FIELD...
Run with Debian's own interpreter (/usr/bin/python3), which has python3-openpyxl.
"""
import decimal
import json
import sys

import openpyxl


def exact(value):
    if value is None:
        return None
    if isinstance(value, bool):
        raise ValueError("a boolean is no figure: %r" % value)
    if isinstance(value, int):
        return decimal.Decimal(value)
    if isinstance(value, float):
        return decimal.Decimal(repr(value))
    raise ValueError("no number: %r" % value)


def text(number):
    if number is None:
        return None
    if number == 0:
        return "0"
    return format(number.normalize(), "f")


def order(key):
    return tuple((0, "") if v is None else (1, v) for v in key)


def nearest(number):
    """The decimal a number cell holds of an exact sum: its nearest double's shortest text."""
    return None if number is None else decimal.Decimal(repr(float(number)))


def group(key, distinct, rows, sums):
    return {"key": list(key), "distinct": distinct, "rows": rows, "sums": [text(nearest(s)) for s in sums]}


def main(path, summary_name, distinct_header, rows_header, distinct_fields):
    decimal.getcontext().prec = 1000  # exact for any sum of doubles met here
    book = openpyxl.load_workbook(path)
    summary = book[summary_name]
    table = [[c.value for c in row] for row in summary.iter_rows()]
    header_row = next(i for i, row in enumerate(table) if distinct_header in row and rows_header in row)
    headers = [h for h in table[header_row] if h is not None]
    at_distinct, at_rows = headers.index(distinct_header), headers.index(rows_header)
    key_headers, sum_headers = headers[:at_distinct], headers[at_rows + 1:]
    parameters = [[row[0], row[1]] for row in table[:header_row] if row[0] is not None]

    groups = {}
    everyone = set()
    total_rows = 0
    data_formats = {h: set() for h in sum_headers}
    data_sheets = [ws for ws in book.worksheets if ws.title != summary_name]
    for ws in data_sheets:
        rows = list(ws.iter_rows())
        names = [c.value for c in rows[0]]
        column = {h: names.index(h) for h in key_headers + sum_headers + distinct_fields}
        for row in rows[1:]:
            values = [c.value for c in row]
            key = tuple(values[column[h]] for h in key_headers)
            g = groups.setdefault(key, {"distinct": set(), "rows": 0, "sums": [None] * len(sum_headers)})
            g["rows"] += 1
            total_rows += 1
            who = tuple(values[column[h]] for h in distinct_fields)
            if any(v is not None for v in who):
                g["distinct"].add(who)
                everyone.add(who)
            for s, h in enumerate(sum_headers):
                cell = row[column[h]]
                if cell.value is None:
                    continue
                data_formats[h].add(cell.number_format)
                g["sums"][s] = exact(cell.value) + (g["sums"][s] or 0)
    in_order = sorted(groups.items(), key=lambda item: order(item[0]))
    recomputed = [group(k, len(g["distinct"]), g["rows"], g["sums"]) for k, g in in_order]
    totals = [None] * len(sum_headers)
    for g in groups.values():
        for s, value in enumerate(g["sums"]):
            if value is not None:
                totals[s] = value + (totals[s] or 0)

    summary_rows = list(summary.iter_rows(min_row=header_row + 2))
    summary_formats = {h: set() for h in headers[at_distinct:]}
    read = []
    for row in summary_rows:
        values = [c.value for c in row]
        for h in summary_formats:
            cell = row[headers.index(h)]
            if cell.value is not None:
                summary_formats[h].add(cell.number_format)
        read.append(group(values[:at_distinct], values[at_distinct], values[at_rows],
                          [exact(values[at_rows + 1 + s]) for s in range(len(sum_headers))]))
    last = read.pop() if read else None
    total_label = last["key"][0] if last else None
    if last:
        last["key"] = []

    json.dump({
        "sheets": [ws.title for ws in book.worksheets],
        "parameters": parameters,
        "header_row": header_row + 1,
        "headers": headers,
        "recomputed": recomputed,
        "summary": read,
        "recomputed_exact": [[text(s) for s in g["sums"]] for _, g in in_order],
        "recomputed_total": group([], len(everyone), total_rows, totals),
        "recomputed_total_exact": [text(s) for s in totals],
        "summary_total": last,
        "total_label": total_label,
        "data_formats": {h: sorted(f) for h, f in data_formats.items()},
        "summary_formats": {h: sorted(f) for h, f in summary_formats.items()},
    }, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])

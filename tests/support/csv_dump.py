"""Reads a CSV file with Python's csv module and prints its records as JSON.

Strict UTF-8 (a byte-order mark would stay in the first field) and strict quoting, so a file that
only looks right fails here. With "excel" after the path: the file must begin with the UTF-8
byte-order mark, and ';' separates the fields.
"""
import codecs
import csv
import io
import json
import sys


def main(path, form="rfc4180"):
    if form == "excel":
        with open(path, "rb") as f:
            data = f.read()
        if not data.startswith(codecs.BOM_UTF8):
            sys.exit("the file does not begin with the UTF-8 byte-order mark")
        text = data[len(codecs.BOM_UTF8):].decode("utf-8")
        rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";", strict=True))
    else:
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f, strict=True))
    json.dump(rows, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(*sys.argv[1:])

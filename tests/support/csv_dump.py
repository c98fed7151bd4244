"""Reads a comma-separated file with Python's csv module and prints its records as JSON.

Strict UTF-8 (a byte-order mark would stay in the first field) and strict quoting, so a file that
only looks right fails here.
"""
import csv
import json
import sys


def main(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    json.dump(rows, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])

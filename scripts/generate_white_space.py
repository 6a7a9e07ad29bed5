#!/usr/bin/env python3
"""Writes data/unicode/white_space.txt, the code point ranges of the Unicode White_Space property,
from the Unicode Character Database (Debian package unicode-data)."""

import pathlib
import re
import sys

SOURCE = pathlib.Path("/usr/share/unicode/PropList.txt")
TARGET = pathlib.Path(__file__).resolve().parent.parent / "data" / "unicode" / "white_space.txt"


def main() -> None:
    ranges = []
    for line in SOURCE.read_text(encoding="utf-8").splitlines():
        match = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*White_Space\b", line)
        if match:
            first = match.group(1)
            ranges.append((int(first, 16), int(match.group(2) or first, 16)))
    if not ranges:
        sys.exit(f"no White_Space ranges in {SOURCE}")
    ranges.sort()
    lines = [f"{first:04X} {last:04X}\n" for first, last in ranges]
    TARGET.write_text("".join(lines), encoding="ascii")


if __name__ == "__main__":
    main()

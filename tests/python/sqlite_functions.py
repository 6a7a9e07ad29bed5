"""Functions that SQL written for SQLite calls and the host registers on its connection.

ArgMin and ArgMax are aggregates of (item, ordering key, limit): the JSON list of the items of
the rows with the smallest (largest) keys, at most `limit` of them (all for a null limit); rows
with a null key are left out. Each item comes as the text of its JSON (a text quoted), or null. MagicalEntangle(value, condition) is the value where the condition
is 0, else null. IN_LIST tests membership in a JSON list; QUORVEL_NUMBER_TEXT writes a number's
canonical text; SortList sorts a JSON list, its nulls last, and DistinctListAgg is the JSON list of the distinct
values that are not null, in ascending order. The JSON they give is written as SQLite writes the
lists it builds, so that one list has one text: no blanks between elements, characters beyond
ASCII as they are, a whole number as an integer.
"""

import json
import re
import sqlite3


class _Extreme:
    largest = False

    def __init__(self):
        self.rows = []
        self.limit = None

    def step(self, item, key, limit):
        self.limit = limit
        if key is not None:
            self.rows.append((key, item))

    def finalize(self):
        ordered = sorted(self.rows, key=lambda row: _sqlite_order(row[0]), reverse=self.largest)
        if self.limit is not None:
            ordered = ordered[: int(self.limit)]
        return _json([_json_value(item) for _, item in ordered])


def _sqlite_order(value):
    """SQLite's order of values that are not null: numbers, then texts, then blobs (a column
    without a type may hold 10 and '5' alike)."""
    return (0 if isinstance(value, (int, float)) else 1 if isinstance(value, str) else 2, value)


def _json(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def _json_value(item):
    """Every item arrives as the text of its JSON, a null record or list as null."""
    return None if item is None else _whole(json.loads(item))


def _whole(value):
    """3.0 as 3: one number, one JSON text."""
    if isinstance(value, float) and value.is_integer() and abs(value) < 2 ** 63:
        return int(value)
    return value


class ArgMin(_Extreme):
    largest = False


class ArgMax(_Extreme):
    largest = True


class DistinctListAgg:
    def __init__(self):
        self.values = set()

    def step(self, value):
        if value is not None:
            self.values.add(value)

    def finalize(self):
        return _json([_whole(value) for value in sorted(self.values, key=_sqlite_order)])


def _sort_key(value):
    """Ascending, a null after every value, in nested lists too."""
    if value is None:
        return (1,)
    return (0, [_sort_key(item) for item in value] if isinstance(value, list) else value)


def sort_list(items):
    return None if items is None else _json(sorted(json.loads(items), key=_sort_key))


def magical_entangle(value, condition):
    return value if condition == 0 else None


def in_list(item, items):
    if item is None or items is None:
        return None
    return int(item in json.loads(items))


def number_text(value):
    if value is None:
        return None
    if float(value).is_integer() and abs(value) < 1e18:
        return str(int(value))
    return "%.15g" % value


def connect(database=":memory:"):
    connection = sqlite3.connect(database)
    connection.create_aggregate("ArgMin", 3, ArgMin)
    connection.create_aggregate("ArgMax", 3, ArgMax)
    connection.create_function("MagicalEntangle", 2, magical_entangle)
    connection.create_function("IN_LIST", 2, in_list)
    connection.create_function("QUORVEL_NUMBER_TEXT", 1, number_text)
    connection.create_function("SortList", 1, sort_list)
    connection.create_aggregate("DistinctListAgg", 1, DistinctListAgg)
    connection.create_function(
        "REGEXP", 2, lambda pattern, text: None if text is None or pattern is None
        else int(re.search(pattern, text) is not None))
    return connection

"""Programs weighted to the shapes that the compiler writes in its speed forms: filtering reads of
distinct and bag predicates, correlated negations, aggregating predicates read by key (keys with
and without a group), combines tied by key, written disjunctions whose alternatives exclude one
another or overlap, `in` lists with nulls, repeats and signed zeros (written out, or gathered per
group and unnested again), recursions over rows with nulls, and values written otherwise for speed
(counts of rows, the k best, years of dates, texts cast to numbers).

A program reads a few base tables (T, U, K, X, Y, E). It runs either over its own facts (some of
them, and some derived predicates, `@Ground` tables) or over user tables that the test makes in
the engine, whose columns take each engine's awkward types and collations, some of them indexed
on SQLite (`user_tables`). The same seed always gives the same program.
"""

import random
from dataclasses import dataclass, field

# The base tables: name -> columns, each (name, kind); a kind is "int", "num" or "text".
BASE = {
    "T": (("k", "int"), ("v", "num")),
    "U": (("k", "int"), ("w", "int")),
    "K": (("k", "int"),),
    "X": (("s", "text"), ("v", "int")),
    "Y": (("s", "text"),),
    "E": (("a", "int"), ("b", "int")),
}

VALUES = {
    "int": [1, 1, 2, 3, 4, None],
    "num": [0, 1, 2, 3, -1, 0.5, -0.0, 0.0, None],
    "text": ["a", "A", "b", "B", "ab", "a ", "", None],
}


@dataclass
class FormProgram:
    seed: int
    rules: list  # statements of the rules, without the base tables' facts
    predicates: list  # the predicates compared
    rows: dict  # base table: its rows
    ground: list = field(default_factory=list)  # base tables made @Ground when they are facts
    shapes: list = field(default_factory=list)  # the template of each compared predicate

    def text(self, facts=True):
        """The program over its own facts, or over user tables of the base tables' names."""
        lines = []
        if facts:
            for name, rows in self.rows.items():
                columns = BASE[name]
                for row in rows:
                    fields = ", ".join(f"{column}: {literal(value)}"
                                       for (column, _), value in zip(columns, row))
                    lines.append(f"{name}({fields});")
            lines += [f"@Ground({name});" for name in self.ground]
        return "\n".join(lines + self.rules) + "\n"

    def used_tables(self):
        text = "\n".join(self.rules)
        return [name for name in BASE if f"{name}(" in text]


def literal(value):
    if value is None:
        return "null"
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, float) and value == 0 and str(value).startswith("-"):
        return "-0.0"
    return repr(value)


class FormGenerator:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.seed = seed
        self.rules = []
        self.predicates = []
        self.shapes = []
        self.count = 0

    def pick(self, items):
        return self.random.choice(items)

    def name(self, stem):
        self.count += 1
        return f"{stem}{self.count}"

    def add(self, shape, predicate, *rules):
        self.rules.extend(rules)
        self.predicates.append(predicate)
        self.shapes.append(shape)

    def head(self, name, columns):
        """A bag or a distinct head."""
        return f"{name}({columns})" + (" distinct" if self.random.random() < 0.4 else "")

    def condition(self, variable):
        return self.pick([f", {variable} > 1", f", {variable} != 2", f", {variable} == 1", ""])

    # --- Filtering reads of distinct and bag predicates ---
    def semi_join(self):
        q, d = self.name("Q"), self.name("D")
        kind = self.random.randrange(9)
        # A table the distinct rule joins by no column, drawn apart from the program's own stream.
        lone = random.Random(f"{self.seed}/lone/{q}")
        if lone.random() < 0.2:
            empty = lone.random() < 0.3
            self.add("semi_join", q, f"{q}(k:, v:) distinct :- T(k:, v:), "
                     f"U(k: j{', w: -7' if empty else ''});")
        elif kind == 7:  # a literal on the test's column, counted: the join meets rows equal to it
            read = self.pick(["k: 1", "k: 2.0", "k:, w: 1"])
            self.add("semi_join", q, f"{d}(k:, w:) distinct :- U(k:, w:);",
                     f"{q}(v:, n? += 1) distinct :- T(k:, v:), {d}({read});")
        elif kind == 8:  # a test of a predicate that aggregates: its rows are its groups
            aggregate = self.pick(["Count= w", "+= w", "Max= w"])
            self.add("semi_join", q, f"{d}(k:, c? {aggregate}) distinct :- U(k:, w:);",
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), {d}(k:);")
        elif kind == 0:
            self.add("semi_join", q, f"{d}(k:) distinct :- U(k:, w:){self.condition('w')};",
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), {d}(k:);")
        elif kind == 1:  # a bag read: each of its rows joins
            self.add("semi_join", q, f"{d}(k:) :- U(k:, w:){self.condition('w')};",
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), {d}(k:);")
        elif kind == 2:  # a table of the test witnessed by the table around it
            self.add("semi_join", q, f"{d}(k:) distinct :- T(k:), U(k:);",
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), {d}(k:);")
        elif kind == 3:
            self.add("semi_join", q, f"{d}(s:) distinct :- Y(s:);",
                     f"{self.head(q, 's:, v:')} :- X(s:, v:), {d}(s:);")
        elif kind == 4:  # a distinct rule's read of a table that only filters
            self.add("semi_join", q, f"{q}(k:) distinct :- K(k:), T(k:, v:){self.condition('v')};")
            self.count += 0
        elif kind == 5:  # a distinct predicate whose body filters by another: nested EXISTS
            inner = self.name("D")
            self.add("semi_join", q, f"{inner}(k:) distinct :- U(k:, w:){self.condition('w')};",
                     f"{d}(k:) distinct :- T(k:, v:), {inner}(k: v);",
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), {d}(k:);")
        else:
            self.add("semi_join", q, f"{q}(s:) distinct :- X(s:), Y(s:);")

    # --- Correlated negations ---
    def negation(self):
        q, d = self.name("Q"), self.name("D")
        kind = self.random.randrange(8)
        head = self.head(q, "k:, v:")
        if kind == 0:
            self.add("negation", q, f"{head} :- T(k:, v:), ~U(k:);")
        elif kind == 1:
            op = self.pick([">", "==", "!="])
            self.add("negation", q, f"{head} :- T(k:, v:), ~(U(k:, w:), w {op} v);")
        elif kind == 2:
            self.add("negation", q, f"{d}(k:) distinct :- U(k:, w:){self.condition('w')};",
                     f"{head} :- T(k:, v:), ~{d}(k:);")
        elif kind == 3:
            self.add("negation", q, f"{d}(k:) distinct :- U(k:), K(k:);",
                     f"{head} :- T(k:, v:), ~({d}(k:), v > 0);")
        elif kind == 4:
            self.add("negation", q, f"{self.head(q, 's:, v:')} :- X(s:, v:), ~Y(s:);")
        elif kind == 5:
            self.add("negation", q, f"{d}(s:) distinct :- Y(s:);",
                     f"{self.head(q, 's:')} :- X(s:), ~{d}(s:);")
        elif kind == 6:
            self.add("negation", q, f"{head} :- T(k:, v:), ~(U(k:, w:), ~K(k: w));")
        else:  # a negation keyed on a value column
            self.add("negation", q, f"{self.head(q, 'k:, w:')} :- U(k:, w:), ~T(k: w);")

    # --- Aggregating predicates read by key ---
    def keyed_aggregate(self):
        q, a = self.name("Q"), self.name("A")
        agg = self.pick(["Count=", "+=", "Min=", "Max=", "Avg="])
        op = self.pick(["==", ">", "<=", "!="])
        kind = self.random.randrange(5)
        if random.Random(f"{self.seed}/restricted/{q}").random() < 0.3:
            self.restricted_aggregate(q, a, agg, op)
        elif kind == 0:
            self.add("keyed_aggregate", q, f"{a}(k:) {agg} v :- T(k:, v:);",
                     f"{self.head(q, 'k:, w:')} :- U(k:, w:), w {op} {a}(k:)"
                     f"{self.caller_filter(q, 'k')};")
        elif kind == 1:  # the value compared read from the same row as the key
            self.add("keyed_aggregate", q, f"{a}(k:) {agg} w :- U(k:, w:);",
                     f"{self.head(q, 'k:')} :- T(k:, v: c), c {op} {a}(k:)"
                     f"{self.caller_filter(q, 'k')};")
        elif kind == 2:
            self.add("keyed_aggregate", q, f"{a}(s:) {agg} v :- X(s:, v:);",
                     f"{self.head(q, 's:')} :- Y(s:), 1 {op} {a}(s:){self.caller_filter(q, 's')};")
        elif kind == 3:  # two keys
            self.add("keyed_aggregate", q, f"{a}(k:, w:) {agg} v :- T(k:, v:), U(k:, w:);",
                     f"{self.head(q, 'k:, w:')} :- U(k:, w:), K(k:), 1 {op} {a}(k:, w:)"
                     f"{self.caller_filter(q, 'w')};")
        else:  # an expression around the read
            self.add("keyed_aggregate", q, f"{a}(k:) {agg} v :- T(k:, v:);",
                     f"{self.head(q, 'k:')} :- K(k:), 2 * {a}(k:) - 1 {op} 1"
                     f"{self.caller_filter(q, 'k')};")

    def restricted_aggregate(self, q, a, agg, op):
        """An aggregate read by the key of a table whose own rows group it, that key equal to a
        column of a filtered table too: the filtered table's rows restrict the aggregate's,
        whichever table names the key and in whichever order the rule reads them. Drawn apart
        from the program's own stream, which it leaves as it was."""
        draw = random.Random(f"{self.seed}/restricted/{q}/shape")
        distinct = " distinct" if draw.random() < 0.4 else ""
        text = draw.random() < 0.4
        if text:
            key, table, filtered = "s", "X(s:, v:)", draw.choice(['Y(s:), s != "b"',
                                                                 'Y(s: t), t == s, t != "B"'])
            aggregate = f"{a}(s:) {agg} v :- X(s:, v:);"
        else:
            key, table, filtered = "k", "T(k:, v:)", draw.choice(
                ["U(k:, w: 1)", "U(k: j, w:), j == k, w > 1", "U(k: j, w: 2), k == j"])
            aggregate = f"{a}(k:) {agg} v :- T(k:, v:);"
        conjuncts = [table, filtered, f"v {op} {a}({key}:)"]
        draw.shuffle(conjuncts)
        self.add("restricted_aggregate", q, aggregate,
                 f"{q}({key}:, v:){distinct} :- {', '.join(conjuncts)};")

    def caller_filter(self, q, variable):
        """None, a condition of the caller's own, or a read of a distinct predicate that only
        filters it, on the caller's `variable`: the caller's keys then restrict the aggregate's
        rows. Drawn apart from the program's own stream, which it leaves as it was."""
        kind = random.Random(f"{self.seed}/caller/{q}").randrange(3)
        text = variable == "s"
        if kind == 0:
            return ""
        if kind == 1:
            return f", {variable} != " + ('"b"' if text else "2")
        d = f"{q}F"
        self.rules.append(f"{d}({variable}:) distinct :- " +
                          ('Y(s:), s != "B";' if text else f"K(k: {variable}), {variable} > 1;"))
        return f", {d}({variable}:)"

    # --- Combines tied by key ---
    def keyed_combine(self):
        q = self.name("Q")
        agg = self.pick(["Count", "Sum", "Max", "Min", "Avg"])
        kind = self.random.randrange(5)
        if kind == 0:
            self.add("keyed_combine", q, f"{self.head(q, 'k:, n: ' + agg + '{v :- T(k:, v:)}')}"
                     " :- K(k:);")
        elif kind == 1:
            self.add("keyed_combine", q, f"{self.head(q, 's:, n: ' + agg + '{v :- X(s:, v:)}')}"
                     " :- Y(s:);")
        elif kind == 2:  # two keys, one equated in a condition of the combine
            self.add("keyed_combine", q, f"{q}(k:, w:, n: {agg}{{v :- T(k:, v:), v == w}}) "
                     ":- U(k:, w:);")
        elif kind == 3:  # a key read from a value column
            self.add("keyed_combine", q, f"{q}(w:, n: {agg}{{v :- T(k: w, v:)}}) :- U(w:);")
        else:  # the combine's value inside an expression
            self.add("keyed_combine", q, f"{q}(k:, n: Coalesce({agg}{{w :- U(k:, w:)}}, 0) + 1)"
                     " :- K(k:);")

    # --- Written disjunctions ---
    def disjunction(self):
        q = self.name("Q")
        kind = self.random.randrange(6)
        numbers = ["0", "-0", "0.0", "-0.0", "1", "2", "0.5", "-1"]
        if kind == 0:  # exclusive, or not, literals of one column
            a, b = self.pick(numbers), self.pick(numbers)
            self.add("disjunction", q,
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), (v == {a} | v == {b});")
        elif kind == 1:
            a, b = self.pick(['"a"', '"A"', '"b"', '""', '"a "']), self.pick(['"a"', '"A"', '"B"'])
            self.add("disjunction", q, f"{self.head(q, 's:, v:')} :- X(s:, v:), "
                     f"(s == {a} | s == {b});")
        elif kind == 2:  # overlapping alternatives
            self.add("disjunction", q, f"{self.head(q, 'k:, v:')} :- T(k:, v:), "
                     f"(v == {self.pick(numbers)} | v > 0);")
        elif kind == 3:  # alternatives over two columns
            self.add("disjunction", q, f"{self.head(q, 'k:, v:')} :- T(k:, v:), "
                     f"(k == {self.pick(['1', '2'])} | v == {self.pick(numbers)});")
        elif kind == 4:  # three alternatives, a table read in one
            self.add("disjunction", q, f"{self.head(q, 'k:, v:')} :- T(k:, v:), "
                     f"(v == 1 | v == 2 | U(k:, w: 1));")
        else:
            self.add("disjunction", q, f"{self.head(q, 'k:')} :- K(k:), "
                     f"(k == {self.pick(['1', '2', 'null'])} | k == {self.pick(['3', '1'])});")

    # --- `in` lists ---
    def in_list(self):
        q = self.name("Q")
        pool = ["0", "-0", "0.0", "-0.0", "1", "1", "2", "null", "0.5"]
        items = ", ".join(self.random.sample(pool, self.random.randint(1, 5)))
        texts = ", ".join(self.random.sample(['"a"', '"A"', '"a"', '"b"', "null", '""', '"a "'],
                                             self.random.randint(1, 4)))
        kind = self.random.randrange(6)
        if kind == 0:
            self.add("in_list", q, f"{self.head(q, 'k:, v:')} :- T(k:, v:), v in [{items}];")
        elif kind == 1:
            self.add("in_list", q, f"{self.head(q, 's:, v:')} :- X(s:, v:), s in [{texts}];")
        elif kind == 2:  # the list's element read elsewhere
            ints = ", ".join(self.random.sample(["1", "1", "2", "null", "3", "-0"],
                                                self.random.randint(1, 4)))
            self.add("in_list", q, f"{self.head(q, 'x:, v:')} :- x in [{ints}], T(k: x, v:);")
        elif kind == 3:
            self.add("in_list", q, f"{self.head(q, 'x:')} :- x in [{texts}], Y(s: x);")
        elif kind == 4:  # the element only returned, beside a table's columns
            self.add("in_list", q, f"{self.head(q, 'k:, x:')} :- K(k:), x in [{items}];")
        else:  # each group's list of values, unnested again
            d = self.name("D")
            self.add("in_list", q, f"{d}(k:, l? List= v) distinct :- T(k:, v:);",
                     f"{self.head(q, 'k:, x:')} :- {d}(k:, l:), x in l;")

    # --- Recursion over rows with nulls ---
    def recursion(self):
        r = self.name("R")
        kind = self.random.randrange(3)
        if kind == 0:
            self.add("recursion", r, f"{r}(a:, b:) distinct :- E(a:, b:);",
                     f"{r}(a:, b: c) distinct :- {r}(a:, b:), E(a: b, b: c);")
        elif kind == 1:
            self.add("recursion", r, f"{r}(a:) distinct :- E(a:);",
                     f"{r}(a: b) distinct :- {r}(a:), E(a:, b:);")
        else:  # a recursion read by another rule, under a negation
            q = self.name("Q")
            self.rules += [f"{r}(a:, b:) distinct :- E(a:, b:);",
                           f"{r}(a:, b: c) distinct :- {r}(a:, b:), E(a: b, b: c);"]
            self.add("recursion", q, f"{q}(a:, b:) :- E(a:, b:), ~{r}(a: b, b: a);")


    # --- The forms meeting in one rule ---
    def mixed(self):
        q, d = self.name("Q"), self.name("D")
        kind = self.random.randrange(7)
        if kind == 0:  # an aggregating head over a negation
            self.add("mixed", q, f"{q}(k:, n? += 1) distinct :- T(k:), ~U(k:);")
        elif kind == 1:  # a distinct rule grouped by a text column filtered by another table
            self.add("mixed", q, f"{q}(s:, n? += v) distinct :- X(s:, v:), Y(s:);")
        elif kind == 2:  # a combine over a distinct predicate
            self.add("mixed", q, f"{d}(k:, w:) distinct :- U(k:, w:);",
                     f"{q}(k:, n: Count{{w :- {d}(k:, w:)}}) :- K(k:);")
        elif kind == 3:  # a negated bag predicate
            self.add("mixed", q, f"{d}(k:) :- U(k:, w:), w > 1;",
                     f"{self.head(q, 'k:')} :- K(k:), ~{d}(k:);")
        elif kind == 4:  # a list and a disjunction inside a negation
            self.add("mixed", q, f"{self.head(q, 'k:, v:')} :- T(k:, v:), "
                     f"~(v in [1, {self.pick(['null', '-0', '2', '1'])}]);")
        elif kind == 5:
            self.add("mixed", q, f"{self.head(q, 'k:, v:')} :- T(k:, v:), "
                     f"~(v == {self.pick(['0', '-0.0', '1'])} | k == 1);")
        else:  # a key read by an aggregating predicate and a negation at once
            a = self.name("A")
            self.add("mixed", q, f"{a}(k:) Max= w :- U(k:, w:);",
                     f"{self.head(q, 'k:, v:')} :- T(k:, v:), ~K(k:), v < {a}(k:);")


SHAPES = ("semi_join", "negation", "keyed_aggregate", "keyed_combine", "disjunction", "in_list",
          "recursion", "mixed")


def generate(seed, shapes=3):
    """A program of `shapes` compared predicates, each of a template drawn at random."""
    generator = FormGenerator(seed)
    for _ in range(shapes):
        getattr(generator, generator.pick(SHAPES))()
    rand = generator.random
    rows = {}
    for name, columns in BASE.items():
        rows[name] = [tuple(rand.choice(VALUES[kind]) for _, kind in columns)
                      for _ in range(rand.randint(2, 6))]
    program = FormProgram(seed, generator.rules, generator.predicates, rows,
                          shapes=generator.shapes)
    program.rows = {name: rows[name] for name in program.used_tables()}
    program.ground = [name for name in program.rows if rand.random() < 0.5]
    # A derived predicate of the program made a table of its own.
    helpers = sorted({rule.split("(", 1)[0] for rule in generator.rules} -
                     set(generator.predicates))
    if helpers and rand.random() < 0.4:
        program.rules = program.rules + [f"@Ground({rand.choice(helpers)});"]
    value_forms(generator, program, rows)
    extremes(generator, program, rows)
    first_rows(generator, program, rows)
    return program


def extremes(generator, program, rows):
    """For some seeds, the arg of the greatest or least value of each group, alone or beside
    another aggregate or a second extreme: its arg and value of each kind, texts of a collation,
    ties and nulls among them. Drawn apart from the program's own stream, which it leaves as it
    was."""
    rand = random.Random(f"{program.seed}/extremes")
    if rand.random() >= 0.3:
        return
    q = generator.name("Q")
    extreme = rand.choice(["ArgMax", "ArgMin"])
    arg, value = rand.choice([("s", "v"), ("v", "s"), ("{s:, v:}", "v"), ("ToString(v)", "s"),
                              ("s", "s"), ("[v]", "v")])
    keys = rand.choice(["s:, ", "v:, ", ""])
    beside = rand.choice(["", ", n? += 1", ", m? Max= v", ", o? ArgMin= v -> s"])
    program.rules = program.rules + [
        f"{q}({keys}t? {extreme}= {arg} -> {value}{beside}) distinct :- X(s:, v:);"]
    program.predicates.append(q)
    program.shapes.append("extremes")
    program.rows.setdefault("X", rows["X"])


def first_rows(generator, program, rows):
    """For some seeds, the k best of a rule without groups, of every row or of a filtered few, of
    a count from none up, its arg a value, a record or a list. Drawn apart from the program's own
    stream, which it leaves as it was. The arg holds the value alone, so that ties list alike."""
    rand = random.Random(f"{program.seed}/first_rows")
    if rand.random() >= 0.2:
        return
    q = generator.name("Q")
    best = rand.choice(["ArgMaxK", "ArgMinK"])
    arg = rand.choice(["w", "{w:}", "[w]"])
    program.rules = program.rules + [
        f"{q}Top(x) = {best}(x, {rand.choice([0, 1, 2, 5])});",
        f"{q}(t? {q}Top= {arg} -> w) distinct :- U(k:, w:){rand.choice(['', ', k != 1'])};"]
    program.predicates.append(q)
    program.shapes.append("first_rows")
    program.rows.setdefault("U", rows["U"])


def value_forms(generator, program, rows):
    """For some seeds, a rule whose values the forms write otherwise: its rows counted, the k best
    of each group, a year read from a number's text. Drawn apart from the program's own stream,
    which it leaves as it was. The k best's arg is its value, so that ties list alike."""
    rand = random.Random(f"{program.seed}/values")
    if rand.random() >= 0.3:
        return
    q = generator.name("Q")
    best = rand.choice(["ArgMaxK", "ArgMinK"])
    program.rules = program.rules + [
        f"{q}Top(x) = {best}(x, {rand.choice([0, 1, 2, 3])});",
        f"{q}(k:, y:, n? += 1, t? {q}Top= w -> w) distinct :- U(k:, w:), "
        "y == ToInt64(Substr(ToString(w), 1, 4));"]
    program.predicates.append(q)
    program.shapes.append("value_forms")
    program.rows.setdefault("U", rows["U"])
    # A table of more constant rows than one statement unites, drawn apart and seldom: each such
    # program takes a few seconds more to compare.
    if random.Random(f"{program.seed}/rows").random() < 0.15:
        c = generator.name("C")
        program.rules = program.rules + [
            f"{c}(k: {i % 5}, m: {['null', '1', '2.5', '-0.0'][i % 4]});" for i in range(501)] + [
            f"{c}L(k:, m:) :- {c}(k:, m:), U(k:);"]
        program.predicates.append(f"{c}L")
        program.shapes.append("value_forms")


# User tables: each engine's column types for each kind of column. A column of ints may be a
# text column holding the numbers' texts, or untyped on SQLite, so that keys of two types meet.
COLUMN_TYPES = {
    "duckdb": {"int": ["INTEGER", "INTEGER", "BIGINT", "VARCHAR"],
               "num": ["DOUBLE", "DOUBLE", "DECIMAL(4, 1)"],
               "text": ["VARCHAR", "VARCHAR COLLATE NOCASE", "VARCHAR COLLATE NOCASE"]},
    "sqlite": {"int": ["INTEGER", "INTEGER", "TEXT", ""],
               "num": ["REAL", "", "NUMERIC"],
               "text": ["TEXT", "TEXT COLLATE NOCASE", "TEXT COLLATE NOCASE", ""]},
    "psql": {"int": ["integer", "integer", "bigint"],
             "num": ["double precision", "double precision", "numeric"],
             "text": ["text", "text COLLATE ci", "text COLLATE ci", "char(3)", "varchar(4)"]},
}

# A nondeterministic collation of PostgreSQL that compares without case.
PSQL_PREAMBLE = ("DO $$ BEGIN CREATE COLLATION ci (provider = icu, locale = 'und-u-ks-level2', "
                 "deterministic = false); EXCEPTION WHEN duplicate_object THEN NULL; END $$")


def user_tables(program, engine, seed):
    """The statements that make the program's base tables in `engine`, each column of a type
    drawn for `seed`, and a description of the types drawn."""
    statements = [PSQL_PREAMBLE] if engine == "psql" else []
    described = []
    for name, rows in program.rows.items():
        columns = BASE[name]
        # Drawn for each table apart, so that a table keeps its types while a program shrinks.
        rand = random.Random(f"{seed}/{engine}/{name}")
        types = [rand.choice(COLUMN_TYPES[engine][kind]) for _, kind in columns]
        quoted = f'"{name}"'
        statements.append(f"DROP TABLE IF EXISTS {quoted}")
        statements.append(f"CREATE TABLE {quoted} (" + ", ".join(
            f"{column} {sql_type}".rstrip() for (column, _), sql_type in zip(columns, types))
            + ")")
        described.append(f"{name}(" + ", ".join(
            f"{column} {sql_type or 'untyped'}" for (column, _), sql_type in zip(columns, types))
            + ")")
        for row in rows:
            # An untyped column of SQLite holds a number as a number or as its text.
            values = ", ".join(
                sql_value(value if sql_type or value is None or rand.random() < 0.5
                          else str(value), sql_type, engine)
                for value, sql_type in zip(row, types))
            statements.append(f"INSERT INTO {quoted} VALUES ({values})")
        # An index the engine may read the table through, in its order and by its collation,
        # where the forms and the plain form may choose differently. Drawn apart, so that the
        # types and values drawn above stay those of earlier runs.
        if engine == "sqlite":
            rand = random.Random(f"{seed}/{engine}/{name}/index")
            if rand.random() < 0.5:
                column = rand.choice([column for column, _ in columns])
                collation = rand.choice(["", "", " COLLATE NOCASE"])
                statements.append(f'CREATE INDEX "{name}_{column}" ON {quoted} '
                                  f'({column}{collation})')
                described[-1] += f" index({column}{collation})"
    return statements, "; ".join(described)


def sql_value(value, sql_type, engine):
    if value is None:
        return "NULL"
    if isinstance(value, str) or any(word in sql_type.upper() for word in ("CHAR", "TEXT")):
        return "'" + str(value).replace("'", "''") + "'"
    if isinstance(value, float) and value == 0 and str(value).startswith("-"):
        # A literal -0.0 is the decimal zero, without its sign, but on SQLite.
        return "-0.0" if engine == "sqlite" else "'-0.0'"
    return repr(value)

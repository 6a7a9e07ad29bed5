"""A small generator of random programs for the differential test.

Each program states facts with awkward text values (quotes, backslashes, line breaks, template
placeholders, non-ASCII) and derives predicates from them by joins, negation, arithmetic,
combines, distinct aggregation, functional predicates, records, unions and recursion under
@Recursive. The same seed always gives the same program.
"""

import random
from dataclasses import dataclass, field

# Texts that have broken SQL writers before: quotes of both kinds, backslashes (alone, before a
# letter, at the end), line breaks, the placeholders of templates, printf and LIKE signs,
# non-ASCII letters and symbols, words of SQL.
TEXTS = [
    "plain", "it's", "say \"hi\"", "a''b", "back\\slash", "\\n", "ends\\", "two\nlines",
    "cr\r\nlf", "tab\there", "{0}", "{1}", "{body}", "%s", "100%", "_x%", "naïve", "日本語",
    "🙂 ok", "", " padded ", "NULL", "select * from t", "x_1", "$$", "$q$", "E'q'", "--dash",
    "/*c*/", "a\n  b", "\\'",
]


def text_literal(text):
    """The program's single-quoted literal of `text`."""
    out = []
    for c in text:
        out.append({"\\": "\\\\", "'": "\\'", '"': '\\"', "\n": "\\n", "\r": "\\r",
                    "\t": "\\t"}.get(c, c))
    return "'" + "".join(out) + "'"


@dataclass
class Predicate:
    name: str
    columns: str  # one letter a column: "n" a number, "t" a text
    compared: bool = True  # false for predicates whose rows hold records
    named: dict = field(default_factory=dict)  # position: name, for the columns read by name


@dataclass
class Program:
    seed: int
    text: str
    predicates: list  # names of the predicates whose rows the engines must agree on
    stored: dict = field(default_factory=dict)  # predicate: the rows its facts state


class Generator:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.seed = seed
        self.lines = []
        self.predicates = []
        self.stored = {}
        self.count = 0

    def pick(self, items):
        return self.random.choice(items)

    def fresh(self, stem):
        self.count += 1
        return f"{stem}{self.count}"

    def add(self, name, columns, rules, compared=True, named=None):
        self.lines.extend(rules)
        self.predicates.append(Predicate(name, columns, compared, named or {}))

    def call(self, predicate, *variables):
        """A call of `predicate` binding its first columns to `variables`; the others get
        variables of their own."""
        arguments = []
        for position in range(len(predicate.columns)):
            if position < len(variables):
                variable = variables[position]
            else:
                variable = self.fresh("unused")
            name = predicate.named.get(position)
            arguments.append(f"{name}: {variable}" if name else variable)
        return f"{predicate.name}({', '.join(arguments)})"

    def of_shape(self, prefix):
        """Predicates whose columns begin with `prefix`."""
        return [p for p in self.predicates if p.columns.startswith(prefix) and p.compared]

    # --- Facts -----------------------------------------------------------------------------

    def facts(self):
        r = self.random
        rows = [(r.randrange(4), self.pick(TEXTS)) for _ in range(r.randrange(3, 8))]
        self.fact_predicate("A", "nt", rows)
        numbers = [-3, -1, 0, 1, 2, 5, 9, 0.5, -2.25, 1e3]
        rows = [(r.randrange(4), self.pick(numbers)) for _ in range(r.randrange(3, 9))]
        self.fact_predicate("B", "nn", rows)
        rows = sorted({(r.randrange(6), r.randrange(6)) for _ in range(r.randrange(3, 10))})
        self.fact_predicate("E", "nn", rows)
        words = r.sample(TEXTS, 5)
        rows = [(self.pick(words), self.pick(words)) for _ in range(r.randrange(2, 7))]
        self.fact_predicate("L", "tt", rows)
        self.fact_predicate("Note", "nt", [(1, self.pick(TEXTS))])

    def fact_predicate(self, name, columns, rows):
        def value(v):
            return text_literal(v) if isinstance(v, str) else str(v)

        self.add(name, columns, [f"{name}({', '.join(value(v) for v in row)});" for row in rows])
        self.stored[name] = rows

    # --- Derived predicates, one template each ---------------------------------------------

    def join(self):
        left = self.pick(self.of_shape("n"))
        right = self.pick(self.of_shape("n"))
        name = self.fresh("Join")
        a = [f"a{i}" for i in range(1, len(left.columns))]
        b = [f"b{i}" for i in range(1, len(right.columns))]
        body = f"{self.call(left, 'k', *a)}, {self.call(right, 'k', *b)}"
        self.add(name, "n" + left.columns[1:] + right.columns[1:],
                 [f"{name}({', '.join(['k'] + a + b)}) :- {body};"])

    def arithmetic(self):
        source = self.pick(self.of_shape("nn"))
        name = self.fresh("Calc")
        c = self.random.randrange(-2, 5)
        rule = (f"{name}(k, w) :- {self.call(source, 'k', 'v')}, v > {c}, "
                f"w == v * {self.random.randrange(1, 4)} - k;")
        self.add(name, "nn", [rule])

    def negation(self):
        source = self.pick(self.of_shape("n"))
        other = self.pick(self.of_shape("n"))
        name = self.fresh("Without")
        columns = ["k"] + [f"c{i}" for i in range(1, len(source.columns))]
        rule = (f"{name}({', '.join(columns)}) :- {self.call(source, *columns)}, "
                f"~{self.call(other, 'k')};")
        self.add(name, source.columns, [rule])

    def combine(self):
        outer = self.pick(self.of_shape("n"))
        name = self.fresh("Comb")
        if self.random.random() < 0.5:
            inner = self.pick(self.of_shape("nn"))
            aggregation = self.pick(["Sum", "Max", "Min", "Count"])
            value = f"{aggregation}{{v :- {self.call(inner, 'k', 'v')}}}"
            columns = "nn"
        else:
            inner = self.pick(self.of_shape("nt"))
            value = f"{self.pick(['Max', 'Min'])}{{t :- {self.call(inner, 'k', 't')}}}"
            columns = "nt"
        self.add(name, columns, [f"{name}(k, m: {value}) distinct :- {self.call(outer, 'k')};"],
                 named={1: "m"})

    def aggregation(self):
        name = self.fresh("Agg")
        if self.random.random() < 0.5:
            source = self.pick(self.of_shape("nn"))
            operator = self.pick(["+=", "Max=", "Min="])
            self.add(name, "nn", [f"{name}(k, s? {operator} v) distinct :- "
                                  f"{self.call(source, 'k', 'v')};"], named={1: "s"})
        else:
            source = self.pick(self.of_shape("nt"))
            operator = self.pick(["Max=", "Min="])
            self.add(name, "nt", [f"{name}(k, s? {operator} t) distinct :- "
                                  f"{self.call(source, 'k', 't')};"], named={1: "s"})

    def functional(self):
        source = self.pick(self.of_shape("nn"))
        reader = self.pick(self.of_shape("n"))
        total = self.fresh("Total")
        twice = self.fresh("Twice")
        name = self.fresh("Func")
        self.lines.append(f"{total}(k) += v :- {self.call(source, 'k', 'v')};")
        self.lines.append(f"{twice}(x) = 2 * x + 1;")
        self.add(name, "nn", [f"{name}(k, {twice}({total}(k))) :- {self.call(reader, 'k')};"])

    def record(self):
        source = self.pick(self.of_shape("nt"))
        holder = self.fresh("Rec")
        name = self.fresh("Unrec")
        self.add(holder, "r", [f"{holder}(r: {{n: k, s: {{inner: t}}}}) :- "
                               f"{self.call(source, 'k', 't')};"], compared=False)
        self.add(name, "nt", [f"{name}(k, u) :- {holder}(r:), k == r.n, u == r.s.inner;"])

    def list_unnest(self):
        name = self.fresh("Listed")
        items = self.random.sample(TEXTS, 3)
        numbers = self.random.sample(range(-2, 6), 3)
        records = ", ".join(f"{{n: {n}, s: {text_literal(t)}}}" for n, t in zip(numbers, items))
        self.add(name, "nt", [f"{name}(k, u) :- x in [{records}], k == x.n, u == x.s;"])

    def text_functions(self):
        source = self.pick(self.of_shape("nt"))
        name = self.fresh("Texts")
        suffix = text_literal(self.pick(TEXTS))
        self.add(name, "ntn", [f"{name}(k, u, n) :- {self.call(source, 'k', 't')}, "
                               f"u == t ++ {suffix}, n == Length(t);"])

    def text_filter(self):
        source = self.pick(self.of_shape("nt"))
        name = self.fresh("Filtered")
        bound = text_literal(self.pick(TEXTS))
        operator = self.pick(["<", ">=", "=="])
        self.add(name, "nt",
                 [f"{name}(k, t) :- {self.call(source, 'k', 't')}, t {operator} {bound};"])

    def union(self):
        source = self.pick(self.of_shape("nt"))
        name = self.fresh("Union")
        text = self.pick(TEXTS)
        self.add(name, "nt", [f"{name}(k, t) :- {self.call(source, 'k', 't')};",
                              f"{name}(9, {text_literal(text)});"])

    def recursion(self):
        depth = self.pick([-1, 1, 3, 12])
        if self.random.random() < 0.5:
            name = self.fresh("Path")
            self.add(name, "nn", [f"{name}(x, y) distinct :- E(x, y);",
                                  f"{name}(x, z) distinct :- {name}(x, y), E(y, z);",
                                  f"@Recursive({name}, {depth});"])
        else:
            name = self.fresh("Reach")
            start = self.pick(self.stored["L"])[0]
            self.add(name, "t", [f"{name}(t) distinct :- L({text_literal(start)}, t);",
                                 f"{name}(t) distinct :- {name}(s), L(s, t);",
                                 f"@Recursive({name}, {depth});"])

    # --- Corners: drawn only when asked for, so that the programs of the other templates stay
    # as they were for every seed ------------------------------------------------------------

    def function_equation(self):
        source = self.pick(self.of_shape("nn"))
        function = self.fresh("F")
        name = self.fresh("FnEq")
        if self.random.random() < 0.5:
            self.lines.append(f"{function}(x) = x * {self.random.randrange(1, 4)} + "
                              f"{self.random.randrange(-2, 3)};")
        else:  # a function with rows of its own
            self.lines.append(f"{function}(x) = x + {self.random.randrange(1, 4)} :- "
                              f"{self.call(source, 'x')};")
        self.add(name, "nn", [f"{name}(k, y) :- {self.call(source, 'k', 'v')}, "
                              f"{function}(k) = y, v == v;"])

    def named_columns(self):
        source = self.pick(self.of_shape("nn"))
        named = self.fresh("Named")
        passed = self.fresh("Passed")
        name = self.fresh("RestRead")
        self.add(named, "nn", [f"{named}(key: k, val: v) :- {self.call(source, 'k', 'v')};"],
                 named={0: "key", 1: "val"})
        self.lines.append(f"{passed}(..r) :- {named}(..r);")
        self.add(name, "nn", [f"{name}(k, w) :- {passed}(key: k, ..s), w == s.val;"])

    def reordered_union(self):
        first = self.pick(self.of_shape("nn"))
        second = self.pick(self.of_shape("nn"))
        name = self.fresh("Reordered")
        self.add(name, "nn", [f"{name}(a: k, b: v) :- {self.call(first, 'k', 'v')};",
                              f"{name}(b: k, a: v) :- {self.call(second, 'k', 'v')};"],
                 named={0: "a", 1: "b"})

    def combine_over_union(self):
        outer = self.pick(self.of_shape("n"))
        inner = self.pick(self.of_shape("nn"))
        union = self.fresh("Either")
        name = self.fresh("CountOver")
        self.add(union, "n", [f"{union}(k) :- {self.call(outer, 'k')};",
                              f"{union}(k) :- E(k, c), c > {self.random.randrange(0, 4)};"])
        aggregation = self.pick(["Sum", "Max", "Count"])
        self.add(name, "nn", [f"{name}(k, m: {aggregation}{{v :- {self.call(inner, 'k', 'v')}}}) "
                              f":- {union}(k);"], named={1: "m"})

    CORNERS = ["function_equation", "named_columns", "reordered_union", "combine_over_union"]

    TEMPLATES = ["join", "arithmetic", "negation", "combine", "aggregation", "functional",
                 "record", "list_unnest", "text_functions", "text_filter", "union", "recursion"]

    def program(self, size, corners):
        self.facts()
        for _ in range(size):
            getattr(self, self.pick(self.TEMPLATES))()
        self.random = random.Random(f"corners {self.seed}")
        for _ in range(corners):
            getattr(self, self.pick(self.CORNERS))()
        compared = [p.name for p in self.predicates if p.compared]
        return Program(self.seed, "\n".join(self.lines) + "\n", compared, self.stored)


def generate(seed, size=6, corners=0):
    """The program of `seed`, with `size` derived predicates and `corners` more of the corner
    templates after them."""
    return Generator(seed).program(size, corners)

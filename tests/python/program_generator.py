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
    expected: dict = field(default_factory=dict)  # predicate: its rows, worked out here
    files: dict = field(default_factory=dict)  # path under the import root: program text
    # Predicates derived by rules: run again with each under @NoInject, their rows must not change.
    derived: list = field(default_factory=list)
    # (predicate, name, the counterexamples worked out here) of each @Assert statement.
    assertions: list = field(default_factory=list)


class Generator:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.seed = seed
        self.lines = []
        self.predicates = []
        self.stored = {}
        self.expected = {}
        self.files = {}
        self.count = 0
        self.derived = []
        self.assertions = []
        self.annotated = set()

    def pick(self, items):
        return self.random.choice(items)

    def fresh(self, stem):
        self.count += 1
        return f"{stem}{self.count}"

    def add(self, name, columns, rules, compared=True, named=None):
        self.lines.extend(rules)
        self.predicates.append(Predicate(name, columns, compared, named or {}))
        if compared and any(":-" in rule for rule in rules):
            self.derived.append(name)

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

    # --- Records, number forms, functor arguments and imports, with their rows worked out -----

    def add_expected(self, name, columns, rules, rows, named=None):
        self.add(name, columns, rules, named=named)
        self.expected[name] = rows

    def record_pattern_twice(self):
        """A rule with a record pattern, inlined twice into one reader: each copy's pattern
        variables are its own (the one the head leaves out above all), also where the reader's
        variables are named like them."""
        r = self.random
        rows = [(r.randrange(4), r.randrange(3), r.randrange(3)) for _ in range(r.randrange(2, 5))]
        nested = r.random() < 0.5
        holder, pattern, reader = self.fresh("Held"), self.fresh("Pat"), self.fresh("Twice")

        def shape(c, d, f):
            return f"{{c: {c}, d: {{e: {d}}}, f: {f}}}" if nested else f"{{c: {c}, d: {d}, f: {f}}}"

        self.add(holder, "r", [f"{holder}(r: {shape(*row)});" for row in rows], compared=False)
        y, z, w = r.sample(["y", "z", "u", "w"], 3)
        self.add_expected(pattern, "nn",
                          [f"{pattern}({y}, {z}) :- {holder}(r: {shape(y, z, w)});"],
                          [(c, d) for c, d, _ in rows])
        kind = r.randrange(3)
        if kind == 0:
            rule = f"{reader}(a, b) :- {pattern}(a, p), {pattern}(b, q);"
            pairs = [(a, b) for a, _, _ in rows for b, _, _ in rows]
        elif kind == 1:
            rule = f"{reader}(a, b) :- {pattern}(a, {z}), {pattern}(b, {z});"
            pairs = [(a, b) for a, p, _ in rows for b, q, _ in rows if p == q]
        else:
            rule = f"{reader}({z}, {w}) :- {pattern}({z}, p), {pattern}({w}, q), p < q;"
            pairs = [(a, b) for a, p, _ in rows for b, q, _ in rows if p < q]
        self.add_expected(reader, "nn", [rule], pairs)

    def exponent_numbers(self):
        """Numbers with negative exponents after operators, as arguments, in lists, records,
        comparisons and heads, and after a unary minus."""
        r = self.random
        text = f"{self.pick([1, 1.5, 2.5, 5])}{self.pick(['e', 'E'])}-{self.pick([1, 2, 3])}"
        value = float(text)
        name = self.fresh("Exp")
        rule = (f"{name}(k, v - {text}, b, c, d, g, w) :- B(k, v), v > -{text}, b == v * {text}, "
                f"c == -{text} - v, d == Abs(v * -{text}), g == {{f: v / -{text}}}.f, "
                f"w in [v + {text}, {text}];")
        rows = [(k, v - value, v * value, -value - v, abs(v * -value), v / -value, w)
                for k, v in self.stored["B"] if v > -value for w in (v + value, value)]
        self.add_expected(name, "nnnnnnn", [rule], rows)
        if r.random() < 0.5:
            stated = self.fresh("Tiny")
            self.add_expected(stated, "n", [f"{stated}({text});", f"{stated}(-{text});"],
                              [(value,), (-value,)])

    def fractional_functor(self):
        """A functor applied with a number that is not whole, or written with an exponent."""
        argument = self.pick(["2.5", "-1.5e-1", "0.25", "3", "1e-2", "-0.5", "7.5E-1"])
        constant, functor, made = self.fresh("Const"), self.fresh("Gen"), self.fresh("Made")
        self.lines.append(f"{constant}() = 1;")
        rows = self.stored["B"]
        self.add_expected(functor, "nn", [f"{functor}(k, w) :- B(k, v), w == v + {constant}();"],
                          [(k, v + 1) for k, v in rows])
        self.add_expected(made, "nn", [f"{made} := {functor}({constant}: {argument});"],
                          [(k, v + float(argument)) for k, v in rows])

    def grouped_record_field(self):
        """A distinct rule grouping by a field of a record that elimination makes a constant."""
        r = self.random
        keyed, name = self.fresh("Keyed"), self.fresh("Grouped")
        rows = sorted({(r.randrange(1, 3), r.randrange(1, 4)) for _ in range(r.randrange(2, 5))})
        self.add(keyed, "r", [f"{keyed}(r: {{a: {a}, b: {b}}});" for a, b in rows],
                 compared=False)
        a, b = r.randrange(1, 3), r.randrange(1, 8)
        conjuncts = [f"r == {{a: {a}, b: {b}}}", f"{keyed}(r:)"]
        if r.random() < 0.5:
            conjuncts.reverse()
        if r.random() < 0.5:
            self.add_expected(name, "n", [f"{name}(r.b) distinct :- {', '.join(conjuncts)};"],
                              [(b,)] if (a, b) in rows else [])
        else:
            # The constant column before an aggregated one: its number would point at it.
            conjuncts = [f"r == {{a: {a}, b: {b}}}", "B(k, v)"]
            if r.random() < 0.5:
                conjuncts.reverse()
            total = sum(k for k, _ in self.stored["B"])
            self.add_expected(name, "nn",
                              [f"{name}(r.b, s? += k) distinct :- {', '.join(conjuncts)};"],
                              [(b, total)], named={1: "s"})

    def rests_of_calls(self):
        """Two rests of one predicate in one rule, each leaving out other columns."""
        r = self.random
        wide, rests, read = self.fresh("Wide"), self.fresh("Rests"), self.fresh("RestRead")
        rows = [(r.randrange(3), r.randrange(5), r.randrange(5)) for _ in range(r.randrange(1, 4))]
        self.add(wide, "nnn", [f"{wide}(k: {k}, w: {w}, p: {p});" for k, w, p in rows],
                 named={0: "k", 1: "w", 2: "p"})
        self.add(rests, "rn",
                 [f"{rests}(b, a.w) :- {wide}(k: k1, ..a), {wide}(k: k2, w: w2, ..b);"],
                 compared=False)
        read_rows = [(p2, w1) for _, w1, _ in rows for _, _, p2 in rows]
        self.add_expected(read, "nn", [f"{read}(x, y) :- {rests}(v, y), v == {{p: x}};"],
                          read_rows)
        self.read_back(read, read_rows)

    def read_back(self, read, read_rows):
        """The first column of `read`, which a record pattern binds, put into a record literal
        that meets a stored record: the literal's field has the type of the pattern's field, with
        `read` inlined or a table. Drawn from a generator of its own, under names of its own, so
        that the program around it is the one the seed always gave."""
        own = random.Random(f"read back {self.seed} {read}")
        stored, back = f"{read}Stored", f"{read}Back"
        kept = own.choice([x for x, _ in read_rows])
        if own.random() < 0.5:
            self.lines.append(f"@NoInject({read});")
            self.annotated.add(read)
        form = own.randrange(5)
        if form == 4:
            self.lines.append(f"{stored}(l: [{{a: {kept}}}, {{a: 9}}]);")
            self.add_expected(back, "n",
                              [f"{back}(x) :- {read}(x, y), {stored}(l:), {{a: x}} in l;"],
                              [(x,) for x, _ in read_rows if x == kept])
            return
        self.lines.extend([f"{stored}(w: {{a: {kept}}});", f"{stored}(w: {{a: 9}});"])
        if form == 3:
            self.add_expected(back, "n", [f"{back}(x) :- {read}(x, y), ~{stored}(w: {{a: x}});"],
                              [(x,) for x, _ in read_rows if x != kept])
            return
        body = [f"{stored}(w: {{a: x}})", f"{stored}(w:), w == {{a: x}}",
                f"{stored}(w:), {{a: x}} == w"][form]
        self.add_expected(back, "n", [f"{back}(x) :- {read}(x, y), {body};"],
                          [(x,) for x, _ in read_rows if x == kept])

    def imported_fields(self):
        """An imported file whose records have a field named like one of its predicates, and
        whose functor application's argument names a predicate; the importer's own column is
        named like the imported predicate too."""
        r = self.random
        module = self.fresh("fields")
        pairs = sorted({(r.randrange(5), r.randrange(5)) for _ in range(r.randrange(1, 4))})
        seven = r.randrange(5, 9)
        self.files[f"pkg/{module}.p"] = "".join(
            [f"Pairs(a: {a}, b: {b});\n" for a, b in pairs] +
            ["Meta(Pairs: x, n: y) :- Pairs(a: x, b: y);\n", f"Sevens(a: {seven});\n",
             "G(x) :- Pairs(a: x);\n", "F := G(Pairs: Sevens);\n"])
        meta, made = self.fresh("Meta"), self.fresh("Made")
        read, applied, column, column_read = (self.fresh("Fields"), self.fresh("Applied"),
                                              self.fresh("Column"), self.fresh("ColumnRead"))
        self.lines.append(f"import pkg.{module}.Meta as {meta};")
        self.lines.append(f"import pkg.{module}.F as {made};")
        self.add_expected(read, "nn", [f"{read}(x, y) :- {meta}(Pairs: x, n: y);"], pairs)
        self.add_expected(applied, "n", [f"{applied}(x) :- {made}(x);"], [(seven,)])
        self.add(column, "n", [f"{column}({meta}: x) :- {meta}(Pairs: x);"], named={0: meta})
        self.add_expected(column_read, "n", [f"{column_read}(x) :- {column}({meta}: x);"],
                          [(a,) for a, _ in pairs])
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

    def outer_in_aggregate(self):
        """A combine whose aggregated value reads the enclosing rule's variable beside its own:
        written so, or once a chain of rules is inlined into it."""
        outer = self.pick(self.of_shape("n"))
        inner = self.pick(self.of_shape("nn"))
        name = self.fresh("Mixed")
        aggregation = self.pick(["Sum", "Max", "Min", "Count", "Avg"])
        shape = self.random.randrange(3)
        if shape == 0:
            value = f"{aggregation}{{v - k :- {self.call(inner, 'j', 'v')}, j >= k}}"
        elif shape == 1:  # the enclosing variable alone
            value = f"{aggregation}{{k :- {self.call(inner, 'j', 'v')}, j > k}}"
        else:
            via, less = self.fresh("Via"), self.fresh("Less")
            self.lines.append(f"{via}(k, v) :- {self.call(inner, 'k', 'v')};")
            self.lines.append(f"{less}(k, v - k) :- {via}(k, v);")
            value = f"{aggregation}{{w :- {less}(k, w)}}"
        self.add(name, "nn", [f"{name}(k, m: {value}) distinct :- {self.call(outer, 'k')};"],
                 named={1: "m"})

    SHAPES = ["nested_record", "null_aggregation", "empty_list", "many_texts", "assertion",
              "null_column"]
    CORNERS = ["function_equation", "named_columns", "reordered_union", "combine_over_union",
               "outer_in_aggregate"]

    # --- Shapes: what one engine, the inliner or the assertion stage got wrong before ---------

    def nested_record(self):
        """A record built from a record column, beside one built from literals, read back
        through both levels (one shape for every row)."""
        source = self.pick(self.of_shape("n"))
        inner = self.fresh("Inner")
        name = self.fresh("Outer")
        self.add(inner, "r", [f"{inner}(r: {{a: k}}) :- {self.call(source, 'k')};",
                              f"{inner}(r: {{a: {self.random.randrange(-2, 9)}}});"],
                 compared=False)
        if self.random.random() < 0.5:
            rule = f"{name}(k) :- {inner}(r:), s == {{z: r}}, k == s.z.a;"
        else:
            rule = f"{name}(k) :- {inner}(r:), s == [r], x in s, k == x.a;"
        self.add(name, "n", [rule])

    def null_aggregation(self):
        """Aggregations over groups whose values are all null, some null or none."""
        facts = self.fresh("Sparse")
        rows = [(0, 1, None), (0, 2, None), (1, 3, None), (1, 4, 7), (2, 5, -1), (2, 6, 2)]
        rows = self.random.sample(rows, self.random.randrange(3, len(rows) + 1))
        self.lines.extend(f"{facts}(k: {k}, a: {a}, v: {'null' if v is None else v});"
                          for k, a, v in rows)
        name = self.fresh("NullAgg")
        value = self.pick(["Sum{v :- S(k:, v:)}", "Max{v :- S(k:, v:)}", "Min{v :- S(k:, v:)}",
                           "Count{v :- S(k:, v:)}", "ArgMin{a -> v :- S(k:, a:, v:)}",
                           "ArgMax{a -> v :- S(k:, a:, v:)}"]).replace("S(", f"{facts}(")
        self.add(name, "nn", [f"{name}(k, m: {value}) distinct :- {facts}(k:);"],
                 named={1: "m"})

    def empty_list(self):
        """Empty lists where type inference may not reach them."""
        source = self.pick(self.of_shape("n"))
        name = self.fresh("Empty")
        shape = self.random.randrange(4)
        if shape == 0:
            rules = [f"{name}(k) :- {self.call(source, 'k')}, r == {{l: []}}, x in r.l, x == k;"]
        elif shape == 1:
            rules = [f"{name}(k, n: Sum{{y :- x in [], y == x.a}}) distinct :- "
                     f"{self.call(source, 'k')};"]
        elif shape == 2:
            held = self.fresh("Lists")
            self.lines.append(f"{held}(l: []);")
            rules = [f"{name}(y) :- {held}(l:), y in l, y > 0;"]
        else:  # a list of lists is no list on psql: hold the inner list in a record
            rules = [f"{name}(k) :- {self.call(source, 'k')}, x in [{{l: []}}], y in x.l;"]
        self.add(name, "nn" if shape == 1 else "n", rules, named={1: "n"} if shape == 1 else None)

    def many_texts(self):
        """More constant rows than one VALUES list holds, with every awkward text."""
        rows = [(i % 7, self.pick(TEXTS)) for i in range(self.random.randrange(501, 540))]
        self.fact_predicate(self.fresh("Many"), "nt", rows)

    # Names of statement variables that rule variables must keep apart: primes, underscores,
    # and the shapes of the names generated for statements.
    STATEMENT_NAMES = ["x", "y", "y'", "a'", "a_p", "a__p", "s__1", "q1__y", "x''", "x_", "o"]
    COMPARISONS = {"=": lambda a, b: a == b, "≤": lambda a, b: a <= b,
                   "<": lambda a, b: a < b, "≥": lambda a, b: a >= b}

    def assertion(self):
        """An @Assert statement over two columns, its counterexamples worked out here."""
        name = self.fresh("Rel")
        rows = sorted({(self.random.randrange(4), self.random.randrange(4)) for _ in range(5)})
        self.lines.extend(f"{name}(a: {a}, b: {b});" for a, b in rows)
        x, y = self.random.sample(self.STATEMENT_NAMES, 2)
        operator = self.pick(sorted(self.COMPARISONS))
        label = self.fresh("holds")
        statement = f"∀ {x}, ∀ {y}, {name} {x} {y} → {x} {operator} {y}"
        self.lines.append(f'@Assert({name}, {label}: "{statement}");')
        broken = [row for row in rows if not self.COMPARISONS[operator](*row)]
        self.assertions.append((name, label, broken))

    def null_column(self):
        """A column that holds only nulls (a text to PostgreSQL) compared and computed with
        numbers: in a condition, a function, a conditional, a combine, a negation, a list and an
        assertion."""
        facts = self.fresh("Blank")
        keys = sorted(self.random.sample(range(1, 6), self.random.randrange(1, 4)))
        self.add(facts, "nn", [f"{facts}(k: {k}, v: null);" for k in keys],
                 named={0: "k", 1: "v"})
        self.stored[facts] = [(k, None) for k in keys]
        name = self.fresh("NullCol")
        c = self.random.randrange(-1, 3)
        shape = self.random.randrange(7)
        named = None
        if shape == 0:
            operator = self.pick([">", "<", ">=", "<=", "!=", "=="])
            rules, rows = [f"{name}(k) :- {facts}(k:, v:), v {operator} {c};"], []
        elif shape == 1:
            value = self.pick(["Abs(v)", "v + 1", "Round(v)", "-v", "Greatest(v, k)"])
            rules = [f"{name}(k, w) :- {facts}(k:, v:), w == {value};"]
            # The greatest of a null and a number is the number where the engine skips nulls:
            # whatever it is, the engines must agree on it.
            rows = None if value.startswith("Greatest") else [(k, None) for k in keys]
        elif shape == 2:
            rules = [f"{name}(k, w) :- {facts}(k:, v:), w == If(k > {c}, v, 0);"]
            rows = [(k, None if k > c else 0) for k in keys]
        elif shape == 3:
            rules = [f"{name}(k, m: Count{{u :- {facts}(k: u, v: w), w > {c}}}) :- {facts}(k:);"]
            rows, named = [(k, 0) for k in keys], {1: "m"}
        elif shape == 4:
            rules = [f"{name}(k) :- {facts}(k:), ~({facts}(k:, v:), v != {c});"]
            rows = [(k,) for k in keys]
        elif shape == 5:
            rules = [f"{name}(k) :- {facts}(k:, v:), k in [v, {c}];"]
            rows = [(k,) for k in keys if k == c]
        else:
            label = self.fresh("above")
            statement = f"∀ x, ∀ y, {facts} x y → y > {c}"
            self.lines.append(f'@Assert({facts}, {label}: "{statement}");')
            self.assertions.append((facts, label, []))
            return
        self.add(name, "nn" if 1 <= shape <= 3 else "n", rules, named=named)
        if rows is not None:
            self.expected[name] = rows

    # --- Values: one value, one form, whatever way the program wrote or computed it ----------

    VALUES = ["record_orders", "number_forms", "deep_empty_lists", "blank_columns",
              "ordered_values"]

    def shuffled_record(self, fields):
        """The record literal of (name, text) pairs, its fields in an order of its own."""
        fields = list(fields)
        self.random.shuffle(fields)
        return "{" + ", ".join(f"{name}: {text}" for name, text in fields) + "}"

    def record_orders(self):
        """Records written with their fields in several orders, one value to a join, a
        comparison, `in` and distinct."""
        r = self.random
        facts, name = self.fresh("Ord"), self.fresh("Same")
        rows = [(k, r.randrange(3), self.pick(["x", "y", "it's"]))
                for k in range(r.randrange(2, 6))]

        def literal(a, b):
            return self.shuffled_record([("a", str(a)), ("b", text_literal(b)),
                                         ("c", f"[{a}, {a} + 1]")])

        self.add(facts, "nr", [f"{facts}({k}, {literal(a, b)});" for k, a, b in rows],
                 compared=False)
        one, other = r.choice(rows), (r.randrange(3), self.pick(["x", "y"]))
        shape = r.randrange(5)
        if shape == 0:
            rule = f"{name}(x, y) :- {facts}(x, r), {facts}(y, r);"
            expected = [(k, j) for k, a, b in rows for j, c, d in rows if (a, b) == (c, d)]
        elif shape == 1:
            rule = f"{name}(x) :- {facts}(x, r), r == {literal(*one[1:])};"
            expected = [(k,) for k, a, b in rows if (a, b) == one[1:]]
        elif shape == 2:
            rule = f"{name}(x) :- {facts}(x, r), r != {literal(*other)};"
            expected = [(k,) for k, a, b in rows if (a, b) != other]
        elif shape == 3:
            rule = (f"{name}(x) :- {facts}(x, r), "
                    f"r in [{literal(*other)}, {literal(*one[1:])}];")
            # Each element met gives its row: a list holding one value twice, twice.
            expected = [(k,) for k, a, b in rows for v in (other, one[1:]) if (a, b) == v]
        else:
            held = self.fresh("Kinds")
            self.lines.append(f"{held}(r) distinct :- {facts}(x, r);")
            rule = f"{name}(n? += 1) distinct :- {held}(r);"
            expected = [(len({(a, b) for _, a, b in rows}),)]
        self.add_expected(name, "n" * len(expected[0]) if expected else "n", [rule], expected)

    def number_forms(self):
        """Whole numbers written 3 and 3.0 inside records and lists, beside texts that read like
        numbers: the numbers are one, the texts stay texts."""
        r = self.random
        facts, name = self.fresh("Forms"), self.fresh("SameForm")
        numbers = [("3", 3), ("3.0", 3), ("1.5", 1.5), ("6 / 2", 3), ("-0.0", 0), ("0", 0)]
        texts = ["3", "3.0", "x", "1.5"]
        rows = [(k, self.pick(numbers), self.pick(texts)) for k in range(r.randrange(2, 6))]
        self.lines.extend(f"{facts}({k}, {written}, {text_literal(t)});"
                          for k, (written, _), t in rows)
        shape = r.randrange(3)
        if shape == 0:
            rule = (f"{name}(x, y) :- {facts}(x, n, s), {facts}(y, m, t), "
                    f"{self.shuffled_record([('k', 's'), ('n', 'n')])} == "
                    f"{self.shuffled_record([('k', 't'), ('n', 'm')])};")
            expected = [(k, j) for k, (_, n), s in rows for j, (_, m), t in rows
                        if n == m and s == t]
        elif shape == 1:
            rule = (f"{name}(x, y) :- {facts}(x, n, s), {facts}(y, m, t), "
                    f"{{l: [n, 1], s: s}} == {{s: t, l: [m, 1.0]}};")
            expected = [(k, j) for k, (_, n), s in rows for j, (_, m), t in rows
                        if n == m and s == t]
        else:
            # Built in a table of its own, met with literals written the other way.
            built, stated = self.fresh("Built"), self.fresh("Stated")
            self.lines.append(f"{built}(i: x, r: {{k: s, n: n}}) :- {facts}(x, n, s);")
            wanted = [(self.pick(texts), self.pick([3, 1.5, 0])) for _ in range(2)]
            self.lines.extend(f"{stated}(r: {{n: {n if n != 3 else '3.0'}, k: "
                              f"{text_literal(t)}}});" for t, n in wanted)
            self.lines.append(f"@Ground({built}); @Ground({stated});")
            rule = f"{name}(x) :- {built}(i: x, r:), {stated}(r:);"
            # A record stated twice meets each row twice.
            expected = [(k,) for k, (_, n), s in rows for t, m in wanted if (s, n) == (t, m)]
        self.add_expected(name, "nn" if shape < 2 else "n", [rule], expected)

    # Empty lists one to three levels down in records and lists, each with the rows of a
    # reader that meets it again, and the sizes it reads.
    DEEP_EMPTY = ["{l: []}", "{r: {l: []}}", "{r: {s: {l: []}}}", "[{l: []}]", "{l: [{m: []}]}",
                  "[{r: {l: []}}]", "{l: [[]]}"]

    def deep_empty_lists(self):
        r = self.random
        facts, name = self.fresh("Hollow"), self.fresh("Met")
        value = self.pick(self.DEEP_EMPTY)
        keys = sorted(r.sample(range(1, 6), r.randrange(1, 4)))
        self.add(facts, "nr", [f"{facts}({k}, {value});" for k in keys], compared=False)
        if r.random() < 0.5:
            self.add_expected(name, "n", [f"{name}(k) :- {facts}(k, v), v == {value};"],
                              [(k,) for k in keys])
        else:
            size = {"{l: []}": "Size(v.l)", "{r: {l: []}}": "Size(v.r.l)",
                    "{r: {s: {l: []}}}": "Size(v.r.s.l)", "[{l: []}]": "Size(v)",
                    "{l: [{m: []}]}": "Size(v.l)", "[{r: {l: []}}]": "Size(v)",
                    "{l: [[]]}": "Size(v.l)"}[value]
            count = 1 if value in ("[{l: []}]", "{l: [{m: []}]}", "[{r: {l: []}}]",
                                   "{l: [[]]}") else 0
            self.add_expected(name, "nn", [f"{name}(k, n) :- {facts}(k, v), n == {size};"],
                              [(k, count) for k in keys])

    def blank_columns(self):
        """Columns of only nulls and of only empty lists, in records and compared."""
        r = self.random
        keys = sorted(r.sample(range(1, 6), r.randrange(1, 4)))
        name = self.fresh("Blank")
        if r.random() < 0.5:
            facts = self.fresh("Nulls")
            self.add(facts, "nn", [f"{facts}(k: {k}, v: null);" for k in keys],
                     named={0: "k", 1: "v"})
            self.stored[facts] = [(k, None) for k in keys]
            shape = r.randrange(3)
            if shape == 0:
                rule, rows = f"{name}(k, w) :- {facts}(k:, v:), w == {{a: v, b: k}}.a;", \
                    [(k, None) for k in keys]
            elif shape == 1:
                rule, rows = f"{name}(k) :- {facts}(k:, v:), {{a: v}} == {{a: 1}};", []
            else:
                rule, rows = f"{name}(k, n) :- {facts}(k:, v:), n == Size([v, 1]);", \
                    [(k, 2) for k in keys]
        else:
            facts = self.fresh("Nones")
            self.add(facts, "nr", [f"{facts}(k: {k}, l: []);" for k in keys], compared=False)
            shape = r.randrange(3)
            if shape == 0:
                rule, rows = f"{name}(k, n) :- {facts}(k:, l:), n == Size(l);", \
                    [(k, 0) for k in keys]
            elif shape == 1:
                rule, rows = f"{name}(k) :- {facts}(k:, l:), x in l;", []
            else:
                rule, rows = f"{name}(k) :- {facts}(k:, l:), {{l:}} == {{l: []}};", \
                    [(k,) for k in keys]
        self.add_expected(name, "nn" if "n ==" in rule or "w ==" in rule else "n", [rule], rows)

    def ordered_values(self):
        """The least and greatest record or list of a group, read back field by field."""
        r = self.random
        facts, picked, name = self.fresh("Ranked"), self.fresh("Picked"), self.fresh("Top")
        rows = [(r.randrange(2), r.randrange(-3, 12), self.pick(["a", "b"]))
                for _ in range(r.randrange(2, 6))]
        self.add(facts, "nnt", [f"{facts}({k}, {a}, {text_literal(s)});" for k, a, s in rows])
        self.stored[facts] = rows
        operator = self.pick(["Max", "Min"])
        choose = max if operator == "Max" else min
        groups = sorted({k for k, _, _ in rows})
        if r.random() < 0.5:
            value, read = "{a: a, s: s}", "v == m.a, t == m.s"
            best = {k: choose((a, s) for j, a, s in rows if j == k) for k in groups}
        else:
            value, read = "[a, a * 2]", "v == Element(m, 0), t == Element(m, 1)"
            best = {k: choose((a, a * 2) for j, a, _ in rows if j == k) for k in groups}
        self.lines.append(f"{picked}(k, m? {operator}= {value}) distinct :- {facts}(k, a, s);")
        self.add_expected(name, "nnt" if "m.s" in read else "nnn",
                          [f"{name}(k, v, t) :- {picked}(k, m:), {read};"],
                          [(k, *best[k]) for k in groups])

    # --- Aggregates whose values are used as values, and rests in distinct heads ------------

    AGGREGATES = ["aggregate_values", "aggregate_values", "aggregate_values", "distinct_rests",
                  "ordered_by_records"]

    # How each kind of value is written from a row's number n and text t, and read back into
    # scalar columns from a variable holding it: (value, reading of `v` into columns, columns).
    AGGREGATED_KINDS = {
        "number": ("n", ["v"], "n"),
        "text": ("t", ["v"], "t"),
        "record": ("{a: n, s: t}", ["v.a", "v.s"], "nt"),
        "list": ("[n, n + 1]", ["Element(v, 0)", "Element(v, 1)"], "nn"),
    }

    @staticmethod
    def aggregated_row(kind, n, t):
        """The scalar columns a value of `kind` made of n and t reads back as."""
        return {"number": (n,), "text": (t,), "record": (n, t), "list": (n, n + 1)}[kind]

    def aggregate_values(self):
        """An aggregate over numbers, texts, records or lists, whose value is put in the head
        plain, in a record or in a list, and read back into scalar columns by another rule; the
        rows are worked out here from the facts."""
        r = self.random
        facts, grouped = self.fresh("Vals"), self.fresh("Agg")
        # The ordering numbers of a group are all different: ArgMax and Array pick one row.
        numbers = r.sample(range(-4, 12), r.randrange(2, 7))
        rows = [(r.randrange(2), n, self.pick(["a", "b", "ab", "c", "it's"])) for n in numbers]
        self.add(facts, "nnt", [f"{facts}({k}, {n}, {text_literal(t)});" for k, n, t in rows])
        self.stored[facts] = rows
        operator = self.pick(["Max", "Min", "Sum", "Count", "List", "Set", "Array", "ArgMax",
                              "ArgMin"])
        kind = "number" if operator == "Sum" else self.pick(list(self.AGGREGATED_KINDS))
        # PostgreSQL reads back the list that ArgMax or ArgMin picks as a number.
        if self.only_settled and kind == "list" and operator in ("ArgMax", "ArgMin"):
            kind = "record"
        value, reads, columns = self.AGGREGATED_KINDS[kind]
        groups = sorted({k for k, _, _ in rows})
        members = {k: sorted((n, t) for j, n, t in rows if j == k) for k in groups}

        def read(n, t):
            return self.aggregated_row(kind, n, t)

        # The aggregation, and for each group the value rows its reader gives back.
        if operator in ("Max", "Min"):
            aggregation = f"{operator}= {value}"
            choose = max if operator == "Max" else min
            picked = {k: [choose(read(n, t) for n, t in members[k])] for k in groups}
            listed = False
        elif operator in ("ArgMax", "ArgMin"):
            aggregation = f"{operator}= {value} -> n"
            at = -1 if operator == "ArgMax" else 0
            picked = {k: [read(*members[k][at])] for k in groups}
            listed = False
        elif operator == "Sum":
            aggregation, reads, columns = "+= n", ["v"], "n"
            picked = {k: [(sum(n for n, _ in members[k]),)] for k in groups}
            listed = False
        elif operator == "Count":
            aggregation, reads, columns = f"Count= {value}", ["v"], "n"
            picked = {k: [(len({read(n, t) for n, t in members[k]}),)] for k in groups}
            listed = False
        else:
            aggregation = {"List": f"List= {value}", "Set": f"Set= {value}",
                           "Array": f"Array= n -> {value}"}[operator]
            values = {k: [read(n, t) for n, t in members[k]] for k in groups}
            if operator == "Set":
                values = {k: sorted(set(v)) for k, v in values.items()}
            picked = values
            listed = True
        self.add(grouped, "nr", [f"{grouped}(k, m? {aggregation}) distinct :- {facts}(k, n, t);"],
                 compared=False, named={1: "m"})
        # Where the value goes before it is read: the aggregate's own column, a record's field
        # or a list's only element.
        place = r.randrange(3)
        # PostgreSQL holds a list in a list as one array of two dimensions, whose element is no
        # list.
        if self.only_settled and place == 2 and (listed or kind == "list"):
            place = 1
        holder, source = grouped, "m"
        if place:
            holder = self.fresh("Held")
            wrapped = "{w: m}" if place == 1 else "[m]"
            self.add(holder, "nr", [f"{holder}(k, h: {wrapped}) :- {grouped}(k, m:);"],
                     compared=False, named={1: "h"})
            source = "h.w" if place == 1 else "Element(h, 0)"
        name = self.fresh("ReadAgg")
        column = "m" if holder == grouped else "h"
        body = f"{holder}(k, {column}:)"
        if listed:
            body += f", v in {source}"
        else:
            body += f", v == {source}"
        outputs = ", ".join(f"c{i} == {reading}" for i, reading in enumerate(reads))
        heads = ", ".join(f"c{i}" for i in range(len(reads)))
        self.add_expected(name, "n" + columns, [f"{name}(k, {heads}) :- {body}, {outputs};"],
                          [(k, *row) for k in groups for row in picked[k]])

    def ordered_by_records(self):
        """ArgMin, ArgMax and Array ordered by a record written with its fields out of name
        order, a null text among them, and Unique of lists: records compare field by field in
        the order they are written, a null field greater than any value, lists element by
        element."""
        r = self.random
        facts, name = self.fresh("Ordered"), self.fresh("ByRecord")
        numbers = r.sample(range(-12, 120), r.randrange(2, 7))
        rows = [(r.randrange(2), n, self.pick(["a", "b", "ab", None])) for n in numbers]

        def text(t):
            return "null" if t is None else text_literal(t)

        self.add(facts, "nnt", [f"{facts}({k}, {n}, {text(t)});" for k, n, t in rows])
        self.stored[facts] = rows
        groups = sorted({k for k, _, _ in rows})
        sign = self.pick([1, -1])
        written = f"{{s: t, a: {'-' if sign < 0 else ''}n}}"

        def key(n, t):
            return ((1,) if t is None else (0, t), sign * n)

        members = {k: sorted(((n, t) for j, n, t in rows if j == k), key=lambda m: key(*m))
                   for k in groups}
        shape = r.randrange(5)
        if shape < 2:
            operator = "ArgMin" if shape == 0 else "ArgMax"
            held = self.fresh("Picked")
            self.lines.append(f"{held}(k, m? {operator}= n -> {written}) distinct :- "
                              f"{facts}(k, n, t);")
            at = 0 if shape == 0 else -1
            self.add_expected(name, "nn", [f"{name}(k, v) :- {held}(k, m:), v == m;"],
                              [(k, members[k][at][0]) for k in groups])
        elif shape == 2:
            operator = self.pick(["ArgMin", "ArgMax"])
            at = 0 if operator == "ArgMin" else -1
            self.add_expected(name, "nn", [f"{name}(k, v) distinct :- {facts}(k, _, _), "
                                           f"v == {operator}{{n -> {written} :- {facts}(k, n, t)}};"],
                              [(k, members[k][at][0]) for k in groups])
        elif shape == 3:
            held = self.fresh("Arrayed")
            self.lines.append(f"{held}(k, m? Array= {written} -> n) distinct :- {facts}(k, n, t);")
            self.add_expected(name, "nnn", [f"{name}(k, i, v) :- {held}(k, m:), "
                                            f"i in Range(Size(m)), v == Element(m, i);"],
                              [(k, i, n) for k in groups for i, (n, _) in enumerate(members[k])])
        else:
            # Each number held twice, once as [n] and once as [n, 0], and kept once each.
            values = sorted({(n,) for _, n, _ in rows} | {(n, 0) for _, n, _ in rows})
            listed = ", ".join(f"[{', '.join(map(str, v))}]" for v in reversed(values * 2))
            self.add_expected(name, "nn", [f"{name}(i, v) :- u == Unique([{listed}]), "
                                           f"i in Range(Size(u)), v == Size(Element(u, i));"],
                              [(i, len(v)) for i, v in enumerate(values)])

    def distinct_rests(self):
        """A distinct head that passes on a rest: every column of the rest is grouped by, so
        that rows differing only there stay apart and equal rows are one."""
        r = self.random
        wide, name = self.fresh("Dup"), self.fresh("Kept")
        rows = [(r.randrange(2), r.randrange(2), self.pick(["x", "y"]))
                for _ in range(r.randrange(2, 7))]
        self.add(wide, "nnt", [f"{wide}(k: {k}, a: {a}, b: {text_literal(b)});"
                               for k, a, b in rows], named={0: "k", 1: "a", 2: "b"})
        self.stored[wide] = rows
        shape = r.randrange(3)
        if shape == 0:
            self.add_expected(name, "nnt", [f"{name}(k:, ..r) distinct :- {wide}(k:, ..r);"],
                              sorted(set(rows)), named={0: "k", 1: "a", 2: "b"})
        elif shape == 1:
            self.add_expected(name, "nnt", [f"{name}(..r) distinct :- {wide}(..r);"],
                              sorted(set(rows)), named={0: "k", 1: "a", 2: "b"})
        else:
            counts = {}
            for row in rows:
                counts[row] = counts.get(row, 0) + 1
            self.add_expected(name, "nnnt",
                              [f"{name}(n? += 1, ..r) distinct :- {wide}(..r);"],
                              [(c, *row) for row, c in counts.items()],
                              named={0: "n", 1: "k", 2: "a", 3: "b"})

    def annotations(self):
        """Some derived predicates are tables of their own: not inlined, or ground."""
        for name in self.derived:
            if self.random.random() < 0.2:
                self.lines.append(f"@{self.pick(['NoInject', 'Ground'])}({name});")
                self.annotated.add(name)

    TEMPLATES = ["join", "arithmetic", "negation", "combine", "aggregation", "functional",
                 "record", "list_unnest", "text_functions", "text_filter", "union", "recursion"]
    RECORD_TEMPLATES = ["record_pattern_twice", "exponent_numbers", "fractional_functor",
                        "grouped_record_field", "rests_of_calls", "imported_fields"]

    def one_text_facts(self):
        """More facts than a compound SELECT may hold, all with one text: they are written as one
        VALUES table, whose rows the engine's own literal rules must split."""
        text = self.pick(TEXTS)
        rows = [(text, i) for i in range(501 + self.random.randrange(20))]
        self.fact_predicate("Many", "tn", rows)

    def program(self, size, records=False, many_facts=False, corners=0, shapes=0, values=0,
                aggregates=0, only_settled=False):
        self.only_settled = only_settled
        self.facts()
        templates = self.TEMPLATES + (self.RECORD_TEMPLATES if records else [])
        for _ in range(size):
            getattr(self, self.pick(templates))()
        # Drawn last, so that the rest of the program is the same either way.
        if many_facts and self.random.randrange(4) == 0:
            self.one_text_facts()
        if corners:  # drawn from a generator of their own: the program before stays the same
            self.random = random.Random(f"corners {self.seed}")
            for _ in range(corners):
                getattr(self, self.pick(self.CORNERS))()
        if shapes:  # likewise
            self.random = random.Random(f"shapes {self.seed}")
            for _ in range(shapes):
                getattr(self, self.pick(self.SHAPES))()
            self.annotations()
        if values:  # likewise
            self.random = random.Random(f"values {self.seed}")
            for _ in range(values):
                getattr(self, self.pick(self.VALUES))()
        if aggregates:  # likewise
            self.random = random.Random(f"aggregates {self.seed}")
            for _ in range(aggregates):
                getattr(self, self.pick(self.AGGREGATES))()
        compared = [p.name for p in self.predicates if p.compared]
        plain = [name for name in self.derived if name not in self.annotated]
        return Program(self.seed, "\n".join(self.lines) + "\n", compared, self.stored,
                       self.expected, self.files, plain, self.assertions)


def generate(seed, size=6, records=False, many_facts=False, corners=0, shapes=0, values=0,
             aggregates=0, only_settled=False):
    """The program of `seed`, with `size` derived predicates; with `records`, drawn also from
    the templates whose rows the generator works out itself (record patterns read twice,
    numbers with exponents, fractional functor arguments, grouped record fields, rests of
    calls with their pattern variables read back into record literals, imported files); with
    `many_facts`, one program in four also states more than 500 facts of one predicate; with
    `corners`, that many more of the corner templates after them; with `shapes`, that many of the
    shapes one engine, the inliner or the assertion stage got wrong before (records built from
    record columns, null-only groups, empty lists, more constant rows than one VALUES list holds
    with every kind of text, assertions with awkward variable names, columns of nothing but nulls
    compared with numbers), and some derived predicates made tables of their own (@NoInject,
    @Ground); with `values`, that many of the value shapes that must have one form on every
    engine (records written with their fields in several orders, whole numbers written 3 and
    3.0 beside texts that read like numbers, empty lists one to three levels down in records and
    lists, columns of only nulls or only empty lists, the least and greatest record or list of a
    group); with `aggregates`, that many of the aggregate shapes (Max, Min, Sum, Count, List, Set,
    Array, ArgMax and ArgMin over numbers, texts, records and lists, their values put in the head
    plain, in a record or in a list and read back by another rule) and distinct heads passing on
    a rest; with `only_settled` as well, without the aggregate shapes PostgreSQL is known to get
    wrong still (a list that ArgMax or ArgMin picks, a list held in a list). Without
    them every seed gives the program it always gave."""
    return Generator(seed).program(size, records, many_facts, corners, shapes, values,
                                   aggregates, only_settled)

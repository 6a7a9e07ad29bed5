"""Other spellings of one program, made mechanically from its text: the same rules in words that
mean the same, which must give the same rows and, compiled, the same speed.

- "reversed": every rule's body conjuncts in the reverse order; "shuffled": in an order drawn
  from a seed;
- "swapped": the two sides of every equation `a == b` that stands as a conjunct;
- "renamed": a variable that a column names in one call (`part(p_partkey:)`) and another call
  reads (`lineitem(l_partkey: p_partkey)`) named after the other column instead
  (`part(p_partkey: l_partkey)`, `lineitem(l_partkey:)`), so that the other column names the key;
- "distinct": `distinct` added to, or dropped from, the rules of a predicate that aggregates
  nothing and that only rules which are sets read, each read a conjunct of its own (a set's rows
  are the same whether what it reads is a bag or a set);
- "all": reversed, swapped, renamed and distinct at once.

The text is cut at the top level only: strings, comments, and the insides of brackets stay whole.
A rule whose body holds a disjunction at its top level keeps its order.
"""

import random
import re

SPELLINGS = ("reversed", "shuffled", "swapped", "renamed", "distinct", "all")

_CLOSING = {"(": ")", "[": "]", "{": "}"}


def _pieces(text, separators):
    """`text` cut at each top-level occurrence of one of `separators` (longest first), as the list
    of (piece, separator that ends it or None)."""
    pieces, depth, start, i = [], [], 0, 0
    while i < len(text):
        c = text[i]
        if c == '"':
            if text.startswith('"""', i):
                end = text.find('"""', i + 3)
                i = len(text) if end < 0 else end + 3
                continue
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            i += 1
            continue
        if c == "`":
            end = text.find("`", i + 1)
            i = len(text) if end < 0 else end + 1
            continue
        if c == "#":
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
            continue
        if c in _CLOSING:
            depth.append(_CLOSING[c])
        elif depth and c == depth[-1]:
            depth.pop()
        elif not depth:
            for separator in separators:
                if text.startswith(separator, i):
                    pieces.append((text[start:i], separator))
                    i += len(separator)
                    start = i
                    break
            else:
                i += 1
            continue
        i += 1
    pieces.append((text[start:], None))
    return pieces


def uncommented(program):
    """`program` without its comments (strings kept whole)."""
    out, i = [], 0
    while i < len(program):
        c = program[i]
        if c == '"':
            end = i + 1
            if program.startswith('"""', i):
                end = program.find('"""', i + 3)
                end = len(program) if end < 0 else end + 3
            else:
                while end < len(program) and program[end] != '"':
                    end += 2 if program[end] == "\\" else 1
                end += 1
            out.append(program[i:end])
            i = end
        elif c == "#":
            end = program.find("\n", i)
            i = len(program) if end < 0 else end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statements(program):
    """The program's statements, each without its final `;`, and the text after the last."""
    pieces = _pieces(program, [";"])
    return [piece for piece, _ in pieces[:-1]], pieces[-1][0]


def _join(statements_, tail):
    return "".join(statement + ";" for statement in statements_) + tail


def _rule(statement):
    """(head, body conjuncts) of a rule, or None for a fact, an annotation or a rule whose body has
    a disjunction or implication at its top level."""
    if statement.lstrip().startswith("@"):
        return None
    parts = _pieces(statement, [":-"])
    if len(parts) != 2:
        return None
    head, body = parts[0][0], parts[1][0]
    if len(_pieces(body, ["|", "=>"])) > 1:
        return None
    return head, [conjunct for conjunct, _ in _pieces(body, [","])]


def _with_body(head, conjuncts):
    body = ", ".join(conjunct.strip() for conjunct in conjuncts)
    return f"{head}:- {body}"


def _map_rules(program, change):
    """The program with each rule's (head, conjuncts) replaced by what `change` gives."""
    found, tail = statements(program)
    out = []
    for statement in found:
        rule = _rule(statement)
        if rule is None:
            out.append(statement)
            continue
        head, conjuncts = change(*rule)
        leading = statement[:len(statement) - len(statement.lstrip())]
        out.append(leading + _with_body(head.lstrip(), conjuncts))
    return _join(out, tail)


def reversed_bodies(program):
    return _map_rules(program, lambda head, conjuncts: (head, conjuncts[::-1]))


def shuffled_bodies(program, seed=1):
    generator = random.Random(seed)

    def shuffle(head, conjuncts):
        conjuncts = list(conjuncts)
        generator.shuffle(conjuncts)
        return head, conjuncts

    return _map_rules(program, shuffle)


def swapped_equations(program):
    def swap(conjunct):
        sides = _pieces(conjunct, ["==", "!=", "<=", ">=", "<", ">", "="])
        if len(sides) != 2 or sides[0][1] != "==":
            return conjunct
        return f"{sides[1][0].strip()} == {sides[0][0].strip()}"

    return _map_rules(program, lambda head, conjuncts: (head, [swap(c) for c in conjuncts]))


_CALL = re.compile(r"^\s*~?\s*([A-Za-z_][A-Za-z0-9_.]*)\s*\((.*)\)\s*$", re.S)
_WORD = r"(?<![A-Za-z0-9_\"]){}(?![A-Za-z0-9_])"


def _fields(conjunct):
    """(name, [field texts]) of a call conjunct, or None."""
    match = _CALL.match(conjunct)
    if match is None:
        return None
    return match.group(1), [piece.strip() for piece, _ in _pieces(match.group(2), [","])]


def renamed_keys(program):
    """In each rule, the first variable a column names by itself (`a:`) that another call reads
    as `b: a`, renamed `b` where the rule mentions no `b` otherwise."""
    def rename(head, conjuncts):
        for index, conjunct in enumerate(conjuncts):
            called = _fields(conjunct)
            if called is None:
                continue
            for field in called[1]:
                own = re.fullmatch(r"([a-z_][A-Za-z0-9_]*)\s*:", field)
                if own is None:
                    continue
                variable = own.group(1)
                for other_index, other in enumerate(conjuncts):
                    other_called = _fields(other) if other_index != index else None
                    if other_called is None:
                        continue
                    for other_field in other_called[1]:
                        read = re.fullmatch(r"([a-z_][A-Za-z0-9_]*)\s*:\s*" + variable,
                                            other_field)
                        if read is None or read.group(1) == variable:
                            continue
                        name = read.group(1)
                        if _mentions(head + ",".join(conjuncts), name):
                            continue
                        return _renamed(head, conjuncts, variable, name)
        return head, conjuncts

    return _map_rules(program, rename)


def _mentions(text, variable):
    """Whether `text` mentions the variable `variable`: a word not followed by a colon (a field's
    name), or a field written by its name alone (`variable:`)."""
    word = _WORD.format(re.escape(variable))
    return re.search(word + r"(?!\s*:)|" + word + r"\s*:\s*[,)]", text) is not None


def _renamed(head, conjuncts, variable, name):
    """`variable` renamed `name` throughout the rule, shorthand fields kept meaning the same:
    `variable:` becomes `variable: name`, `name: variable` becomes `name:`."""
    def one(text):
        text = re.sub(_WORD.format(re.escape(name)) + r"\s*:\s*" + re.escape(variable) +
                      r"(?=\s*[,)])", name + ":", text)
        text = re.sub(_WORD.format(re.escape(variable)) + r"(\s*:)(?=\s*[,)])",
                      variable + r"\1 " + name, text)
        # Every other mention, the field names before a colon left alone.
        return re.sub(_WORD.format(re.escape(variable)) + r"(?!\s*:(?!=))", name, text)

    return one(head), [one(conjunct) for conjunct in conjuncts]


def _head_name(head):
    match = re.match(r"\s*([A-Za-z_][A-Za-z0-9_.]*)", head)
    return match.group(1) if match else None


def _aggregates(head):
    """Whether a head aggregates, or gives a function's value (`F(x) = y`)."""
    head = re.sub(r'"[^"]*"', "", head)
    return re.search(r"[+A-Za-z]=|\?|\)\s*=", head) is not None


def toggled_distinct(program, keep=()):
    """`distinct` added to or dropped from the rules of each predicate that aggregates nothing,
    is not in `keep`, and is read only as a conjunct of its own by rules that are sets (distinct,
    aggregating nothing)."""
    found, tail = statements(program)
    rules = [(i, _rule(statement)) for i, statement in enumerate(found)]
    heads = {}
    for i, rule in rules:
        if rule is not None:
            heads.setdefault(_head_name(rule[0]), []).append(i)
    for statement in found:
        if _rule(statement) is None and not statement.lstrip().startswith("@"):
            name = _head_name(statement)  # a fact: the predicate is data
            if name in heads:
                heads[name] = None
    toggled = set()
    for name, indexes in heads.items():
        if indexes is None or name in keep or any(_aggregates(rules[i][1][0]) for i in indexes):
            continue
        mention = re.compile(_WORD.format(re.escape(name)) + r"\s*\(")
        readers_are_sets = True
        read = False
        for i, statement in enumerate(found):
            if not mention.search(statement) or i in indexes:
                continue
            rule = _rule(statement)
            if rule is None:
                if statement.lstrip().startswith("@"):
                    readers_are_sets = False  # an annotation names it: leave it be
                    break
                continue
            head, conjuncts = rule
            set_reader = "distinct" in head.split(":-")[0] and not _aggregates(head)
            own_conjuncts = [c for c in conjuncts if (_fields(c) or ("",))[0] == name]
            if (not set_reader or mention.search(head) or
                    sum(len(mention.findall(c)) for c in conjuncts) != len(own_conjuncts)):
                readers_are_sets = False
                break
            read = True
        if read and readers_are_sets:
            toggled.update(indexes)
    out = []
    for i, statement in enumerate(found):
        if i in toggled:
            head, conjuncts = rules[i][1]
            if re.search(r"\bdistinct\s*$", head):
                head = re.sub(r"\s*\bdistinct\s*$", " ", head)
            else:
                head = head.rstrip() + " distinct "
            out.append(_with_body(head, conjuncts))
        else:
            out.append(statement)
    return _join(out, tail)


def spelling(program, name, keep=()):
    """The spelling `name` of `program`; `keep` names the predicates whose rows are compared (their
    own `distinct` is what a reader sees)."""
    program = uncommented(program)
    if name == "reversed":
        return reversed_bodies(program)
    if name == "shuffled":
        return shuffled_bodies(program)
    if name == "swapped":
        return swapped_equations(program)
    if name == "renamed":
        return renamed_keys(program)
    if name == "distinct":
        return toggled_distinct(program, keep)
    if name == "all":
        return toggled_distinct(renamed_keys(swapped_equations(reversed_bodies(program))), keep)
    raise ValueError(name)


def spellings(program, keep=()):
    """Each spelling's name and text, those that differ from the program and from each other."""
    seen = {program}
    out = []
    for name in SPELLINGS:
        text = spelling(program, name, keep)
        if text not in seen:
            seen.add(text)
            out.append((name, text))
    return out

"""Refreshes the fuzzers' seeds from the example programs, the program texts quoted in the host
tests and the engines' library programs, and the assertion fuzzer's from the statements that the
assertion tests quote.

fuzz/seeds holds the parser's (test texts under 2000 bytes); fuzz/compile_seeds holds the compile
fuzzer's, every program whatever its length (the C++ tests' quoted programs too), each behind the byte that chooses its engine and
planned predicate, taken in turn so that every engine starts with programs of every kind;
fuzz/seeds-assertion holds the assertion fuzzer's, one statement each.
"""

import ast
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent

# A C++ string literal (not a raw one) and the escapes the tests use in them.
CPP_STRING = re.compile(r'(?<![\w)])"((?:[^"\\\n]|\\.)*)"')
CPP_ESCAPE = re.compile(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{2}|.)')
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def test_texts():
    texts = set()
    for path in sorted((ROOT / "tests" / "python").glob("test_*.py")):
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                text = node.value
                if ";" in text or ":-" in text or text.startswith("---"):
                    texts.add(text)
    return sorted(texts)


def cpp_test_texts():
    """The programs that the C++ tests quote as raw strings, some of them long."""
    texts = set()
    for path in sorted((ROOT / "tests" / "cpp").rglob("*.cpp")):
        for match in re.finditer(r'R"([^(]*)\((.*?)\)\1"', path.read_text(encoding="utf-8"), re.S):
            text = match.group(2)
            if ";" in text or ":-" in text:
                texts.add(text)
    return sorted(texts)


def unescape(literal):
    def one(match):
        escape = match.group(1)
        if escape[0] in "uUx":
            return chr(int(escape[1:], 16))
        return SIMPLE_ESCAPES.get(escape, escape)

    return CPP_ESCAPE.sub(one, literal)


def statement_texts():
    """The plain string literals of the assertion tests, include lines left out."""
    texts = set()
    for path in sorted((ROOT / "tests" / "cpp" / "assertion").glob("*_test.cpp")):
        code = "".join(line for line in path.read_text(encoding="utf-8").splitlines(True)
                       if not line.startswith("#include"))
        for match in CPP_STRING.finditer(code):
            text = unescape(match.group(1))
            if text.strip() and len(text) < 2000:
                texts.add(text)
    return sorted(texts)


def main():
    seeds = ROOT / "fuzz" / "seeds"
    seeds.mkdir(parents=True, exist_ok=True)
    examples = [(f"example_{path.stem}", path.read_bytes())
                for path in sorted((ROOT / "examples").glob("*.p"))]
    for name, program in examples:
        (seeds / f"{name}.p").write_bytes(program)
    texts = test_texts()
    for index, text in enumerate(t for t in texts if len(t) < 2000):
        (seeds / f"test_{index:03d}.p").write_text(text, encoding="utf-8")

    compile_seeds = ROOT / "fuzz" / "compile_seeds"
    compile_seeds.mkdir(parents=True, exist_ok=True)
    programs = examples + [(f"library_{path.stem}", path.read_bytes())
                           for path in sorted((ROOT / "data" / "library").glob("*.p"))]
    programs += [(f"test_{index:03d}", text.encode("utf-8")) for index, text in enumerate(texts)]
    programs += [(f"cpp_test_{index:03d}", text.encode("utf-8"))
                 for index, text in enumerate(cpp_test_texts())]
    # One long program: the examples and every library program together.
    programs.append(("long_examples_and_libraries",
                     b"\n".join(program for name, program in programs
                                if name.startswith(("example_", "library_")))))
    for turn, (name, program) in enumerate(programs):
        selector = bytes([(turn % 8) | ((turn // 8) % 32) << 3])
        (compile_seeds / f"{name}.p").write_bytes(selector + program)

    statement_seeds = ROOT / "fuzz" / "seeds-assertion"
    statement_seeds.mkdir(parents=True, exist_ok=True)
    for index, text in enumerate(statement_texts()):
        (statement_seeds / f"statement_{index:03d}.txt").write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()

"""Refreshes the fuzz seeds: fuzz/seeds from the example programs and the program texts quoted in
the host tests, fuzz/seeds-assertion from the statements quoted in the assertion tests."""

import ast
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent

# A C++ string literal (not a raw one) and the escapes the tests use in them.
CPP_STRING = re.compile(r'(?<![\w)])"((?:[^"\\\n]|\\.)*)"')
CPP_ESCAPE = re.compile(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{2}|.)')
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def unescape(literal):
    def one(match):
        escape = match.group(1)
        if escape[0] in "uU":
            return chr(int(escape[1:], 16))
        if escape[0] == "x":
            return chr(int(escape[1:], 16))
        return SIMPLE_ESCAPES.get(escape, escape)

    return CPP_ESCAPE.sub(one, literal)


def write_seeds(directory, prefix, texts):
    directory.mkdir(parents=True, exist_ok=True)
    for index, text in enumerate(sorted(texts)):
        (directory / f"{prefix}_{index:03d}.txt").write_text(text, encoding="utf-8")


def program_seeds():
    seeds = ROOT / "fuzz" / "seeds"
    seeds.mkdir(parents=True, exist_ok=True)
    for path in sorted((ROOT / "examples").glob("*.p")):
        (seeds / f"example_{path.stem}.p").write_bytes(path.read_bytes())
    texts = set()
    for path in sorted((ROOT / "tests" / "python").glob("test_*.py")):
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                text = node.value
                if (";" in text or ":-" in text or text.startswith("---")) and len(text) < 2000:
                    texts.add(text)
    for index, text in enumerate(sorted(texts)):
        (seeds / f"test_{index:03d}.p").write_text(text, encoding="utf-8")


def statement_seeds():
    texts = set()
    for path in sorted((ROOT / "tests" / "cpp" / "assertion").glob("*_test.cpp")):
        for match in CPP_STRING.finditer(path.read_text(encoding="utf-8")):
            text = unescape(match.group(1))
            if text.strip() and len(text) < 2000:
                texts.add(text)
    write_seeds(ROOT / "fuzz" / "seeds-assertion", "statement", texts)


def main():
    program_seeds()
    statement_seeds()


if __name__ == "__main__":
    main()

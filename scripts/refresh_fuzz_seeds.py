"""Refreshes fuzz/seeds from the example programs and the program texts quoted in the host tests."""

import ast
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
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


if __name__ == "__main__":
    main()

"""Shows the system's main job on an example program: its syntax tree as JSON, then the SQL of
every predicate it defines."""

import sys

import _quorvel


def main(path: str) -> int:
    with open(path, encoding="utf-8") as file:
        source = file.read()
    print(f"# {path}\n{source}")
    try:
        print(_quorvel.parse(source))
        for predicate, sql in sorted(_quorvel.compile_all(source).items()):
            print(f"\n-- {predicate}\n{sql}")
    except (ValueError, NotImplementedError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

"""Shows the system's main job on an example program: each predicate's SQL for DuckDB, and the
rows DuckDB computes when that SQL runs."""

import sys

import duckdb

import _quorvel


def run_plan(connection, steps):
    """Runs a plan's steps in order; the last step's rows are the predicate's."""
    rows = []
    for step in steps:
        if step["kind"] == "setup":
            connection.execute(step["sql"])
        elif step["kind"] == "loop":
            for _ in range(step["repetitions"]):
                for statement in step["body"]:
                    connection.execute(statement)
                if connection.execute(step["changed"]).fetchone()[0] == 0:
                    break
        else:
            rows = connection.execute(step["sql"]).fetchall()
    return rows


def main(path: str) -> int:
    with open(path, encoding="utf-8") as file:
        source = file.read()
    print(f"# {path}\n{source}")
    connection = duckdb.connect()
    try:
        # DuckDB 2 asks for this before it reads `x -> body` lambdas; older versions lack it.
        connection.execute("SET lambda_syntax='ENABLE_SINGLE_ARROW'")
    except duckdb.Error:
        pass
    try:
        for predicate in sorted(_quorvel.compile_all(source)):
            if predicate.endswith("_MultBodyAggAux"):
                continue  # the compiler's own helper predicate, shown inside its user's SQL
            print(f"-- {predicate}\n{_quorvel.compile(source, predicate)}\n")
            for row in run_plan(connection, _quorvel.plan(source, predicate)):
                print("   ", row)
            print()
    except ValueError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

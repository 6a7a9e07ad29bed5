Expressions translated to SQL and run: DuckDB, SQLite and PostgreSQL compute the values we
expect, computed here independently; the SQL of the other engines is parsed by sqlglot.

The expressions are translated by the test helper `quorvel_translate_expressions` (built with
the C++ tests), which reads "engine, expected type, expression, entries" lines and prints one JSON
object per line.

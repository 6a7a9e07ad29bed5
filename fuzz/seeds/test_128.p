Programs compiled by `_quorvel.compile`, `plan`, `search` and `compile_all`, run on DuckDB,
SQLite and PostgreSQL against rows written down here by hand; the other engines' SQL is parsed
by sqlglot.

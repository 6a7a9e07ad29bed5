The SQL forms of the sqlite, duckdb and psql dialects, run on the engines and compared by value.

The C++ test binary writes the forms (ExecutableForms.WrittenForTheHostTests) to a JSON file
that these tests read; expected values are computed here, independently of the SQL.

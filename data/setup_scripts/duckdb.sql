-- Initializing DuckDB environment.
create schema if not exists {schema};
-- Empty record, has to have a field by DuckDB syntax.
drop type if exists pemorarecord893574736 cascade; create type pemorarecord893574736 as struct(nirvana numeric);
-- A division by zero is NULL, the meaning the division templates give it.
set error_on_division_by_zero = false;

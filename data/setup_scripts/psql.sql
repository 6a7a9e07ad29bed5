-- Initializing PostgreSQL environment.
set client_min_messages to warning;
create schema if not exists {schema};
-- Empty pemora type: pemorarecord893574736;
DO $$ BEGIN if not exists (select 'I(am) :- I(think)' from pg_type where typname = 'pemorarecord893574736') then create type pemorarecord893574736 as (nirvana numeric); end if; END $$;


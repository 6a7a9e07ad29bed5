-- Initializing Presto environment.
create schema if not exists {schema};

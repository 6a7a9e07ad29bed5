-- Initializing Trino environment.
create schema if not exists {schema};

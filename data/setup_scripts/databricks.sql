-- Initializing Databricks environment.
create schema if not exists {schema};


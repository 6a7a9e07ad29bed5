// Finding an engine's dialect by its exact name.
#include <string>

#include "compiler/dialects/bigquery.h"
#include "compiler/dialects/databricks.h"
#include "compiler/dialects/dialects.h"
#include "compiler/dialects/duckdb.h"
#include "compiler/dialects/presto.h"
#include "compiler/dialects/psql.h"
#include "compiler/dialects/sqlite.h"
#include "compiler/dialects/trino.h"
#include "compiler/engines.h"

namespace quorvel::compiler::dialects {

std::expected<const Dialect*, CompileError> get(std::string_view engine) {
  // Dialects hold no state: one instance per engine serves every request of the process, on any
  // thread. Statics are built once, on first use, and the language makes that thread-safe.
  static const DuckDbDialect duckdb;
  static const SqLiteDialect sqlite;
  static const PostgreSqlDialect psql;
  static const BigQueryDialect bigquery;
  static const TrinoDialect trino;
  static const PrestoDialect presto;
  static const DatabricksDialect databricks;
  if (engine == "duckdb") return &duckdb;
  if (engine == "sqlite") return &sqlite;
  if (engine == "psql") return &psql;
  if (engine == "bigquery") return &bigquery;
  if (engine == "trino") return &trino;
  if (engine == "presto") return &presto;
  if (engine == "databricks") return &databricks;
  return std::unexpected(CompileError("Unsupported engine '" + std::string(engine) +
                                      "'. Supported engines: " + supported_engines_text() + "."));
}

}  // namespace quorvel::compiler::dialects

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

std::expected<std::unique_ptr<Dialect>, CompileError> get(std::string_view engine) {
  if (engine == "duckdb") return std::make_unique<DuckDbDialect>();
  if (engine == "sqlite") return std::make_unique<SqLiteDialect>();
  if (engine == "psql") return std::make_unique<PostgreSqlDialect>();
  if (engine == "bigquery") return std::make_unique<BigQueryDialect>();
  if (engine == "trino") return std::make_unique<TrinoDialect>();
  if (engine == "presto") return std::make_unique<PrestoDialect>();
  if (engine == "databricks") return std::make_unique<DatabricksDialect>();
  return std::unexpected(CompileError("Unsupported engine '" + std::string(engine) +
                                      "'. Supported engines: " + supported_engines_text() + "."));
}

}  // namespace quorvel::compiler::dialects

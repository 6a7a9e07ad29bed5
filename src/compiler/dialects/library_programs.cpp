// Library programs live under data/library/, one file per engine (trino and presto share one).
#include "compiler/dialects/library_programs.h"

#include <string>

#include "compiler/dialects/engine_tables.h"
#include "compiler/engines.h"
#include "support/fault.h"

namespace quorvel::compiler::dialects {

std::string_view library_program(std::string_view engine) {
  if (!is_supported_engine(engine))
    support::fault("no library for engine '" + std::string(engine) + "'");
  if (engine == "trino" || engine == "presto") return data_file("library/trino_presto.p");
  return data_file("library/" + std::string(engine) + ".p");
}

}  // namespace quorvel::compiler::dialects

// Built programs kept for the process, so that asking for one predicate after another of the same
// source does not parse and build the whole program again for each.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/universe/universe.h"
#include "parser/names.h"

namespace quorvel::python {

// A built program with the names its errors are shown in. Requests only read it, so one kept
// program serves every thread at once.
struct BuiltProgram {
  parser::PredicateNames names;
  compiler::universe::PemoraProgram program;
};

// The program kept for `source`, `engine` and `roots`, or null when none is.
[[nodiscard]] std::shared_ptr<const BuiltProgram> cached_program(
    const std::string& source, const std::optional<std::string>& engine,
    const std::optional<std::vector<std::string>>& roots);

// Keeps `built` for later calls with the same arguments when it depends on them alone: a program
// that imports files is not kept, since the files may change.
void keep_program(const std::string& source, const std::optional<std::string>& engine,
                  const std::optional<std::vector<std::string>>& roots, const parser::Json& tree,
                  std::shared_ptr<const BuiltProgram> built);

}  // namespace quorvel::python

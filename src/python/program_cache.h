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

// The program kept for `source`, `engine`, `roots` and `loops` (built for plans, whose
// recursions of a fixed depth may be loops), or null when none is.
[[nodiscard]] std::shared_ptr<const BuiltProgram> cached_program(
    const std::string& source, const std::optional<std::string>& engine,
    const std::optional<std::vector<std::string>>& roots, bool loops);

// Whether the parse that gave `tree` read any file: only then can the same arguments build
// another program.
[[nodiscard]] bool reads_files(const parser::Json& tree);

// Keeps `built` for later calls with the same arguments when it depends on them alone: a program
// whose parse read files (`read_files`, from `reads_files`) is not kept, since the files may
// change.
void keep_program(const std::string& source, const std::optional<std::string>& engine,
                  const std::optional<std::vector<std::string>>& roots, bool loops, bool read_files,
                  std::shared_ptr<const BuiltProgram> built);

}  // namespace quorvel::python

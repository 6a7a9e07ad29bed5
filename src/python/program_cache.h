// Built programs kept per thread, so that asking for one predicate after another of the same
// source does not parse and build the whole program again for each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compiler/universe/universe.h"
#include "parser/names.h"

namespace quorvel::python {

// A built program with the names its errors are shown in.
struct BuiltProgram {
  parser::PredicateNames names;
  compiler::universe::PemoraProgram program;
};

// The built program of `source` for `engine` as a request finds it right after building, or
// nullptr when none is kept. Valid until the next call of either function on this thread.
[[nodiscard]] BuiltProgram* cached_program(const std::string& source,
                                           const std::optional<std::string>& engine,
                                           const std::optional<std::vector<std::string>>& roots);

// Keeps `fresh` (right after building, before any request) for later calls with the same
// arguments when it depends on them alone: a program that imports files is not kept, since the
// files may change. Returns the program to use: the kept one, or `fresh` itself.
[[nodiscard]] BuiltProgram* keep_program(const std::string& source,
                                         const std::optional<std::string>& engine,
                                         const std::optional<std::vector<std::string>>& roots,
                                         const parser::Json& tree,
                                         std::optional<BuiltProgram>& fresh);

}  // namespace quorvel::python

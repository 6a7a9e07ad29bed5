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

// Whether the parse that gave `tree` read any file: only then can the same arguments build
// another program.
[[nodiscard]] bool reads_files(const parser::Json& tree);

// Keeps `fresh` (right after building, before any request) for later calls with the same
// arguments when it depends on them alone: a program whose parse read files (`reads_files`) is
// not kept, since the files may change. Returns the program to use: the kept one, or `fresh`.
[[nodiscard]] BuiltProgram* keep_program(const std::string& source,
                                         const std::optional<std::string>& engine,
                                         const std::optional<std::vector<std::string>>& roots,
                                         bool reads_files, std::optional<BuiltProgram>& fresh);

}  // namespace quorvel::python

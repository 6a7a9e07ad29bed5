// What building a program shares with the rest of the driver: the engine's library rules, parsed
// and typed once per process, and the reads of the program's rules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/dialects/dialect.h"
#include "compiler/type_inference/typed_library.h"
#include "compiler/universe/universe.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

// The engine's library rules, parsed once per process; empty when the library does not parse.
[[nodiscard]] std::shared_ptr<const parser::Json::Array> library_rules(
    const dialects::Dialect& dialect);
// The engine's library rules typed alone, once per process.
[[nodiscard]] std::shared_ptr<const type_inference::TypedLibrary> typed_library(
    const dialects::Dialect& dialect);

// The derived predicates that rules read twice or more, internal names of unfolded steps left
// out, in byte order. `reads` appends every predicate a tree reads.
[[nodiscard]] std::vector<std::string> reused_derived_predicates(const RuleList& rules);
void reads(const parser::Json& tree, std::vector<std::string>& names);

}  // namespace quorvel::compiler::universe

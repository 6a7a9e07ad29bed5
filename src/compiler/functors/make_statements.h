// The entry of functor application: every @Make statement of a rule list read into a make record
// and applied in dependency order.
#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/functors/functors.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// The rules after every functor application, and the transitive dependencies of every head
// predicate of those rules. Rules without @Make statements come back unchanged.
[[nodiscard]] std::expected<std::pair<std::vector<parser::Json>, DependencyMap>, CompileError>
run_makes_with_deps(const std::vector<parser::Json>& rules);

// The rules after every functor application. When `proven_empty` is given, it receives the names
// that the rules of predicates proven empty were moved to ("Nullified" and the predicate's name).
[[nodiscard]] std::expected<std::vector<parser::Json>, CompileError> run_makes(
    std::vector<parser::Json> rules, NameSet* proven_empty = nullptr);

// The make record of one @Make statement, or nothing when its arguments name no predicate to make.
[[nodiscard]] std::optional<MakeRecord> make_record_of(const parser::Json& statement);

}  // namespace quorvel::compiler::functors

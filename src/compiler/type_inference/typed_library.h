// `TypedLibrary`: an engine's library rules typed alone, once, so that typing a program solves only
// the program's own rules and takes the library's types as they stand.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "compiler/type_inference/inference.h"
#include "parser/json.h"

namespace quorvel::compiler::type_inference {

// Immutable once built; shared between threads.
struct TypedLibrary {
  // One node of a column of a library predicate, in solving order.
  struct ColumnNode {
    std::string graph;  // the predicate whose graph holds the node's edge
    std::string field;
    Type type;
  };

  // False when typing the library alone could differ from typing it after a program: it failed,
  // stopped at a growth limit, or numbers implications across rules. Programs are then typed whole.
  bool usable = false;
  std::size_t rule_count = 0;
  // Every predicate the library's rules define or call.
  std::set<std::string, std::less<>> mentioned;
  // The library predicates whose columns every call shares.
  std::set<std::string, std::less<>> relational;
  // The nodes of each predicate the library defines.
  std::map<std::string, std::vector<ColumnNode>, std::less<>> columns;
  // The column types of the predicates the library defines, as the library alone gives them.
  PredicateTypes predicates;
  // The variable types of each library rule, by its position in the library.
  std::vector<VariableTypes> rule_variables;
  Growth growth;
};

// `rules`: the library's rule objects, in the order they follow a program.
[[nodiscard]] std::shared_ptr<const TypedLibrary> type_library(
    std::span<const parser::Json* const> rules);

// The types of `rules`, a program followed by the library's rules, byte for byte those of
// `infer_program_types(rules)`. The library is not solved again when the program shares no node
// with it: the program defines no predicate the library names and calls none of its relational
// predicates, and solving stays clear of the growth limits. Otherwise `rules` are typed whole.
[[nodiscard]] std::expected<ProgramTypes, TypeInferenceError> infer_program_types(
    std::span<const parser::Json* const> rules, const TypedLibrary& library);

}  // namespace quorvel::compiler::type_inference

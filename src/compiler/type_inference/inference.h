// `TypeInference`: solves the per-predicate constraint graphs by repeated meets until no type
// changes, and reports the type of every column of every predicate, or the first mismatch.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compiler/type_inference/builder.h"
#include "compiler/type_inference/intersection.h"
#include "parser/json.h"

namespace quorvel::compiler::type_inference {

// Column name to type, and predicate name to its columns; sorted by name.
using ColumnTypes = std::map<std::string, Type, std::less<>>;
using PredicateTypes = std::map<std::string, ColumnTypes, std::less<>>;
// Variable name to type, within one rule; sorted by name.
using VariableTypes = std::map<std::string, Type, std::less<>>;

// What type checking tells the compilation driver.
struct ProgramTypes {
  PredicateTypes predicates;
  // One entry per rule given, in their order: the solved type of each variable the rule names;
  // empty for a statement that is no rule (an annotation).
  std::vector<VariableTypes> rule_variables;
};

// How solving stood against the growth limits.
struct Growth {
  std::size_t nodes = 0;       // the nodes of all types before solving
  std::size_t deepest = 0;     // the depth of the deepest type before solving
  std::size_t peak_nodes = 0;  // the most nodes all types had together at any time
  bool stopped = false;        // whether solving stopped at a limit
};

class TypeInference {
 public:
  // At most this many passes; a program whose types still change after them is not an error.
  static constexpr std::size_t kMaxPasses = 1000;
  // How far solving may grow types beyond what the program writes itself: the deepest type by
  // kMaxDepthGrowth levels; the nodes of all types together to kSizeGrowthFactor times their
  // number, plus kMaxSizeGrowth. Only constraint cycles (x in x, r.a == r) grow types without
  // end; solving then stops as it does at the pass limit, with the types reached so far, instead
  // of exhausting memory, time or the stack (every operation on a type recurses as deep as it
  // nests).
  static constexpr std::size_t kMaxDepthGrowth = 100;
  static constexpr std::size_t kSizeGrowthFactor = 16;
  static constexpr std::size_t kMaxSizeGrowth = 100000;

  // Takes the builder's graphs; the edges are visited predicate by predicate in name order.
  // `beside` is the growth of graphs that share no node with these and were solved alone, as if
  // in the same run: their types count in the limits, and solving stops (`growth().stopped`)
  // wherever that run might have stopped.
  explicit TypeInference(TypesGraphs graphs, Growth beside = {});

  // Solves the constraints, writing the final types into the nodes of `edges()`. Fails with the
  // first meet that fails, in pass and edge order; nothing is written back then.
  [[nodiscard]] std::expected<void, TypeInferenceError> infer();

  // The type of every column that a PredicateAddressing node names, built-ins included. Where
  // calls disagree, the more specific type wins (any, then atomic, then the rest; on a tie the
  // smaller text, then the first met).
  [[nodiscard]] PredicateTypes all_predicate_types() const;

  // The solved types of the variables of each rule the builder numbered, rule n at n - 1, for
  // `rule_count` rules. Read after `infer`.
  [[nodiscard]] std::vector<VariableTypes> rule_variable_types(std::size_t rule_count) const;

  // Each edge with the name of the predicate whose graph held it.
  [[nodiscard]] const std::vector<std::pair<std::string, Edge>>& edges() const { return edges_; }

  // Of these graphs alone, after `infer`.
  [[nodiscard]] const Growth& growth() const { return growth_; }

 private:
  std::vector<std::pair<std::string, Edge>> edges_;
  TypesGraphs graphs_;
  Growth beside_;
  Growth growth_;
};

// Whether the columns of `predicate`, whose rules gave `graph`, are shared by all its calls: its
// rules define no value and call it with none.
[[nodiscard]] bool is_relational(std::string_view predicate, const TypesGraph& graph);

// Adds one node's type to the type of a column: their meet, or where they do not meet the more
// specific (any, then atomic, then the rest; on a tie the smaller text, then the one stored).
void merge_column(ColumnTypes& columns, const std::string& column, Type type);

// Of `inferred`, the predicates with typed columns that `rules` define, annotations excepted.
[[nodiscard]] PredicateTypes defined_predicate_types(std::span<const parser::Json* const> rules,
                                                     const PredicateTypes& inferred);

// The whole of type checking for the compilation driver: the types of the columns of every
// predicate that `rules` (rule objects as the parser gives them) define, annotations excepted,
// or the first mismatch. Predicates without typed columns are left out.
[[nodiscard]] std::expected<PredicateTypes, TypeInferenceError> infer_predicate_types(
    std::span<const parser::Json> rules);
[[nodiscard]] std::expected<PredicateTypes, TypeInferenceError> infer_predicate_types(
    std::span<const parser::Json* const> rules);
// The same, with the types of every rule's variables.
[[nodiscard]] std::expected<ProgramTypes, TypeInferenceError> infer_program_types(
    std::span<const parser::Json* const> rules);
// The first mismatch that `infer_program_types` meets, without gathering the types it returns
// (maps of every predicate's columns and every rule's variables): what check asks.
[[nodiscard]] std::expected<void, TypeInferenceError> check_program_types(
    std::span<const parser::Json* const> rules);

}  // namespace quorvel::compiler::type_inference

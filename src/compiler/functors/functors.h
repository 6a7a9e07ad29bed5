// The working index over one rule list that functor application and recursion unfolding share:
// the rules of each predicate, direct and transitive dependencies, copies already made, constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/functors/walkers.h"
#include "parser/json.h"
#include "parser/readers.h"

namespace quorvel::compiler::functors {

using NameMap = std::map<std::string, std::string, std::less<>>;
// The unfolding depth of each predicate named by an @Recursive statement.
using RecursionDepths = std::map<std::string, std::int64_t, std::less<>>;
using DependencyMap = std::map<std::string, NameSet, std::less<>>;

// One functor application to carry out: the name to make, and the instruction object ("1": the
// functor's predicate value; "2", optional: argument name to argument value).
class ColumnNulls;

struct MakeRecord {
  std::string name;
  parser::Json instruction;
};

class Functors {
 public:
  explicit Functors(std::vector<parser::Json> rules);
  // The same index from the direct dependencies of every head of `rules`, already read.
  Functors(std::vector<parser::Json> rules, DependencyMap direct_args);

  // The predicates the rules of `name` mention in their bodies and head records.
  [[nodiscard]] NameSet build_direct_args_of_predicate(std::string_view name) const;
  // The transitive dependencies of `name`, computed and memoised when missing.
  NameSet build_args(std::string_view name) { return dependencies_of(name); }
  // The transitive dependencies of `name`, empty when it has no rules.
  [[nodiscard]] NameSet args_of(std::string_view name) const { return dependencies_of(name); }
  // The same set, without a copy; valid until the index changes.
  [[nodiscard]] const NameSet& dependencies_of(std::string_view name) const;
  // The rules of `name` followed by those of its dependencies (in name order). A dependency on
  // itself is a recursion that was not eliminated: it is reported and skipped.
  [[nodiscard]] std::vector<parser::Json> all_rules_of(std::string_view name) const;
  // Indexes the rules appended since the last call and recomputes what `name`'s change touches.
  void update_structure(std::string_view name);
  // The constant predicate ("PemoraCompilerConstant<n>") standing for a constant key.
  std::string get_constant_function(std::string_view key);
  // The other predicates of every @Iteration statement that names `name`, first or among the
  // predicates it repeats or accumulates into, sorted: what is copied with `name`.
  [[nodiscard]] std::vector<std::string> iteration_companions(std::string_view name) const;
  // The positions in the rules of the @Iteration statements that name `name`, first or not.
  [[nodiscard]] std::vector<std::size_t> iteration_statements(std::string_view name) const;

  // Applies the make records (sorted by name) in dependency order, removes the predicates
  // proven empty and appends the constant predicates.
  [[nodiscard]] std::expected<void, CompileError> make_all(const std::vector<MakeRecord>& records);
  // Renames the rules of predicates that can have no rows and replaces their uses by "nil".
  [[nodiscard]] std::expected<void, CompileError> remove_rules_proven_to_be_nil();

  // The rules with every recursive component unfolded into non-recursive rules and functor
  // applications. `iterative_only` is set for engines that never get the vertical chain; a depth
  // of -1 is replaced by the depth used for iteration. `loops`: a fixed depth may be a loop
  // (`unfold_recursion`). `nulls`: the columns that may hold a null. The rules are moved into
  // the result, so the functors are spent.
  [[nodiscard]] std::expected<std::vector<parser::Json>, CompileError> unfold_recursions(
      RecursionDepths& depths, bool iterative_only, bool loops, const ColumnNulls& nulls) &&;
  // The recursive components, each a set of mutually dependent predicates, in order of their
  // smallest opening name.
  [[nodiscard]] std::vector<NameSet> recursive_analysis() const;
  [[nodiscard]] const DependencyMap& direct_args() const { return direct_args_; }
  // The predicates whose rules read each predicate.
  [[nodiscard]] const DependencyMap& users() const { return users_; }

  [[nodiscard]] const std::vector<parser::Json>& rules() const { return rules_; }
  [[nodiscard]] std::vector<parser::Json>& rules_mut() { return rules_; }
  // The transitive dependencies of every predicate with rules.
  [[nodiscard]] const DependencyMap& args() const;
  [[nodiscard]] const NameSet& defined_predicates() const { return defined_predicates_; }
  [[nodiscard]] std::size_t initial_rule_count() const { return initial_rule_count_; }
  [[nodiscard]] const NameMap& call_memo() const { return call_memo_; }
  // The names the rules of predicates proven empty were moved to.
  [[nodiscard]] const NameSet& nullified() const { return nullified_; }

 private:
  struct Application {
    std::string made;
    std::string functor;
    NameMap arguments;  // argument name -> replacing name
  };

  [[nodiscard]] std::expected<void, CompileError> call_functor(const Application& application);
  // Whether the predicate (first) depends on the argument name (second) through one rule or more.
  using DependsOn = std::function<bool(std::string_view, std::string_view)>;
  [[nodiscard]] NameMap resolve_functor_args(const NameMap& arguments, std::string_view functor,
                                             const DependsOn& depends_on) const;
  [[nodiscard]] std::string call_key(std::string_view name, const NameMap& resolved,
                                     const DependsOn& depends_on) const;
  // The predicates whose rules an application copies, found from `depending` (the predicates
  // that depend on an argument) while no dependency lies on a cycle; nothing when an iteration
  // companion depends on an argument.
  [[nodiscard]] std::optional<NameSet> copied_without_cycles(const std::string& functor,
                                                             const NameSet& depending) const;
  // The same from the transitive dependency sets, warning of every recursion met.
  [[nodiscard]] NameSet copied_with_dependency_sets(const std::string& functor,
                                                    const NameMap& resolved) const;
  // Whether the dependencies still form no cycle after `made` and the `fresh` copies got rules.
  [[nodiscard]] bool stays_acyclic(const std::string& made, const NameSet& fresh) const;
  [[nodiscard]] std::expected<std::vector<parser::Json>, CompileError> annotation_copies(
      const NameSet& copied) const;
  [[nodiscard]] std::expected<void, CompileError> append_constant_predicates();
  // Stores the direct dependencies of `name` and keeps `users_` their reverse.
  void set_direct_args(const std::string& name, NameSet direct);
  // The predicates whose rules depend on `target` through one rule or more.
  [[nodiscard]] NameSet reaching(std::string_view target) const;
  [[nodiscard]] bool has_cycle() const;
  // Fills `args_` for `start` and every predicate it reaches that has no entry.
  void complete_args_from(const std::string& start) const;
  // Indexes the rules appended since the last indexing; returns the heads seen for the first time.
  std::vector<std::string> index_new_rules();

  // The annotation statements that follow a copied predicate, in the order they are copied.
  static constexpr std::array<std::string_view, 5> kCopiedAnnotations{
      "@Ground", "@Iteration", "@Limit", "@NoInject", "@OrderBy"};
  static constexpr std::size_t kIterationAnnotation = 1;
  // The statements of one annotation kind indexed so far, by the predicate they name first.
  struct AnnotationIndex {
    std::size_t indexed = 0;
    std::optional<std::size_t> first_invalid;  // a first argument that is no predicate
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_predicate;
    // Of @Iteration statements: the statements that name each predicate besides the one they
    // name first, so that whether any companion is among a set is one test, not a walk of them
    // all. A member of a component's loop need not read the table that leads the statement.
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_companion;
  };
  // The statements of one kind of kCopiedAnnotations by the predicate they name first, brought
  // up to date with the statements indexed since the last call.
  [[nodiscard]] const AnnotationIndex& annotation_index(std::size_t kind) const;

  std::vector<parser::Json> rules_;
  // The positions in `rules_` of each predicate's rules, in order. Rules are only appended, or
  // renamed in place before the index is rebuilt, so positions stay valid.
  std::map<std::string, std::vector<std::size_t>, std::less<>> predicate_rules_;
  NameSet defined_predicates_;
  DependencyMap direct_args_;
  // The reverse of `direct_args_`: for each name, the predicates whose rules mention it.
  DependencyMap users_;
  // The lengths of the names in `users_`.
  std::unordered_set<std::size_t> read_name_lengths_;
  // Set by make_all while the dependencies are known to form no cycle.
  bool acyclic_ = false;
  // Transitive sets are computed on first use: most predicates (long chains of generated ones,
  // annotation statements that name every step) are never asked about, and a chain's sets
  // together grow with the square of its length.
  mutable DependencyMap args_;
  mutable std::size_t args_entries_ = 0;  // the sizes of the sets in `args_`, summed
  // For each name, how many sets in `args_` hold it.
  mutable std::map<std::string, std::size_t, std::less<>> args_mentions_;
  NameMap call_memo_;
  NameMap constants_;                       // constant key -> constant predicate
  std::vector<std::string> constant_keys_;  // in the order of their names' numbers
  std::size_t initial_rule_count_ = 0;
  std::size_t indexed_rule_count_ = 0;
  std::size_t call_count_ = 0;
  NameSet nullified_;
  mutable std::array<AnnotationIndex, kCopiedAnnotations.size()> annotation_index_;
};

// "Bad @Make instruction for {made}" when the record names no functor predicate.
[[nodiscard]] std::optional<CompileError> bad_make_instruction(const MakeRecord& record);

// Adds the predicates that `rule` mentions in its body and head record to `direct`.
void add_direct_args(const parser::Json& rule, NameSet& direct);

}  // namespace quorvel::compiler::functors

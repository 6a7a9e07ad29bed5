// `TypesGraphBuilder`: reads the syntax trees of a program's rules and writes one constraint graph
// per rule, merged into one graph per head predicate, for the solver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/type_inference/graph.h"
#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::type_inference {

// One graph per head predicate, sorted by name so that the solver's order is reproducible.
using TypesGraphs = std::map<std::string, TypesGraph, std::less<>>;

// The source bounds a converted node carries into the edges built from it. The parser writes no
// bounds, so parsed leaves are (0, 0) and list and record literals widen them by one a side.
struct Bounds {
  std::int64_t start = 0;
  std::int64_t stop = 0;
  bool located = false;  // read from the tree's own "start" and "stop", not made up
};

// The aggregate that a function stands for when its one rule, without a body, gives as its value
// that aggregate of its own first argument (`Top2(x) = ArgMaxK(x, 2)`), followed through such
// functions; keyed by the function's name. The aggregate's value has the same make-up, whichever
// call of the function reads it.
[[nodiscard]] std::unordered_map<std::string, std::string> aggregate_wrappers(
    std::span<const parser::Json* const> rules);

class TypesGraphBuilder {
 public:
  // Expressions nest at most this deep (the parser stops well before); deeper trees are an
  // internal fault rather than a stack overflow.
  static constexpr std::size_t kMaxNesting = 1000;

  // The graphs of `rules` (rule objects in program order), merged per head predicate. Rules whose
  // head name begins with "@" are skipped. Call instances, implication and unknown numbers grow
  // through the whole run; every run starts from zero.
  [[nodiscard]] TypesGraphs run_rules(std::span<const parser::Json> rules);
  [[nodiscard]] TypesGraphs run_rules(std::span<const parser::Json* const> rules);

  // Of the last run: the position in `rules` of each rule it numbered, rule n at n - 1. Its
  // variables are the nodes "{name}@{n}".
  [[nodiscard]] const std::vector<std::size_t>& rule_positions() const { return rule_positions_; }

 private:
  struct Converted {
    Expression node;
    Bounds bounds;
  };

  void read_rule(const parser::Json& rule, TypesGraphs& graphs);
  void read_head(std::string_view name, const parser::Json& head, TypesGraph& graph);
  void read_conjunct(const parser::Json& conjunct, TypesGraph& graph);

  [[nodiscard]] Converted convert_expression(const parser::Json& value, TypesGraph& graph);
  [[nodiscard]] Converted convert_nested(const parser::Json& value, TypesGraph& graph);
  [[nodiscard]] Converted convert_literal(const parser::Json& literal, TypesGraph& graph);
  [[nodiscard]] Converted convert_call(const parser::Json& call, TypesGraph& graph);
  // Notes the operands of a call of `is` or `is not` that name nil.
  void note_nil_compared(const parser::Json& call);
  // What a call's value is made of (a list's elements, a choice's arguments, an arrow's parts,
  // the values an aggregate picks), once its arguments are filled. A function of its own: the
  // calls nest as deep as the program writes them, and this one's locals stay off their frames.
  void connect_call_value(const std::string& predicate, std::size_t instance,
                          const parser::Json& call, const Expression& value_node,
                          const Bounds& bounds, TypesGraph& graph);
  [[nodiscard]] Bounds fill_fields(const std::string& predicate, std::size_t instance,
                                   const parser::Json& call, const Expression& value_node,
                                   TypesGraph& graph, bool as_value);
  [[nodiscard]] Converted convert_subscript(const parser::Json& subscript, TypesGraph& graph);
  [[nodiscard]] Converted convert_record(const parser::Json& field_values, TypesGraph& graph);
  [[nodiscard]] Converted convert_implication(const parser::Json& implication, TypesGraph& graph);
  [[nodiscard]] Converted convert_combine(const parser::Json& combine, TypesGraph& graph);

  // An edge, with where it was written when its bounds tell no place.
  [[nodiscard]] Edge edge(EdgeKind kind, Bounds bounds, Expression left, Expression right) const;

  // The call's instance, counting the call.
  [[nodiscard]] std::size_t next_instance(const std::string& predicate);
  // The first node made under the node's key; the cache spans the whole run.
  [[nodiscard]] Expression get_or_cache(Expression node);
  // The variable "{name}@{rule number}".
  [[nodiscard]] Expression rule_variable(std::string_view name);
  // A fresh "_unknown{n}" variable, n counting from 1.
  [[nodiscard]] Expression unknown();

  // A rest of a call that leaves columns out (P(a:, ..r)), with the graph it belongs to.
  struct Rest {
    std::string owner;  // the head predicate of the rule that holds the call
    Expression node;
    std::string predicate;
    std::size_t instance;
    std::vector<std::string> left_out;
    Bounds bounds;
    const parser::Json* rule;
    const parser::Json* site;
  };
  // Once every rule is read: each rest is a record of its predicate's other columns, one field
  // edge to each column its rules name.
  void link_rests(TypesGraphs& graphs) const;
  // Notes the rule's head predicate when it is relational and named like a built-in function with
  // fixed column types.
  void note_head(const parser::Json& rule);
  // The aggregate a call of `predicate` stands for: the one it wraps, or itself.
  [[nodiscard]] const std::string& aggregate_of(const std::string& predicate) const;
  // The column node of a call of `predicate`: a relational predicate the rules define is their own,
  // not the built-in function of that name, which a call as a value still is.
  [[nodiscard]] Expression address(const std::string& predicate, std::string field,
                                   std::size_t instance, bool as_value = false) const;

  // The literals naming nil that `is` or `is not` compares a value with: there nil is the text
  // naming it, as any predicate named as a value is; elsewhere it stands for no value.
  std::unordered_set<const parser::Json*> nil_compared_;
  std::string reading_;                 // the head predicate of the rule being read
  const parser::Json* rule_ = nullptr;  // the rule being read
  const parser::Json* site_ = nullptr;  // the innermost expression or conjunct being read
  std::vector<Rest> rests_;
  support::NameSet defined_;  // such head predicates of the run's rules
  std::unordered_map<std::string, std::string> wrappers_;  // `aggregate_wrappers` of the run
  std::unordered_map<std::string, std::size_t> call_counts_;
  std::unordered_map<std::string, Expression, support::NameHash, std::equal_to<>> node_cache_;
  std::string cache_key_;  // where `get_or_cache` writes a node's key
  std::size_t if_node_count_ = 0;
  std::size_t rule_number_ = 0;
  std::vector<std::size_t> rule_positions_;
  std::size_t unknown_count_ = 0;
  std::size_t nesting_ = 0;        // expressions being converted, outermost included
  std::size_t combine_count_ = 0;  // combines read so far in the run
  std::size_t combine_ = 0;  // the combine being read, 0 outside any; its variables are its own
  // The variables the rule being read names outside its combines: inside a combine (a negation
  // among them) such a name is the rule's variable, typed as one.
  [[nodiscard]] const support::NameSet& outer_variables();
  support::NameSet outer_variables_;
  bool outer_variables_read_ = false;
};

}  // namespace quorvel::compiler::type_inference

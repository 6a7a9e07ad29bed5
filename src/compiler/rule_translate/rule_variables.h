// The variables of one rule by their role: in the head, bound by the body, negated, compared,
// aggregated, and taken as the inputs of a value-defining rule; and how often each occurs. The
// verifier's safety check and the driver's refusal of a function asked for as a table share them.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <string>

#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::rule_translate::vars {

// Sets are ordered so that every report built from them comes in byte order of the names. The
// anonymous variable "_" never enters a set.
using support::NameSet;
using UseCounts = std::map<std::string, std::size_t>;

// The variables of the head's field expressions, combines cut out.
[[nodiscard]] NameSet head_vars(const parser::Json& rule);
// The variables that the body binds: atoms of tables, both sides of a unification (outside
// aggregating calls), the element of an inclusion, and what every disjunct of a disjunction binds.
[[nodiscard]] NameSet positive_vars(const parser::Json& rule);
// The variables of negations that must come from outside the negation.
[[nodiscard]] NameSet negated_vars(const parser::Json& rule);
// The variables of the body's conditions (constraint predicates other than "IsNull").
[[nodiscard]] NameSet compared_vars(const parser::Json& rule);
// The variables inside aggregations, in the body and in the head.
[[nodiscard]] NameSet aggregation_vars(const parser::Json& rule);
// For a value-defining rule, the variables of the head's other fields; else empty.
[[nodiscard]] NameSet function_input_vars(const parser::Json& rule);
// For a value-defining rule, the inputs that its body does not bind: a caller gives them, so the
// rule is a function written where it is called and has no rows of its own. Empty when a head
// variable that is no input is unbound too: that rule is at fault, not a function. A call of one
// of `functions` gives its arguments no value: it is written in place, its inputs given by this
// rule.
[[nodiscard]] NameSet free_function_inputs(const parser::Json& rule, const NameSet& functions = {});
// The heads of the rules that are functions of their arguments, a function that calls another
// with its inputs (`G(a) = e :- e == K(a)`) included.
[[nodiscard]] NameSet functions_of_arguments(std::span<const parser::Json* const> rules);
// One way a variable gets a value from others: `targets` once every name of `needs` has one.
struct ValueSource {
  NameSet targets;
  NameSet needs;
};
// Adds to `given` the targets of every source whose needs it comes to hold, until nothing more
// follows.
void give_values(std::span<const ValueSource> sources, NameSet& given);
// Adds the occurrences of every variable anywhere in `value` ("_" included) to `counts`.
void count_var_uses(const parser::Json& value, UseCounts& counts);

// The walkers behind them, each adding to the set it is given.
void collect_expr_vars(const parser::Json& expression, NameSet& set);
void collect_record_vars(const parser::Json* record, NameSet& set);
void collect_conjunct_vars(const parser::Json& conjunct, NameSet& set);
void collect_expr_vars_excluding_aggregations(const parser::Json& expression, NameSet& set);
void collect_positive_vars(const parser::Json& proposition, NameSet& set);
void collect_negated_vars(const parser::Json& proposition, NameSet& set);

// The variables of a side of an equation that the other side gives a value: the variable it is,
// or those of a record pattern, field by field.
void collect_pattern_vars(const parser::Json& side, NameSet& set);
// The variables in the arguments of the calls in `tree` of predicates that are no built-in
// function, combines left out: such a call is written where it stands (`Arrow(a, v) == r`), and
// its predicate may give them values.
void collect_called_predicate_vars(const parser::Json& tree, NameSet& set,
                                   const NameSet& functions = {});

// A copy of `value` in which every object that has the key "combine" is the null literal.
[[nodiscard]] parser::Json without_combines(const parser::Json& value);

}  // namespace quorvel::compiler::rule_translate::vars

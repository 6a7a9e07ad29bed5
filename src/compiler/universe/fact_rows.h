// The plain facts of a predicate stated by many of them, kept as rows of literals rather than a
// tree each: every stage of the build would walk the trees, and the predicate's SQL is one table
// of constant rows all the same.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "parser/deferred_facts.h"
#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

// A predicate stated by more facts than this (and by nothing else) is a table that the plan
// creates once; the same count above which its rows are written as one VALUES list.
inline constexpr std::size_t kFactTableRows = 500;

// One predicate's rows. A few of them stand in the program's rules as trees, the first row and
// each row of a kind of literals in some column that no row before it has, so that every reader
// of rules sees the predicate's shape and types the same; its SQL is written from every row.
struct FactRows {
  std::size_t arity = 0;
  std::vector<parser::FactLiteral> cells;  // row after row
  // Each row's statement as written, for the row's tree when its SQL needs the rule's own.
  std::vector<std::pair<parser::FactForm, std::string_view>> statements;
  // The rows standing in the program's rules, in order: the predicate's rules are their trees.
  std::vector<std::size_t> tree_rows;

  [[nodiscard]] std::size_t size() const { return statements.size(); }
  [[nodiscard]] std::span<const parser::FactLiteral> row(std::size_t index) const {
    return std::span<const parser::FactLiteral>(cells).subspan(index * arity, arity);
  }
};

// The predicates kept as rows and the text their rows view.
struct FactTables {
  std::deque<std::string> texts;  // a deque: its strings stay where they are as it grows
  std::map<std::string, FactRows, std::less<>> predicates;

  [[nodiscard]] const FactRows* find(std::string_view predicate) const {
    auto found = predicates.find(predicate);
    return found == predicates.end() ? nullptr : &found->second;
  }
};

// A run of facts the parse left in their text, standing before the statement at `position`.
struct DeferredRun {
  std::size_t position = 0;
  std::string statements;
};

// Whether a statement is a fact of plain literals: no body, a head of a name and a record of
// scalar literals. It reads nothing, holds no variable and is never copied.
[[nodiscard]] bool is_plain_fact(const parser::Json& statement);

// The facts of the predicates stated by more than `kFactTableRows` plain facts
// and by nothing else, which no annotation names, taken out of `statements` with their
// positions in it. Unfolding, functor application and the search for recursions left never
// copy, rename or read such a fact, yet each walks every statement: the facts wait aside and
// come back to their places after. Smaller programs keep every statement in place.
//
// With `moved_to`, so many plain facts of a predicate stated by rules too move to a predicate of
// their own, taken aside as well, which one rule reads back in the place of the first fact. That
// predicate is a fact table, one constant table written once per plan, where the facts would
// otherwise be as many one-row SELECTs in the union of the rules (which engines plan in time
// quadratic in its length), copied into every step of a recursion.
//
// The facts still in their text (`deferred`) take their places among the statements, as trees;
// with `tables`, those of a predicate taken aside or moved are kept there as rows instead, and
// only its tree rows come back as trees.
[[nodiscard]] std::expected<std::vector<std::pair<std::size_t, parser::Json>>, CompileError>
take_fact_tables_aside(parser::Json::Array& statements, support::NameSet* moved_to,
                       std::vector<DeferredRun> deferred, FactTables* tables);

// The statements with the facts taken aside back at their positions. The stages in between
// only edit statements in place and append new ones, so the first statements are the ones that
// stayed, in their order.
[[nodiscard]] parser::Json::Array put_facts_back(
    parser::Json::Array statements, std::vector<std::pair<std::size_t, parser::Json>> taken);

// How a row's literals are kinds apart: two rows of the same kinds in every column are written
// and typed alike. A number is whole, with a point, or with an exponent only, as the writers and
// type inference tell numbers apart.
[[nodiscard]] char literal_class(const parser::FactLiteral& literal);

}  // namespace quorvel::compiler::universe

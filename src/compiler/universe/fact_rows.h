// The plain facts of a predicate stated by many of them, kept as rows of literals rather than a
// tree each: every stage of the build would walk the trees, and the predicate's SQL is one table
// of constant rows all the same.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/deferred_facts.h"

namespace quorvel::compiler::universe {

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

// How a row's literals are kinds apart: two rows of the same kinds in every column are written
// and typed alike. A number is whole, with a point, or with an exponent only, as the writers and
// type inference tell numbers apart.
[[nodiscard]] char literal_class(const parser::FactLiteral& literal);

}  // namespace quorvel::compiler::universe

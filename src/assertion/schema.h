// The declared columns of a program's predicates, as their rule heads name them, with the
// predicates that @Make statements make from others; the verifier reads @Make arguments through
// the same reader of predicate literals.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parser/json.h"

namespace quorvel::assertion {

// Predicate name -> its column names in head order. Only looked up: no caller depends on its order.
using Schema = std::map<std::string, std::vector<std::string>, std::less<>>;

// The first head of each predicate that names every argument gives its columns (a head with a
// positional argument gives none); a predicate made by @Make from one with columns gets a copy of
// them, whatever the order of the statements, unless a rule already gave it columns.
[[nodiscard]] Schema schema(const std::vector<const parser::Json*>& statements);

// The predicate that an argument (an element of a "field_value" list) names by a predicate
// literal: its value's expression (or the value itself) holding "literal", "the_predicate" and
// "predicate_name". A variable, a number or any other expression names none.
[[nodiscard]] std::optional<std::string> literal_predicate(const parser::Json& argument);

}  // namespace quorvel::assertion

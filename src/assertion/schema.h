// The declared columns of a program's predicates, as their rule heads name them, with the
// predicates that @Make statements make from others.
#pragma once

#include <functional>
#include <map>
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

}  // namespace quorvel::assertion

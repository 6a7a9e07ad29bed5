// The predicate schema: the declared columns of every predicate of a program, as its rule heads
// name them, with the predicates that @Make statements make from others.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "parser/json.h"

namespace quorvel::assertion {

// Predicate name to its column names in order. Iterate it only where order cannot leak.
using Schema = std::unordered_map<std::string, std::vector<std::string>>;

// The first fully named head of a predicate gives its columns (a head with a positional argument
// gives none); a made predicate without a head of its own takes its source's columns.
[[nodiscard]] Schema schema(std::span<const parser::Json* const> statements);

}  // namespace quorvel::assertion

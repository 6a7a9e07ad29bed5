// `NamesAllocator`: the generated names of one compiled program, table aliases and internal
// variables ("x_" and a number). The program owns it and lends it to each rule in turn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_set.h"

namespace quorvel::compiler::rule_translate {

struct NamesAllocator {
  // Every alias alloc_table has returned.
  support::NameSet allocated_tables;
  // Lower-case names an alias must not equal in lower case: the columns the program's heads name.
  support::NameSet column_names;
  // The predicates every rule of which defines the value column; predicate-value inlining reads it.
  support::NameSet value_predicates;
  // Copied in by the driver when it seeds the allocator; rule translation does not use it.
  std::map<std::string, std::string, std::less<>> name_map;
  std::uint64_t table_count = 0;
  std::uint64_t var_count = 0;

  // One name handed out: a table alias, with the hint it was asked for, or a variable.
  struct Draw {
    bool table = false;
    std::optional<std::string> hint;
    std::string name;
  };
  // When set, every name handed out is appended here, in order: what was built with these names
  // can then be renamed to those another allocator hands out for the same requests.
  std::vector<Draw>* draws = nullptr;

  // A new table alias: the hint cleaned to letters, digits and "_" when that is free and usable,
  // else "t_{count}_{cleaned hint}", or "t_{count}" when there is no usable hint.
  [[nodiscard]] std::string alloc_table(std::optional<std::string_view> hint);

  // A new internal variable, "x_{count}".
  [[nodiscard]] std::string alloc_variable();
};

}  // namespace quorvel::compiler::rule_translate

// The map between the internal names the parser gives imported predicates and the names the user
// wrote: messages are shown with written names, host arguments are looked up by internal name.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/json.h"

namespace quorvel::parser {

class PredicateNames {
 public:
  // The pairs of the program object's "predicate_names" entry (string values only).
  [[nodiscard]] static PredicateNames of(const Json& program);

  // `message` with every identifier run equal to an internal name replaced by its written name.
  [[nodiscard]] std::string written(std::string_view message) const;

  // The internal name whose written name is `name`, else `name` itself.
  [[nodiscard]] std::string internal(std::string_view name) const;

  // (internal, written), in byte order of the internal names.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& pairs() const {
    return pairs_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// True for the characters of identifier runs: "_", alphabetic and numeric characters.
[[nodiscard]] bool is_identifier_character(char32_t code_point);

}  // namespace quorvel::parser

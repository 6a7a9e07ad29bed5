// Table aliases and internal variable names.
#include "compiler/rule_translate/names_allocator.h"

#include "compiler/dialects/dialects.h"
#include "support/text.h"

namespace quorvel::compiler::rule_translate {
namespace {

// Hints this long are not worth cleaning: the alias would be unwieldy.
constexpr std::size_t kLongestHint = 99;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string cleaned_hint(std::string_view hint) {
  std::string cleaned;
  for (char c : hint) {
    if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_') {
      cleaned += c;
    } else if (c == '.' || c == '/') {
      cleaned += '_';
    }
  }
  return cleaned;
}

}  // namespace

std::string NamesAllocator::alloc_table(std::optional<std::string_view> hint) {
  std::string cleaned = hint && hint->size() <= kLongestHint ? cleaned_hint(*hint) : std::string();
  if (!cleaned.empty() && !allocated_tables.contains(cleaned) && !is_ascii_digit(cleaned.front()) &&
      !dialects::is_sql_keyword(cleaned) && !column_names.contains(support::ascii_lower(cleaned))) {
    allocated_tables.insert(cleaned);
    if (draws != nullptr) draws->push_back({true, std::optional<std::string>(hint), cleaned});
    return cleaned;
  }
  // A predicate may itself be named like a templated alias ("t_0"); the counter moves past any
  // name already given, so that two tables never share an alias.
  std::string result;
  do {
    result = "t_" + std::to_string(table_count++);
    if (!cleaned.empty()) result += "_" + cleaned;
  } while (allocated_tables.contains(result));
  allocated_tables.insert(result);
  if (draws != nullptr) draws->push_back({true, std::optional<std::string>(hint), result});
  return result;
}

std::string NamesAllocator::alloc_variable() {
  std::string name = "x_" + std::to_string(var_count++);
  if (draws != nullptr) draws->push_back({false, std::nullopt, name});
  return name;
}

}  // namespace quorvel::compiler::rule_translate

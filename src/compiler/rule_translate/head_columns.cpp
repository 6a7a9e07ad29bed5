// The columns of a rule's head, compared across the rules of one predicate.
#include "compiler/rule_translate/head_columns.h"

#include <algorithm>

#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "support/text.h"

namespace quorvel::compiler::rule_translate {

using parser::Json;
using support::join;

const Json::Array& head_field_list(const Json& rule) {
  return rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
}

bool same_field_keys(const Json::Array& fields, const Json::Array& other) {
  return std::ranges::equal(fields, other, [](const Json& field, const Json& other_field) {
    return field.at(keys::kField) == other_field.at(keys::kField);
  });
}

std::vector<std::string> head_columns(const Json& rule) {
  std::vector<std::string> columns;
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    columns.push_back(parser::field_name(field.at(keys::kField)));
  }
  return columns;
}

// Each rule's columns are written in the first rule's order.
std::optional<CompileError> different_columns(std::string_view predicate,
                                              const std::vector<const Json*>& rules_of) {
  if (rules_of.empty()) return std::nullopt;
  const std::vector<std::string> first = head_columns(*rules_of.front());
  // A "*" among the first rule's columns turns the whole check off: that rule takes its columns
  // from the rows it reads, so there is nothing fixed to compare the others with.
  if (std::ranges::find(first, "*") != first.end()) return std::nullopt;
  // Comparing sorted copies ignores order: heads (a, b) and (b, a) both sort to (a, b) and pass,
  // while (a, b) against (a, c) fails.
  std::vector<std::string> first_sorted = first;
  std::ranges::sort(first_sorted);
  const Json::Array& first_fields = head_field_list(*rules_of.front());
  // The first rule is visited too and passes at once, since its keys equal themselves.
  for (const Json* rule : rules_of) {
    // Most rules (a predicate's many facts) name the first one's fields in its order.
    if (same_field_keys(head_field_list(*rule), first_fields)) continue;
    // The slow path runs only for a rule whose keys differ as written, such as a position where
    // the first rule has a name.
    std::vector<std::string> columns = head_columns(*rule);
    if (std::ranges::find(columns, "*") != columns.end()) continue;
    std::vector<std::string> sorted = columns;
    std::ranges::sort(sorted);
    if (sorted == first_sorted) continue;
    // Only the first mismatching rule is reported, with both column lists in their own head order
    // and that rule's text as the location.
    return CompileError("Predicate '" + std::string(predicate) +
                            "' is defined with different columns: (" + join(first, ", ") +
                            ") and (" + join(columns, ", ") +
                            "). Give every rule of the predicate the same columns.",
                        parser::full_text(*rule));
  }
  return std::nullopt;
}

}  // namespace quorvel::compiler::rule_translate

// Plain facts left as their statements' text by parse_file_for_text: a run of them in a row
// stands in the rule list as one rule, which the host's writer and the compiler's build read
// without a tree per fact.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"

namespace quorvel::parser {

// How a deferred fact's tree would read after the rewrites: a plain fact, a distinct one, or a
// distinct one whose rules the aggregation rewrite gathers (its head then names the auxiliary
// predicate, and its "distinct" goes to the gathering rule).
enum class FactForm : char { Plain = 'p', Distinct = 'd', Auxiliary = 'a' };

// Whether `rule` is a run of deferred facts.
[[nodiscard]] bool is_deferred_facts(const Json& rule);
// The run's statements, each as its length, ":", its form and its text.
[[nodiscard]] const std::string& deferred_statements(const Json& rule);
// The run's text, taken from the rule.
[[nodiscard]] std::string take_deferred_statements(Json& rule);

// Hands each statement of a run's text to `take` with its form, in order.
template <class Take>
void for_each_deferred_fact(std::string_view statements, Take&& take) {
  std::size_t at = 0;
  while (at < statements.size()) {
    const std::size_t colon = statements.find(':', at);
    std::size_t size = 0;
    for (std::size_t digit = at; digit < colon; ++digit)
      size = size * 10 + static_cast<std::size_t>(statements[digit] - '0');
    take(static_cast<FactForm>(statements[colon + 1]), statements.substr(colon + 2, size));
    at = colon + 2 + size;
  }
}

// The literal of one argument of a plain fact: a number without its "u", the inside of a
// string, the word of a boolean, or null; and the name of its field, empty for a position.
enum class LiteralKind : char { Number, String, Bool, Null };
struct FactLiteral {
  LiteralKind kind;
  std::string_view value;
  std::string_view field = {};
};

// The predicate a deferred fact states once the rewrites are done (the auxiliary predicate for
// FactForm::Auxiliary), and its arguments' literals appended to `literals`, in order: views into
// `statement`.
[[nodiscard]] std::string deferred_fact_predicate(FactForm form, std::string_view statement);
void append_fact_literals(FactForm form, std::string_view statement,
                          std::vector<FactLiteral>& literals);
// Whether `statement` is a fact of that form (any text may be asked).
[[nodiscard]] bool reads_as_fact(FactForm form, std::string_view statement);
// The tree the rewrites give the fact: the one parse_file builds for it.
[[nodiscard]] Json deferred_fact_tree(FactForm form, std::string_view statement);

}  // namespace quorvel::parser

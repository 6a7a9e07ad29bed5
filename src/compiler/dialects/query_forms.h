// The forms a query may take for speed instead of the plain form (a join of every table the rule
// reads, a combine as a correlated subquery, one rule per alternative, an expression as the
// library or the function writes it everywhere), each a claim that it keeps the plain form's rows.
// Which engine takes which is said in one place, `Dialect::query_forms`, a reason a line;
// `Dialect::forms` is what the writers read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::compiler::dialects {

// One truth value a form, named in query_forms.inc, where each form's claim is stated.
struct QueryForms {
#define QUORVEL_QUERY_FORM(name) bool name = false;
#include "compiler/dialects/query_forms.inc"
#undef QUORVEL_QUERY_FORM
};

// The names QUORVEL_PLAIN_FORMS takes, in the order of the struct's fields.
[[nodiscard]] std::span<const std::string_view> query_form_names();

// `forms` without those the environment leaves out: QUORVEL_PLAIN_FORMS names forms separated by
// commas, or says "all"; the compiler then writes the plain form in their place. For tests and
// benchmarks that compare the two. An unknown name is an error, so that a misspelt switch does not
// pass for a comparison.
[[nodiscard]] QueryForms without_plain_forms(QueryForms forms);
// QUORVEL_PLAIN_FORMS as it is set now, empty where it is not.
[[nodiscard]] std::string_view plain_forms_setting();
// The first name in QUORVEL_PLAIN_FORMS that names no form; none when every name does.
[[nodiscard]] std::optional<std::string> unknown_plain_form();

}  // namespace quorvel::compiler::dialects

// The forms a rule's SELECT may take for speed instead of the plain form (a join of every table
// the rule reads, a combine as a correlated subquery, one rule per alternative), each a claim that
// it keeps the plain form's rows. Which engine takes which is said in one place,
// `Dialect::query_forms`, a reason a line; `Dialect::forms` is what the writers read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::compiler::dialects {

struct QueryForms {
  // A read of a distinct predicate that only filters the rule is `EXISTS (...)`, and a table
  // inside such a test that a table around it witnesses is dropped.
  bool semi_joins = false;
  // A negation is `NOT EXISTS (...)` rather than a test that the combine of its body is null.
  bool not_exists = false;
  // A test for rows tied to the rule around by one equation is `key IN (...)` (`NOT IN`).
  bool membership_tests = false;
  // A subquery that reads the rule around (a combine, a test for rows) and one table alone joins
  // a table of one row, so that the engine indexes the table on the fly; one row joined keeps
  // every row and value.
  bool correlated_row_joins = false;
  // A negation reads the distinct predicates of its body inlined, probed for the negated row.
  bool negation_inlining = false;
  // An aggregating predicate read with every key bound, in a comparison, is a combine over the
  // keys read rather than a join with its table of every key.
  bool keyed_aggregates = false;
  // A table of an aggregating predicate joined by its keys to a table of the rule that a
  // condition of its own filters aggregates only the rows of that table's keys.
  bool restricted_aggregates = false;
  // A combine tied to the rule around by its keys alone is grouped once and LEFT JOINed.
  bool keyed_combines = false;
  // ... also over keys of types not proven alike, grouped by the distinct values of the keys
  // around: where the equation's comparison is that of the column around.
  bool keyed_combines_by_keys_around = false;
  // The rules of one written disjunction are one rule: its alternatives an OR, joined with the
  // list of their variants' numbers where two may meet one row.
  bool merged_alternatives = false;
  // `x in [distinct literals]` with x bound elsewhere is `x IN (...)`, not a join with the list;
  // where two of its texts may equal one x (a column's collation), the join gets it as a filter.
  bool in_lists = false;
  // ... also where the list's element is read elsewhere, as the literal x equals.
  bool literal_list_elements = false;
  // A list of literals that stays a join beside its column's IN list (`in_lists`) is joined after
  // every table, by a join that keeps that order: the table is read once, through the IN list,
  // and each row it keeps meets the list's few elements, where an engine that reads the list
  // first reads the table once per element.
  bool innermost_lists = false;
  // A table's one list whose element the rule only returns, as a column of its own, is unnested
  // in the select list (`Dialect::selected_unnest_phrase`) rather than joined in FROM.
  bool selected_unnest = false;
  // Each table of a semi-naive loop that a statement may search by its columns (a join, a test
  // of rows) is indexed on all of them when it is made; one only copied or united is not.
  bool loop_indexes = false;
  // A rule whose combines look up a table per row of its one table orders its rows by the keys
  // looked up.
  bool ordered_lookups = false;
};

// The names QUORVEL_PLAIN_FORMS takes, in the order of the struct's fields.
[[nodiscard]] std::span<const std::string_view> query_form_names();

// `forms` without those the environment leaves out: QUORVEL_PLAIN_FORMS names forms separated by
// commas, or says "all"; the compiler then writes the plain form in their place. For tests and
// benchmarks that compare the two. An unknown name is an error, so that a misspelt switch does not
// pass for a comparison.
[[nodiscard]] QueryForms without_plain_forms(QueryForms forms);
// The first name in QUORVEL_PLAIN_FORMS that names no form; none when every name does.
[[nodiscard]] std::optional<std::string> unknown_plain_form();

}  // namespace quorvel::compiler::dialects

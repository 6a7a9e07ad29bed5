// Each engine's own aggregate forms of ArgMin, ArgMax and Array over an arrow written out
// ({arg: .., value: ..}), kept as a table by engine name.
#include <string_view>

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {
namespace {

struct ArrowForms {
  std::string_view engine;
  // "{0}" is the arg, "{1}" the value; empty where the engine has no form.
  std::string_view array;
  std::string_view arg_min;
  std::string_view arg_max;
};

// In ArgMin and ArgMax, on every engine, rows with a null value take no part: over only nulls
// they give NULL, as over no rows.
constexpr ArrowForms kForms[] = {
    // "{2}" is the ordering key of what is sorted by (the value of ArgMin and ArgMax, the arg of
    // Array).
    {"psql", "ARRAY_AGG({1} order by {2})", "", ""},
    {"trino", "ARRAY_AGG({1} order by {2})",
     "(ARRAY_AGG({0} order by {2}) FILTER (WHERE {1} IS NOT NULL))[1]",
     "(ARRAY_AGG({0} order by {2} desc) FILTER (WHERE {1} IS NOT NULL))[1]"},
    {"presto", "ARRAY_AGG({1} order by {2})",
     "(ARRAY_AGG({0} order by {2}) FILTER (WHERE {1} IS NOT NULL))[1]",
     "(ARRAY_AGG({0} order by {2} desc) FILTER (WHERE {1} IS NOT NULL))[1]"},
    // argmin and argmax would pass over a row whose arg is null.
    {"duckdb", "ARRAY_AGG({1} order by {0})", "arg_min_null({0}, {1})", "arg_max_null({0}, {1})"},
    {"bigquery", "ARRAY_AGG({1} order by [{0}][offset(0)])",
     // The arg in a STRUCT: an array cannot hold NULL, yet the row's arg may be one.
     "ARRAY_AGG(IF({1} IS NULL, NULL, STRUCT({0} AS arg)) IGNORE NULLS order by [{1}][offset(0)] "
     "IS NULL, [{1}][offset(0)] limit 1)[SAFE_OFFSET(0)].arg",
     "ARRAY_AGG(IF({1} IS NULL, NULL, STRUCT({0} AS arg)) IGNORE NULLS order by [{1}][offset(0)] "
     "IS NULL, [{1}][offset(0)] desc limit 1)[SAFE_OFFSET(0)].arg"},
    // No rows give NULL; Array puts rows with a null arg last; in ArgMin and ArgMax rows with a
    // null value take no part. "{2}" is the ordering key of what is sorted by.
    {"databricks",
     "(CASE WHEN COUNT(*) = 0 THEN NULL ELSE TRANSFORM(ARRAY_SORT(COLLECT_LIST(STRUCT({0} IS "
     "NULL AS n, {2} AS arg, {1} AS value))), s -> s.value) END)",
     "TRY_ELEMENT_AT(SORT_ARRAY(COLLECT_LIST(IF({1} IS NULL, NULL, STRUCT({2} AS value, {0} AS "
     "arg)))), 1).arg",
     "TRY_ELEMENT_AT(SORT_ARRAY(COLLECT_LIST(IF({1} IS NULL, NULL, STRUCT({2} AS value, {0} AS "
     "arg))), false), 1).arg"},
    // The host's aggregate leaves out rows with a null key: Array gathers the values of rows with
    // a null arg apart (their key a constant), and puts them last.
    {"sqlite",
     "(CASE WHEN COUNT(*) = 0 THEN NULL WHEN COUNT({0}) = COUNT(*) THEN ArgMin({1}, {0}, null) "
     "WHEN COUNT({0}) = 0 THEN ArgMin({1}, 0, null) ELSE JSON(SUBSTR(ArgMin({1}, {0}, null), 1, "
     "LENGTH(ArgMin({1}, {0}, null)) - 1) || ',' || SUBSTR(ArgMin({1}, 0, null) FILTER (WHERE {0} "
     "IS NULL), 2)) END)",
     "JSON_EXTRACT(ArgMin({0}, {1}, 1), '$[0]')", "JSON_EXTRACT(ArgMax({0}, {1}, 1), '$[0]')"},
};

}  // namespace

std::string_view Dialect::arrow_aggregation_form(std::string_view function) const {
  for (const ArrowForms& forms : kForms) {
    if (forms.engine != name()) continue;
    if (function == "Array") return forms.array;
    return function == "ArgMin" ? forms.arg_min : forms.arg_max;
  }
  return {};
}

}  // namespace quorvel::compiler::dialects

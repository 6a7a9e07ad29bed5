// The interface of one database engine: everything in the SQL we write that differs between
// engines is asked of a `Dialect`. Implementations hold no state and may be shared by threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/dialects/engine_tables.h"
#include "compiler/dialects/query_forms.h"
#include "compiler/type_inference/types.h"

namespace quorvel::compiler::dialects {

// How a GROUP BY clause names the grouped columns.
enum class GroupByMode {
  Names,        // the select list's column names, written with `sql_column`
  Positions,    // the 1-based positions of the columns in the select list
  Expressions,  // the columns' expressions
};

using dialects::TemplateTable;

// How a combine over lists is written in place, without a subquery that the driver writes.
enum class ListCombineForm {
  Subquery,        // not in place: the driver writes the combine as a rule of its own
  UnnestValues,    // array functions build the values, which the aggregate reads by UNNEST
  ExplodeValues,   // the same, the values read by LATERAL explode
  ArrayFunctions,  // array functions alone, the aggregation included
};

// One field of a record literal: its name, the SQL of its value and its type.
struct RecordLiteralField {
  std::string name;
  std::string value_sql;
  type_inference::Type type;
};

// The fields in the order of their record type: by name, in byte order.
[[nodiscard]] std::vector<const RecordLiteralField*> fields_by_name(
    std::span<const RecordLiteralField> fields);

// Constant rows for a table: `cells` one row after another, `width` to a row, each row opened by
// `open` ("(" for a VALUES list) and closed by ")", joined by a comma and a new line. None where
// the cells do not fill whole rows.
[[nodiscard]] std::optional<std::string> constant_rows(std::span<const std::string> cells,
                                                       std::size_t width, std::string_view open);

// What one statement may hold before the engine refuses it, or takes so long that it never
// answers; 0 where the engine sets no such limit that a program reaches. Injections keep a rule
// under them by reading the rest of its chain as a table.
struct EngineLimits {
  // Tables (and unnested lists) in the FROM list of one SELECT.
  std::size_t join_tables = 0;
  // Tables in the FROM list past which the engine takes seconds, and soon minutes, to order the
  // joins of one SELECT, though it accepts them: inlining stops before them, while a rule the
  // user wrote that wide is written as it is.
  std::size_t planned_join_tables = 0;
  // Conditions joined by AND in one WHERE: the engine builds them into a tree this deep.
  std::size_t conditions = 0;
  // Operators nested one inside another in one expression: each is written in parentheses, and
  // the engine's parser holds only so many open ones.
  std::size_t operator_nesting = 0;
  // The parser's symbols the operands nested in one expression hold at most, as the engine's
  // templates write them (an operand right of its operator holds more than one left of it).
  std::size_t operand_symbols = 0;
  // Subqueries (combines, negations) in the conditions and columns of one SELECT.
  std::size_t subqueries = 0;
  // Bytes of one statement.
  std::size_t statement_bytes = 0;
  // The depth of expression tree the engine refuses to pass, whatever it was built with: n
  // conditions joined by AND in a row make a tree n deep, so a WHERE of more than a hundred is
  // written in parenthesised groups where it is set; 0 where none is certain.
  std::size_t expression_depth = 0;
  // Levels of the plan of one SELECT past which the engine refuses it, whatever they hold: one
  // for each table joined past the first and for each subquery of its conditions and columns (a
  // combine, a negation); 0 where none is certain.
  std::size_t plan_depth = 0;
  // Columns in the result of one SELECT; 0 where there is no limit.
  std::size_t result_columns = 0;
  // The engine's name as its users write it, for a refusal that names its limit.
  std::string_view engine_title;
  // Whether the engine writes a WITH table into each query that reads it: a table kept to stay
  // under the limits is then MATERIALIZED, or its readers join its tables again, and a long chain
  // of WITH tables costs a copy of each at every read.
  bool expands_with_tables = false;
};

class Dialect {
 public:
  virtual ~Dialect() = default;

  // The engine name: "duckdb", "sqlite", "psql", "bigquery", "trino", "presto" or "databricks".
  [[nodiscard]] virtual std::string_view name() const = 0;

  // --- Values and records: how a value of each type, and a name, is written, cast and typed ---
  [[nodiscard]] virtual std::string quote_identifier(std::string_view name) const;
  // A field name after a dot or in a ROW type: quoted unless plain and not a keyword.
  [[nodiscard]] virtual std::string record_field(std::string_view field) const;
  [[nodiscard]] virtual std::string predicate_literal(std::string_view name) const;
  [[nodiscard]] virtual std::string str_literal(std::string_view text) const;
  // Whether quoted texts are read as PostgreSQL reads them: "$tag$" quotes a text, and a
  // backslash escapes in E'...'.
  [[nodiscard]] virtual bool is_postgresqlish() const { return false; }
  // Whether a backslash escapes the next character inside every quoted text, not only in E'...'.
  [[nodiscard]] virtual bool backslash_escapes() const { return false; }
  // The SQL of the character NUL, which no quoted literal may hold (drivers read the SQL as a
  // C string); none where the engine's text cannot hold it.
  [[nodiscard]] virtual std::optional<std::string_view> nul_character() const { return "CHR(0)"; }
  // Whether a text inside a list or a record keeps the character NUL when it is read back.
  [[nodiscard]] virtual bool nests_nul() const { return true; }
  [[nodiscard]] virtual std::string float_literal(std::string_view text) const;
  // `value` is "Infinity", "-Infinity" or "NaN"; none where the engine has no such number.
  [[nodiscard]] virtual std::optional<std::string> non_finite_literal(std::string_view value) const;
  [[nodiscard]] virtual std::string_view double_type() const { return "DOUBLE"; }
  // "{0}": the number; the canonical text of a number.
  [[nodiscard]] virtual std::string_view number_to_string() const;
  [[nodiscard]] virtual std::optional<std::string_view> boolean_to_string() const;
  // "{0}": a text; ToInt64 of it, an error where it is no whole number. SQLite's casts a text of
  // digits alone at once, before the full test (the form digit_casts).
  [[nodiscard]] virtual std::optional<std::string> int64_of_text() const;
  // ToInt64(Substr(ToString(x), 1, 4)), the year of a date as the language writes it: "{0}" is
  // x, "{text}" that expression's own SQL, which the form must give for every x whose year it
  // does not read itself; none where the engine has no such form, or the form year_of_date is
  // left out.
  [[nodiscard]] std::optional<std::string_view> year_of_date_text() const;
  // "{0}" in the list "{1}" where "{0}" is a record or a list, null where either is null; none
  // where the engine's own membership serves: compares them as the language does, and reads a
  // list that a subquery gives as a list, not as the subquery's rows.
  [[nodiscard]] std::optional<std::string_view> composite_membership() const;
  // "{0}" in "{1}", a list written out of numbers only or of texts only, compared as the join
  // with the unnested list compares "{0}" with its values; none where `{0} IN (a, b, ...)` does.
  [[nodiscard]] virtual std::optional<std::string_view> literal_list_membership() const {
    return std::nullopt;
  }
  // Whether a filter `x IN (a, b, ...)` that a join of the rule with the list already implies is
  // better written as the engine's own IN list (its values in the column's type, estimated by
  // the column's statistics) than as `literal_list_membership`: it need only hold wherever the
  // join does, which it does where the engine's IN list keeps every row equal to a value of the
  // list as the join compares them.
  [[nodiscard]] virtual bool implied_list_in_column_type() const { return false; }
  // A list of as many elements as the distinct rows of the statement "{0}", for an unnesting to
  // meet each once; none where a semi-join need not count them: the engine's equality never makes
  // two rows that a GROUP BY keeps apart equal to one value (see `universe/semi_joins.h`).
  [[nodiscard]] virtual std::optional<std::string_view> rows_as_list() const {
    return std::nullopt;
  }
  // That list (`list`) where the rows of every row around (`all_rows`, a statement of `columns`
  // columns) may hold values two of which equal one value; elsewhere a list of one element where
  // `test` (a condition: the statement has a row for the row around) holds, of none where not.
  // None where the engine writes no such test.
  [[nodiscard]] virtual std::optional<std::string> rows_as_list_where_numbers(
      std::string_view list, std::string_view test, std::string_view all_rows,
      std::size_t columns) const {
    (void)list, (void)test, (void)all_rows, (void)columns;
    return std::nullopt;
  }
  // Where the engine's equality may make two rows that a GROUP BY keeps apart equal one value
  // (a collation coarser than theirs, a cast that loses digits) and a correlated subquery in a
  // branch of CASE is computed only where the branch is taken: a list of "{0}" elements where
  // "{1}" is false, else of one element, for an unnesting beside the semi-joins' EXISTS, so that
  // a row meets as many rows as the joins met: "{0}" is the product of the numbers of distinct
  // rows each semi-join of the rule meets, as the joins multiply. None elsewhere.
  [[nodiscard]] virtual std::optional<std::string_view> gated_rows_phrase() const {
    return std::nullopt;
  }
  // "{0}", a value a rule gives a column "{1}" of such rows, is of a type whose equality with
  // the column keeps two values apart that a GROUP BY keeps apart.
  [[nodiscard]] virtual std::optional<std::string_view> kept_equality_test() const {
    return std::nullopt;
  }
  // Whether a text that a function computes from a column (SUBSTR, UPPER, ||) compares bytes:
  // the engine keeps a collation with a column, not with a function's result.
  [[nodiscard]] virtual bool computed_texts_compare_bytes() const { return false; }
  // Whether the texts a program writes (its literals, the columns of its facts) compare bytes:
  // true where no session or schema sets a default collation that they would take.
  [[nodiscard]] virtual bool program_texts_compare_bytes() const { return true; }
  // Whether two texts of printable ASCII, without digits, that differ in their letters ignoring
  // case stay apart under every collation a column or a session may have and every cast of a
  // text the engine makes to compare it with a column of another type, so long as no word of
  // theirs reads as a value (`forms::letters_of`): true where every collation the engine offers
  // at most ignores case, accents, spaces and punctuation.
  [[nodiscard]] virtual bool texts_apart_by_letters() const { return false; }
  [[nodiscard]] virtual std::string string_cast(std::string_view expression) const;
  // A value of a column whose type the program leaves unsettled (one that holds only nulls, say)
  // written as a value of the type `wanted` it is compared or computed with; none where the
  // engine takes it as it is.
  [[nodiscard]] virtual std::optional<std::string> unsettled_value(
      std::string_view sql, const type_inference::Type& wanted) const;
  // A literal that an aggregate gathers or orders by (`type`: string, boolean, number for a
  // fraction, atomic for a whole number, any for null), written so that the engine takes it as a
  // value; none where it takes the literal as written.
  [[nodiscard]] virtual std::optional<std::string> aggregated_constant(
      std::string_view /*sql*/, const type_inference::Type& /*type*/) const {
    return std::nullopt;
  }
  // Whether the operands of "==" or "!=" one of which has the type `type` are written in the
  // engine's comparable form: where a whole number held as an integer and as a fraction would
  // otherwise not compare, or compare unequal.
  [[nodiscard]] virtual bool compares_in_common_form(const type_inference::Type&) const {
    return false;
  }
  // The form of "==" (`equal`) or "!=" between two records or lists, "{left}" and "{right}": equal
  // where their fields and elements are, null ones included, and null where either is null; none
  // where the engine's own comparison is that already.
  [[nodiscard]] virtual std::optional<std::string_view> composite_comparison(bool /*equal*/) const {
    return std::nullopt;
  }
  // The form of "is" (`equal`) or "is not" whose right operand is no null, true or false written
  // out, "%s" each: SQL's IS takes nothing else after it. True where both are null; none where
  // the engine's own IS compares any two values so.
  [[nodiscard]] virtual std::optional<std::string_view> null_safe_comparison(bool equal) const {
    return equal ? "%s IS NOT DISTINCT FROM %s" : "%s IS DISTINCT FROM %s";
  }
  // The comparable form of one such operand.
  [[nodiscard]] virtual std::string comparable_form(std::string value_sql) const {
    return value_sql;
  }

  // "%s": the comma-separated elements.
  [[nodiscard]] virtual std::string_view array_phrase() const { return "ARRAY[%s]"; }
  // A list of these elements (already written as the list holds them) where the array phrase
  // would take more arguments than one call of the engine may; nothing where it takes them.
  [[nodiscard]] virtual std::optional<std::string> long_array(
      std::span<const std::string> /*elements*/) const {
    return std::nullopt;
  }
  // The most arguments one call of a function may take; 0 where the engine sets no limit.
  [[nodiscard]] virtual std::size_t function_arguments() const { return 0; }
  [[nodiscard]] virtual std::string empty_array_literal() const;
  // The array with its element type made explicit, where the engine needs that.
  [[nodiscard]] virtual std::optional<std::string> typed_array(
      std::string_view array, const type_inference::Type& element) const;
  // An empty array whose elements have the type of the value `element_sql`, where the engine
  // needs one and the type has no name the compiler knows.
  [[nodiscard]] virtual std::optional<std::string> empty_array_like(
      std::string_view /*element_sql*/) const {
    return std::nullopt;
  }
  // Whether a list may hold lists as its elements.
  [[nodiscard]] virtual bool holds_lists_of_lists() const { return true; }
  // Substr(s, start, length) where start >= 1 and length >= 0 are whole numbers that fit 32
  // bits: the engine's own SUBSTR, which means the same there ({1} and {2} the two numbers).
  // None where only the general form, which reads every start and length, is written.
  [[nodiscard]] virtual std::optional<std::string_view> counted_substring() const {
    return std::nullopt;
  }
  // The length of a list of lists where its function Size is no such length (an array of more
  // dimensions counting every inner element), as a template of {0}; none where it is.
  [[nodiscard]] virtual std::optional<std::string_view> outer_length_phrase() const {
    return std::nullopt;
  }
  // A record or list value as an element or field of another, given its SQL and its type.
  [[nodiscard]] virtual std::string nested_value(std::string value_sql,
                                                 const type_inference::Type&) const {
    return value_sql;
  }
  // A value as an element of a list or a field of a record, given its SQL and its type.
  [[nodiscard]] virtual std::string json_element(std::string value_sql,
                                                 const type_inference::Type& type) const {
    return nested_value(std::move(value_sql), type);
  }

  // A record value from its fields, in the order the expression gives them.
  [[nodiscard]] virtual std::string record_literal(
      std::span<const RecordLiteralField> fields) const = 0;
  [[nodiscard]] virtual std::string subscript(std::string_view record, std::string_view field,
                                              bool record_is_row) const;
  // A record's field read by `subscript` as a value of the type `wanted` (any for a text, as a
  // column of unknown type is), where the record may hold it in another form (a field of
  // unknown type in one of its own); none where the read is that value already.
  [[nodiscard]] virtual std::optional<std::string> unsettled_field_read(
      std::string_view, const type_inference::Type& /*wanted*/) const {
    return std::nullopt;
  }
  // Whether record types are declared by name (in the set-up text) and values cast to them.
  [[nodiscard]] virtual bool declares_record_types() const { return false; }
  // Whether values are cast to the types that type inference finds (record and ROW types, typed
  // nulls and empty lists), so that SQL written without them would convert values wrongly.
  [[nodiscard]] virtual bool casts_to_inferred_types() const { return false; }
  // The SQL type of a scalar or a list, for ROW type declarations.
  [[nodiscard]] virtual std::string scalar_sql_type(const type_inference::Type& type) const;
  // The SQL type of a record field, records as ROW types.
  [[nodiscard]] virtual std::string row_field_type(const type_inference::Type& type) const;

  // --- Ordering: where nulls sort, how records and lists compare, LIMIT and OFFSET ---
  [[nodiscard]] virtual bool nulls_first_by_default(bool descending) const = 0;
  // Why the engine cannot order records and lists as the language orders them (field by field,
  // element by element), as the end of a refusal; empty where it can. Where it cannot, Min, Max,
  // Least, Greatest, ArgMin, ArgMax, Array, Sort and Unique of them have no form, but for Min and
  // Max of records whose deciding fields are scalars, where the engine has `first_in_order`.
  [[nodiscard]] virtual std::string_view unordered_values_reason() const { return ""; }
  [[nodiscard]] bool orders_records_and_lists() const { return unordered_values_reason().empty(); }
  // A key read from the value `sql` of type `type` that the engine orders as the language orders
  // the value: lists element by element and records field by field, a null element or field
  // greater than any value; null exactly where the value is. None where the engine orders such a
  // value so itself. A record's fields go in the order the engine keeps them.
  [[nodiscard]] virtual std::optional<std::string> ordering_key(
      std::string_view /*sql*/, const type_inference::Type& /*type*/) const {
    return std::nullopt;
  }
  // Where records keep their fields in name order, the aggregate that takes the first of the
  // values `{0}` in the order of `keys` (SQL read from `{0}`, compared one after the other, a
  // null greater than any value), the greatest first when `greatest`; none where records keep
  // the order they are written in, so that the engine's own Min and Max compare them rightly.
  [[nodiscard]] virtual std::optional<std::string> first_in_order(
      std::span<const std::string> /*keys*/, bool /*greatest*/) const {
    return std::nullopt;
  }
  // Where records keep their fields in name order, one value that the engine orders as the
  // record `sql` whose deciding values are `keys` (compared one after the other, a null greater
  // than any value), null exactly where the record is; none where records keep the order they
  // are written in.
  [[nodiscard]] virtual std::optional<std::string> ordering_record(
      std::span<const std::string> /*keys*/, std::string_view /*sql*/) const {
    return std::nullopt;
  }
  // Where records keep their fields in name order, the least (the greatest where `greatest`) of
  // `count` records "{0}", "{1}", ..., none of them null, compared by `keys` (SQL read from the
  // record quorvel_g, compared one after the other, a null greater than any value); none where
  // records keep the order they are written in.
  [[nodiscard]] virtual std::optional<std::string> first_of_records(
      std::span<const std::string> /*keys*/, std::size_t /*count*/, bool /*greatest*/) const {
    return std::nullopt;
  }
  [[nodiscard]] virtual bool least_greatest_skip_nulls() const { return false; }
  // The minimum and the maximum aggregate of booleans, each with "%s".
  [[nodiscard]] virtual std::optional<std::pair<std::string_view, std::string_view>>
  boolean_min_max() const;
  [[nodiscard]] virtual std::string pagination_clause(std::optional<std::uint64_t> limit,
                                                      std::optional<std::uint64_t> offset) const;
  [[nodiscard]] virtual bool supports_offset() const { return true; }

  // --- Functions: the engine's templates, and the function and combine forms they lack ---
  [[nodiscard]] virtual TemplateTable built_in_functions() const;
  [[nodiscard]] virtual TemplateTable infix_operators() const;
  [[nodiscard]] virtual std::string_view library_program() const;
  // "{0}": the value, "{body}": an expression reading it as quorvel_v.
  [[nodiscard]] virtual std::string_view bind_value() const;
  [[nodiscard]] virtual std::string_view log10_function() const { return "LOG10"; }
  [[nodiscard]] virtual bool emulates_format() const { return false; }
  // True when `text_sql` matches the raw regular expression `pattern`.
  [[nodiscard]] virtual std::string regex_match_condition(std::string_view text_sql,
                                                          std::string_view pattern) const;
  [[nodiscard]] virtual std::string today_relation_sql() const = 0;
  [[nodiscard]] virtual std::string now_relation_sql() const = 0;

  // The aggregate form of ArgMin, ArgMax or Array (`function`) over an arrow written out: "{0}"
  // the arg, "{1}" the value, "{2}" (where used) the ordering key of what it sorts by (the value
  // of ArgMin and ArgMax, the arg of Array); empty where the engine has none.
  [[nodiscard]] std::string_view arrow_aggregation_form(std::string_view function) const;
  // An item that the host's ArgMin or ArgMax gathers, `sql` of the type `type`, written as the
  // host takes it; unchanged where the engine calls no such host function.
  [[nodiscard]] virtual std::string host_item(std::string sql,
                                              const type_inference::Type& /*type*/) const {
    return sql;
  }
  // Whether an arrow aggregation (ArgMin, ArgMax, Array) over a decorated combine value
  // (`MagicalEntangle`) passes its arg and value through the decoration as one JSON object.
  [[nodiscard]] virtual bool entangles_arrow_records() const { return false; }
  // The list that the aggregate of distinct values (Set) gives, `list_sql`, its elements of type
  // `element` read back as values where the engine's aggregate gives them as their text, and put
  // in the order of `keys` where the engine would order them otherwise: the values that decide
  // the order of two records, one after the other, each read from the element "{0}" (none where
  // the element is no record written out with several fields).
  [[nodiscard]] virtual std::string distinct_list(std::string list_sql,
                                                  const type_inference::Type& /*element*/,
                                                  std::span<const std::string> /*keys*/) const {
    return list_sql;
  }
  // The form of Set over a value that reads no column, of type `element`, its one argument "{0}",
  // where `distinct_list` cannot take such a value: none where it can. Over rows it is the list
  // of that one value, null over none.
  [[nodiscard]] virtual std::optional<std::string_view> constant_set(
      const type_inference::Type& /*element*/) const {
    return std::nullopt;
  }
  [[nodiscard]] virtual bool decorate_combine_rule() const { return false; }
  // Whether an aggregate may take a combine (a correlated subquery) as its argument.
  [[nodiscard]] virtual bool aggregates_combines() const { return true; }
  // Whether the aggregate of a combine may take an argument that reads the enclosing query's
  // columns (an outer reference); where not, the arguments are computed by a subquery of their own.
  [[nodiscard]] virtual bool aggregates_outer_references() const { return true; }
  [[nodiscard]] virtual ListCombineForm list_combine_form() const {
    return ListCombineForm::Subquery;
  }

  // --- Queries: how one rule's SELECT reads lists and tables, groups, negates and unites ---
  // The forms this engine's queries take for speed, each a line with the reason it is faster there.
  // Every engine plans an EXISTS as a semi-join and an IN list as a filter, where a join would
  // read the table's rows or the list's values once for each match.
  [[nodiscard]] virtual QueryForms query_forms() const {
    return {.semi_joins = true, .lone_tables = true, .in_lists = true, .counted_rows = true};
  }
  // Those forms, less the ones the environment leaves out (`without_plain_forms`): what the
  // writers read.
  [[nodiscard]] QueryForms forms() const { return without_plain_forms(query_forms()); }
  // The form extreme_rows: in place of the library's template `host_template` of ArgMax or
  // ArgMin (the host's aggregate over every row, "{a}" the arg, "{v}" the value, which keeps one),
  // one that reads the arg, of type `arg`, from the row of a lone MAX() or MIN() of the value; none
  // where the engine has no such form. The caller proves that the statement holds no other
  // extreme.
  [[nodiscard]] virtual std::optional<std::string> extreme_row_template(
      std::string_view /*host_template*/, const type_inference::Type& /*arg*/) const {
    return std::nullopt;
  }
  // The form top_rows: in place of a statement without groups whose one column, `column`, is the
  // library's template `host_template` of ArgMaxK or ArgMinK (the host's aggregate over every
  // row), a statement that reads that list from the first `k` of the rows `rows` in order, a
  // statement of the columns quorvel_a (the arg, of type `arg`) and quorvel_v (the value); none
  // where the engine has no such form.
  [[nodiscard]] virtual std::optional<std::string> top_rows_statement(
      std::string_view /*host_template*/, std::string_view /*rows*/, std::int64_t /*k*/,
      const type_inference::Type& /*arg*/, std::string_view /*column*/) const {
    return std::nullopt;
  }
  // The form k_best: in place of the library's template `sorted` of ArgMaxK or ArgMinK (a sort of
  // the group cut to k), one that keeps the k best by a heap, for a constant k; none where the
  // engine has none or takes no such k.
  [[nodiscard]] virtual std::optional<std::string_view> k_best_template(std::string_view /*sorted*/,
                                                                        std::int64_t /*k*/) const {
    return std::nullopt;
  }
  // Whether a subquery's column of this name keeps it, so that a query around finds it.
  [[nodiscard]] virtual bool keeps_column_name(std::string_view /*name*/) const { return true; }
  // Whether a merged rule may join its variants' numbers at all: where the engine plans the
  // union of the rules faster than the numbers joined, the rules stay a union there.
  [[nodiscard]] virtual bool joins_merged_variants() const { return true; }
  // Whether the engine reads a table through the conjunction of a rule's filters, pushed into its
  // scan, where an OR of two conjunctions is tested on every row the scan reads: the union of the
  // alternatives over one table then reads less than the table merged.
  [[nodiscard]] virtual bool scans_through_filters() const { return false; }
  // Whether the engine filters a table's scan by the values of a small table it joins (DuckDB
  // builds the join's hash table first and hands its values to the scan): an IN list of the same
  // values beside the join then only tests each row once more (`ListConditions`).
  [[nodiscard]] virtual bool filters_scan_by_joins() const { return false; }
  // "{0}": the list's SQL, "{1}": the alias of the unnested value.
  [[nodiscard]] virtual std::string_view unnest_phrase() const = 0;
  [[nodiscard]] virtual std::string_view unnest_records_phrase() const { return unnest_phrase(); }
  // The same for a list of literals joined after every table (`QueryForms::innermost_lists`),
  // preceded by the join that keeps it there; none where no join keeps an order.
  [[nodiscard]] virtual std::optional<std::string_view> innermost_unnest_phrase() const {
    return std::nullopt;
  }
  // "{0}": the list's SQL, unnested where the select list names its element
  // (`QueryForms::selected_unnest`); none where the engine unnests only in FROM.
  [[nodiscard]] virtual std::optional<std::string_view> selected_unnest_phrase() const {
    return std::nullopt;
  }
  // The row of the table `alias` without the columns `left_out` (written names joined by ","),
  // for a table whose columns are unknown; none where the engine has no such form.
  [[nodiscard]] virtual std::optional<std::string> row_without_columns(
      std::string_view alias, std::string_view left_out) const;
  [[nodiscard]] virtual GroupByMode group_by_spec_by() const = 0;
  // Whether GROUP BY takes a whole row of a table (T.*) as all of its columns.
  [[nodiscard]] virtual bool groups_by_whole_row() const { return false; }
  // Whether a SELECT whose list reads a combine joins a table of one row, so that the tables it
  // reads are never the direct input of its list.
  [[nodiscard]] virtual bool separates_combines_from_unions() const { return false; }
  [[nodiscard]] virtual std::string_view except_distinct() const { return "EXCEPT"; }

  // Whether every union of constant rows is written as a constant table, not only a long one.
  [[nodiscard]] virtual bool writes_constant_unions_as_values() const { return false; }
  // Whether a union of these constant rows (`cells` one row after another, `width` to a row)
  // would not unite their types, where `constant_table` types them alike.
  [[nodiscard]] virtual bool unites_constant_rows_as_table(std::span<const std::string> /*cells*/,
                                                           std::size_t /*width*/) const {
    return false;
  }
  // A table of the rows `rows` (each "(v1, v2, ...)", joined) under `alias`, its columns named
  // `columns`: the VALUES list that `constant_table` writes by default.
  [[nodiscard]] virtual std::string values_table(std::string_view rows,
                                                 std::span<const std::string> columns,
                                                 std::string_view alias) const;
  // The table of constant rows under `alias`, its columns named `columns`; `cells` holds the
  // rows' values one row after another. None where the engine could not take these values as
  // one table.
  [[nodiscard]] virtual std::optional<std::string> constant_table(
      std::span<const std::string> cells, std::span<const std::string> columns,
      std::string_view alias) const;

  // --- Tables and set-up: what is stored as a table and how, what the set-up text holds ---
  // Whether a WITH table is computed again at every read, so that a derived predicate read more
  // than once is better stored as a table.
  [[nodiscard]] virtual bool recomputes_with_tables() const { return false; }
  // Whether every recursion is unfolded into grounded steps that a loop repeats, never into a
  // chain or a series of copies.
  [[nodiscard]] virtual bool unfolds_recursion_by_iteration() const { return false; }
  [[nodiscard]] virtual bool supports_create_or_replace() const { return false; }
  [[nodiscard]] virtual std::string_view cascading_deletion_word() const { return ""; }
  // Whether ground tables live in a database attached for them.
  [[nodiscard]] virtual bool attaches_database_to_ground() const { return false; }
  // Whether the set-up text creates the home schema, where ground tables go by default.
  [[nodiscard]] virtual bool creates_home_schema() const { return false; }
  // Whether the set-up text creates the test schema for the ground tables of a program that
  // names no `@Dataset`.
  [[nodiscard]] virtual bool creates_ground_schema() const { return false; }
  // Whether the set-up text creates the sequence that numbers rows, and takes a thread count.
  [[nodiscard]] virtual bool creates_sequence() const { return false; }
  [[nodiscard]] virtual bool takes_thread_count() const { return false; }

  // --- Limits: what one statement may hold before the engine refuses it ---
  [[nodiscard]] virtual EngineLimits limits() const { return {}; }
  // Whether a compound SELECT may have no more than a few hundred terms.
  [[nodiscard]] virtual bool caps_compound_selects() const { return false; }
  // Why the engine refuses the SELECT of a rule as it is written, where it surely does; none
  // where it may take it.
  [[nodiscard]] virtual std::optional<std::string> statement_refusal(
      std::string_view /*select_sql*/) const {
    return std::nullopt;
  }
};

}  // namespace quorvel::compiler::dialects

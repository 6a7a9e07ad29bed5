// `ExprTranslator`: writes the expressions of one rule as SQL for one engine. This file holds what
// it is made of and how it is made; the translation itself lives beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/dialects/dialect.h"
#include "compiler/expr_translate/function_tables.h"
#include "compiler/expr_translate/subquery_translator.h"
#include "compiler/type_inference/types.h"
#include "parser/json.h"
#include "parser/readers.h"

namespace quorvel::compiler::expr_translate {

// Variable name to the SQL text that stands for it.
using Vocabulary = std::map<std::string, std::string, std::less<>>;
// Flag name to its value, as the program sets them.
using FlagValues = std::map<std::string, std::string, std::less<>>;
// A row's column as a rule reads it: the table's predicate, its alias, the column.
using JoinedColumn = std::tuple<std::string, std::string, std::string>;
// Variable to the columns of the tables a rule joins that it equals wherever the rule has rows;
// variables equated with one another share their set.
using JoinedColumns =
    std::map<std::string, std::shared_ptr<const std::set<JoinedColumn>>, std::less<>>;
// The address of an expression's object node to the type expected there.
using TypeHints = std::unordered_map<std::uintptr_t, type_inference::Type>;
// A record's fields as an expression lists them: name and type, in the expression's order.
using FieldTypes = std::vector<std::pair<std::string, type_inference::Type>>;
// The types `value_type` found for the nodes of one expression, by node: a value nested deep is
// typed once, not once per level around it. Valid while the tree stays in place and the variable
// types stay as they are.
using ValueTypeMemo = std::unordered_map<const parser::Json*, type_inference::Type>;

// The inclusive range of argument counts a function accepts.
struct ArityRange {
  std::size_t min;
  std::size_t max;
  friend bool operator==(const ArityRange&, const ArityRange&) = default;
};

// Whether the combine is Min of a number over a body: null exactly when the body has no rows,
// the form a negation takes.
[[nodiscard]] bool is_absence_combine(const parser::Json& combine);

class ExprTranslator {
 public:
  // Owns the vocabulary and borrows the dialect and the flags, which must outlive it. The
  // function and operator tables are the engine's merged tables, built on the first request for
  // the engine and shared afterwards. Variable types, subquery translator and hints start empty.
  ExprTranslator(Vocabulary vocabulary, const dialects::Dialect& dialect, const FlagValues& flags);

  // A translator for a nested scope: this vocabulary with `extra` laid over it in order (a later
  // pair replaces an earlier one), the same dialect, tables, flags and subquery translator, and
  // copies of the variable types and type hints as they stand.
  [[nodiscard]] ExprTranslator scoped(
      std::span<const std::pair<std::string, std::string>> extra) const;

  // Every name the engine translates as a call or an operator, built once per engine.
  [[nodiscard]] static std::shared_ptr<const NameSet> basis_functions(
      const dialects::Dialect& dialect);

  [[nodiscard]] const dialects::Dialect& dialect() const { return *dialect_; }
  [[nodiscard]] const FunctionTable& functions() const { return *functions_; }
  [[nodiscard]] const FunctionTable& operators() const { return *operators_; }
  // Whether the function `name` of the tables has no form on the engine.
  [[nodiscard]] bool has_no_form(std::string_view name) const { return no_form_->contains(name); }
  // Whether the form of `name` comes from the base or the engine's own table (not the bulk one).
  [[nodiscard]] bool is_tabled(std::string_view name) const { return tabled_->contains(name); }
  [[nodiscard]] const FlagValues& flags() const { return *flags_; }
  // The column that holds a functional predicate's value.
  [[nodiscard]] std::string_view value_column() const { return parser::kValueColumn; }

  // --- Expression to SQL (translate.cpp) ---

  // The SQL of one expression. `expected` is the type the context wants; it only seeds the type
  // hints (so a null or an empty list where a typed list is wanted gets the engine's typed form).
  // The tree must stay in place while this translator lives: hints are keyed by node identity.
  [[nodiscard]] std::expected<std::string, CompileError> convert_to_sql_expecting(
      const parser::Json& expression, const type_inference::Type& expected) const;
  // The same for the value of an output column: a record's field of unknown type that is the
  // whole value is passed on as the record holds it (`Dialect::unsettled_field_read`).
  [[nodiscard]] std::expected<std::string, CompileError> convert_column_value(
      const parser::Json& expression, const type_inference::Type& expected) const;
  // The SQL written after GROUP BY when the engine groups by expressions: constants are made
  // expressions, so that the engine does not read them as column positions.
  [[nodiscard]] std::expected<std::string, CompileError> convert_to_sql_for_group_by(
      const parser::Json& expression) const;
  // The argument counts a table function accepts, for the few functions that check them.
  [[nodiscard]] static std::optional<ArityRange> built_in_function_arity_range(
      std::string_view name);
  // Compile's refusal of a call (an object with "predicate_name" and "record") of a built-in
  // function on the engine, where its count of arguments is not one the function takes; none for
  // a call the translator writes itself, an operator, or a name the engine's function table lacks
  // or has no form of. check reports the same refusal.
  [[nodiscard]] static std::optional<std::string> call_arity_refusal(
      const dialects::Dialect& dialect, const parser::Json& call);
  // A combine (a nested aggregating rule used as a value): its array form where it has one,
  // otherwise a scalar subquery written by the subquery translator.
  [[nodiscard]] std::expected<std::string, CompileError> convert_combine(
      const parser::Json& combine) const;
  // A test that a rule reading this rule's variables has rows: EXISTS over the statement that
  // the subquery translator writes for it, or the key IN its values.
  [[nodiscard]] std::expected<std::string, CompileError> convert_semi_join(
      const parser::Json& rule) const;
  // The list of the rows of a distinct rule reading this rule's variables, one element a row,
  // for an unnesting (`Dialect::rows_as_list`). With `test` (that rule tested for existence) and
  // `values` (its rows for every row around), the list of one element where the test holds
  // wherever the values are such that no two rows may equal one value
  // (`Dialect::rows_as_list_where_numbers`).
  [[nodiscard]] std::expected<std::string, CompileError> convert_semi_join_matches(
      const parser::Json& rule, const parser::Json* test = nullptr,
      const parser::Json* values = nullptr) const;
  // The list of the distinct rows of that rule, read only where one of the values `gate` that
  // the rule around gives its columns is not of a type whose equality keeps them apart, else of
  // one element (`Dialect::gated_rows_phrase`).
  [[nodiscard]] std::expected<std::string, CompileError> convert_gated_semi_join_rows(
      const parser::Json& rule, const parser::Json& gate) const;
  // A negation (IsNull of a combine of Min of a constant) with the distinct predicates of its body
  // inlined: the key NOT IN the body's values where the subquery translator writes them, else
  // NOT EXISTS over the body where the engine's planner makes that an anti-join, else the null
  // test of the aggregate; none where the engine writes the plain combine.
  [[nodiscard]] std::expected<std::optional<std::string>, CompileError> convert_absence(
      const parser::Json& combine) const;
  // The array form of a combine (combine_of_lists.cpp): on engines with array lambdas, a combine
  // that only unnests lists and filters with built-in conditions, written with array functions.
  // None when the combine does not qualify.
  [[nodiscard]] std::expected<std::optional<std::string>, CompileError> combine_of_lists(
      const parser::Json& combine) const;

  // --- Types by form, and type hints (type_hints.cpp) ---

  // The type an expression has by its form alone (literals, records, typed variables, subscripts,
  // conditionals, known functions); any where the form tells nothing.
  [[nodiscard]] type_inference::Type value_type(const parser::Json& expression) const;
  // The same, reading and filling `memo`.
  [[nodiscard]] type_inference::Type value_type(const parser::Json& expression,
                                                ValueTypeMemo& memo) const;
  // The closed record type of a record object (the value of "record" or "the_record"); fields
  // without a name are left out.
  [[nodiscard]] type_inference::Type record_type(const parser::Json& record) const;
  // Records, for the nodes of `expression` that will need it, the type the context expects there.
  // A node keeps the first hint it gets.
  void hint_types(const parser::Json& expression, const type_inference::Type& expected) const;
  // Replaces the field types that say nothing (any, or lists of any) by those of the record hint
  // of `node` (a `node_identity`), when it has one.
  void hinted_fields(std::uintptr_t node, FieldTypes& fields) const;

  Vocabulary vocabulary;
  // Set by the rule's SELECT writer after construction.
  VariableTypes variable_types;
  // The variables that read a column holding a record's field of unknown type passed on whole
  // (`SubqueryTranslator::holds_unsettled_field`): computed with, such a column is read as a
  // record's field of unknown type is.
  NameSet unsettled_field_columns;
  // Internal variable to the user's variable it stands for, and the rule's source text: an
  // unbound variable is reported in the user's words.
  std::map<std::string, std::string, std::less<>> user_variable_names;
  std::string rule_text;
  // The variables that occur inside a list literal of the rule.
  NameSet list_pattern_variables;
  // The columns of the rule's tables that each variable equals: a subquery of the rule that only
  // tests for rows reads such a table's row in place of joining a row of its own just like it.
  JoinedColumns table_columns;
  // The aliases of the rule's tables that a condition of their own filters (a literal, a
  // comparison of their columns; not a test of rows): such a table likely keeps few of its rows,
  // and a subquery tied to it runs for those rows alone.
  NameSet filtered_tables;
  // A condition of the rule reads the rule around it: its SQL runs once for every row there.
  bool correlated = false;
  // The rule's statement writes no extreme of the engine's (MIN, MAX) yet: the first ArgMin or
  // ArgMax translated may read the row of one of its own (`Dialect::extreme_row_template`), and
  // clears it.
  mutable bool extreme_row_free = false;
  // The variable whose lack of a value ended the last translation, if that is what ended it.
  mutable std::optional<std::string> unbound_variable_met;
  SubqueryTranslator* subquery_translator = nullptr;
  // Where the rule's SELECT writer takes grouped combines as joins (see `KeyedJoins`); null
  // where every combine stays a subquery.
  KeyedJoins* keyed_joins = nullptr;
  // Written while the expression is translated, which otherwise only reads the translator.
  mutable TypeHints type_hints;

 private:
  const dialects::Dialect* dialect_;
  std::shared_ptr<const FunctionTable> functions_;
  std::shared_ptr<const FunctionTable> operators_;
  std::shared_ptr<const NameSet> no_form_;
  std::shared_ptr<const NameSet> tabled_;
  const FlagValues* flags_;
};

}  // namespace quorvel::compiler::expr_translate

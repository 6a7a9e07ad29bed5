// The work of one translation, shared by the files that translate expressions: the tasks of the
// explicit work stack, the result stack, and a call's arguments. Internal to expression
// translation; nested trees are translated by this loop, never by recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/expr_translate/expr_translator.h"
#include "parser/json.h"

namespace quorvel::compiler::expr_translate::translation {

// One entry of the work stack. Every kind but Eval combines the last `count` results (oldest
// first) into one text; Eval translates `node`.
struct Task {
  enum class Kind : std::uint8_t {
    Template,        // text: template filled with apply_template
    Infix,           // text: operator template; the filled text in parentheses
    List,            // text: the engine's array phrase
    Record,          // fields: names and types of the record's fields
    Subscript,       // flag: record is a table row; field: the field's name when known
    Case,            // flag: has an ELSE value
    SqlExpr,         // text: the SQL template; positional: {0}.. count; names: named placeholders
    Cast,            // text: Cast or TryCast
    FlagValue,       // text: the flag's name
    Call,            // text: the SQL function name
    PredicateValue,  // text: the table's SQL; names: the column each result is compared with
    Placeholders,    // text: template with {0}..{3}
    Join,            // results joined by ", "
    Format,          // a Format call built from pieces
    Arrow,           // an arrow aggregation (arrow_aggregations.h)
    Eval,            // node: translate it
  };

  Kind kind = Kind::Eval;
  std::size_t count = 0;
  const parser::Json* node = nullptr;
  std::string text;
  bool flag = false;
  std::optional<std::string> field;
  FieldTypes fields;
  std::vector<std::string> names;
  std::size_t positional = 0;
};

// The two stacks of one translation, and the nodes it builds itself (they live until it ends).
struct Machine {
  std::vector<Task> work;
  std::vector<std::string> results;
  // For each result, the text still to be put before it, written backwards. A chain nested to
  // the left, F(F(F(a, b), c), d) or ((a + b) + c) + d, is written by appending to the innermost
  // text: what each level opens with is kept here rather than inserted before the whole text at
  // every level, which would copy it once a level.
  std::vector<std::string> fronts;
  std::vector<std::unique_ptr<parser::Json>> owned;
  // The literals an aggregate gathers or orders by: alone there a literal may be of no type the
  // engine chooses a form by (PostgreSQL's ARRAY_AGG('a')), or read as no ordering (DuckDB's
  // ORDER BY 'a'); each is written as a value of its type.
  std::unordered_set<const parser::Json*> aggregated_constants;
  // The nodes whose value goes on whole into a column or a field of unknown type: a record's
  // field of unknown type read there stays as the record holds it.
  std::unordered_set<const parser::Json*> passed_whole;

  // Notes `expression` in `aggregated_constants` when it is a literal, or a constant field of a
  // record literal that is one (an arrow's side read by the library's forms).
  void note_aggregated_constant(const parser::Json* expression);

  void eval(const parser::Json& node) {
    Task task;
    task.node = &node;
    work.push_back(std::move(task));
  }
  void combine(Task::Kind kind, std::size_t count, std::string text = {}) {
    Task task;
    task.kind = kind;
    task.count = count;
    task.text = std::move(text);
    work.push_back(std::move(task));
  }
  void push_result(std::string text) {
    results.push_back(std::move(text));
    fronts.emplace_back();
  }
  // The result at `at`, whole.
  std::string& settled(std::size_t at) {
    if (!fronts[at].empty()) {
      results[at].insert(results[at].begin(), fronts[at].rbegin(), fronts[at].rend());
      fronts[at].clear();
    }
    return results[at];
  }
  const parser::Json& own(parser::Json node) {
    owned.push_back(std::make_unique<parser::Json>(std::move(node)));
    return *owned.back();
  }
};

// A value that must be an object; another kind is an internal fault.
inline void must_be_object(const parser::Json& value) { static_cast<void>(value.as_object()); }

// The argument expression of a field entry: its value's "expression", or the value itself.
[[nodiscard]] const parser::Json& argument_of(const parser::Json& entry);
// The value's "expression" of a field entry, or nullptr when the value has none.
[[nodiscard]] const parser::Json* expression_of(const parser::Json& entry);

// A call's arguments as templates address them: positional ones by position, then named ones in
// the order written.
struct CallArguments {
  const parser::Json::Array* entries = nullptr;
  std::vector<std::pair<std::int64_t, const parser::Json*>> positional;
  std::vector<std::pair<std::string, const parser::Json*>> named;
  // A call of `in` that a join of the rule implies (`keys::kImpliedFilter`).
  bool implied = false;

  [[nodiscard]] std::size_t total() const { return positional.size() + named.size(); }
  // Pushes an Eval per argument so that the results come in template order.
  void push_evals(Machine& machine) const;
};

[[nodiscard]] CallArguments call_arguments(const parser::Json& call);

// Strips every leading and trailing `quote` character.
[[nodiscard]] std::string_view strip_quotes(std::string_view text, char quote);

// The raw text of a string literal expression, or nullptr when the expression is none.
[[nodiscard]] const std::string* string_literal_text(const parser::Json& expression);

// The name a constant field expression gives a subscript, when it is one.
[[nodiscard]] std::optional<std::string> constant_field_name(const parser::Json& field);
// The argument of the first entry of a record expression whose field is `name`; a positional
// entry answers to its position in decimal as well.
[[nodiscard]] const parser::Json* record_field_argument(const parser::Json& expression,
                                                        std::string_view name);

// The refusal of a call of a form the translator writes itself (Cast, TryCast, SqlExpr,
// FlagValue, the window functions) whose arguments are not of its shape; none for any other.
[[nodiscard]] std::optional<std::string> special_form_refusal(std::string_view name,
                                                              const CallArguments& arguments);
// Special treatments of calls (special_functions.cpp): true when the call was taken over.
[[nodiscard]] std::expected<bool, CompileError> special_function(const ExprTranslator& translator,
                                                                 std::string_view name,
                                                                 const CallArguments& arguments,
                                                                 Machine& machine);
// Where the engine keeps a record's fields in name order, the key that orders `expression`, a
// value holding records of several fields read from `sql`, as the language orders it: field by
// field in the order the record is written. None where the engine's own order serves, or where
// the written order is not known (special_function refuses those calls).
[[nodiscard]] std::optional<std::string> written_order_key(const ExprTranslator& translator,
                                                           const parser::Json& expression,
                                                           const std::string& sql);
// The values that order the records of a Set as the language orders them, field by field in the
// order `expression` writes them, each read from "{0}": empty where it is no record written out
// with several fields (where the engine's order is all there is to go by).
[[nodiscard]] std::vector<std::string> written_set_keys(const ExprTranslator& translator,
                                                        const parser::Json& expression);
// Combines SqlExpr, Cast, FlagValue, Placeholders and Join tasks.
[[nodiscard]] std::expected<std::string, CompileError> combine_special(
    const ExprTranslator& translator, const Task& task, std::span<std::string> results);

// Format on engines that emulate it (format.cpp).
[[nodiscard]] std::expected<std::string, CompileError> combine_format(
    const dialects::Dialect& dialect, std::span<std::string> results);

// ArgMin, ArgMax and Array over an arrow (arrow_aggregations.cpp): true when recognised.
[[nodiscard]] bool arrow_aggregation(const ExprTranslator& translator, std::string_view name,
                                     const CallArguments& arguments, Machine& machine);
[[nodiscard]] std::string combine_arrow(const Task& task, std::span<std::string> results);

}  // namespace quorvel::compiler::expr_translate::translation

// Calls the translator compiles itself because their SQL depends on the arguments' form or type,
// on the engine, or on values known at compile time: ToInt64, boolean Min and Max, Least and
// Greatest, Round, ToString, Size, ArrayConcat, the window functions, SqlExpr, Cast, If,
// FlagValue, `in` over a list of literals and IsNull of a negation.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/function_tables.h"
#include "compiler/expr_translate/task_machine.h"
#include "compiler/expr_translate/type_hints.h"
#include "compiler/type_inference/intersection.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/walk.h"
#include "support/fault.h"
#include "support/stack_guard.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::expr_translate::translation {

using parser::Json;
using type_inference::Type;

namespace {

using Outcome = std::expected<bool, CompileError>;

std::string placeholder(std::size_t index) { return "{" + std::to_string(index) + "}"; }

bool is_list_literal(const Json& expression) {
  if (!expression.is_object()) return false;
  const Json* literal = expression.find(keys::kLiteral);
  return literal != nullptr && literal->is_object() && literal->contains(keys::kTheList);
}

// The elements of a list literal with an "element" array, or nullptr.
const Json::Array* list_elements(const Json& expression) {
  if (!is_list_literal(expression)) return nullptr;
  const Json* elements = expression.at(keys::kLiteral).at(keys::kTheList).find(keys::kElement);
  return elements != nullptr ? &elements->as_array() : nullptr;
}

bool is_empty_list_literal(const Json& expression) {
  const Json::Array* elements = list_elements(expression);
  return elements != nullptr && elements->empty();
}

void push_template(Machine& machine, std::string sql_template,
                   const std::vector<const Json*>& arguments) {
  machine.combine(Task::Kind::Template, arguments.size(), std::move(sql_template));
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) machine.eval(**it);
}

// Only ASCII digits once every leading "-" is gone (the empty text included).
bool is_integer_text(std::string_view text) {
  while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_integer_literal(const Json& expression) {
  if (!expression.is_object()) return false;
  const Json* literal = expression.find(keys::kLiteral);
  if (literal == nullptr || !literal->is_object()) return false;
  const Json* number = literal->find(keys::kTheNumber);
  if (number == nullptr) return false;
  std::string text = number->to_string_fmt(false);
  if (number->is_object()) {
    if (const Json* inner = number->find(keys::kNumber)) text = inner->as_str();
  }
  return is_integer_text(text);
}

// Whether an argument may be written more than once in a template: it aggregates nothing
// (a combine is a subquery, computed again at each place) and calls nothing that may give
// another value at each place (Rand, or SQL written by hand).
bool repeatable_argument(const Json& argument) {
  return !parser::any_object(argument, [](const Json& node) {
    if (node.contains(keys::kCombine)) return true;
    const Json* call = node.find(keys::kCall);
    if (call == nullptr || !call->is_object()) return false;
    const Json* name = call->find(keys::kPredicateName);
    return name != nullptr && name->is_str() &&
           (name->as_str() == "Rand" || name->as_str() == "SqlExpr");
  });
}

std::optional<std::int64_t> small_whole_literal(const Json& expression);

// The arguments of `expression` when it calls `name` with `count` positional arguments and no
// named one; none otherwise.
std::optional<std::vector<const Json*>> positional_call(const Json& expression,
                                                        std::string_view name, std::size_t count) {
  const Json* call = expression.is_object() ? expression.find(keys::kCall) : nullptr;
  if (call == nullptr || !call->is_object()) return std::nullopt;
  const Json* called = call->find(keys::kPredicateName);
  if (called == nullptr || !called->is_str() || called->as_str() != name) return std::nullopt;
  const CallArguments arguments = call_arguments(*call);
  if (arguments.positional.size() != count || !arguments.named.empty()) return std::nullopt;
  std::vector<const Json*> values;
  for (std::size_t i = 0; i < count; ++i) {
    if (arguments.positional[i].first != static_cast<std::int64_t>(i)) return std::nullopt;
    values.push_back(arguments.positional[i].second);
  }
  return values;
}

// x of Substr(ToString(x), 1, 4), the text ToInt64 reads the year of a date from; nullptr for
// any other text.
const Json* dated_year_text(const Json& text) {
  const auto substring = positional_call(text, "Substr", 3);
  if (!substring || small_whole_literal(*(*substring)[1]) != 1 ||
      small_whole_literal(*(*substring)[2]) != 4) {
    return nullptr;
  }
  const auto to_string = positional_call(*(*substring)[0], "ToString", 1);
  return to_string ? to_string->front() : nullptr;
}

// ToInt64 of a text, an error where the text is no whole number, through the engine's template.
// ToInt64(Substr(ToString(x), 1, 4)), the year of a date as a program writes it, may take the
// engine's year form: it reads the year of x where the engine's own type of x is a date or a
// timestamp from year 1 to 9999, whose text is then "YYYY-MM-DD..." (a date's text does not hang
// on the session's settings; a timestamp with a time zone's does, and takes the text's form), and
// is the text's form for every other x: a text, a null, a date of five digits or before year 1,
// an infinite one. The engine's type is tested in the SQL, which folds the test for each column;
// x is written several times, so an x that must be read once declines the form.
Outcome to_int64(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  auto sql_template = t.dialect().int64_of_text();
  if (!sql_template || arguments.entries->empty()) return false;
  const Json* argument = expression_of(arguments.entries->front());
  if (argument == nullptr) return false;
  if (!is_text_expression(*argument) && !is_integer_literal(*argument) &&
      !(t.value_type(*argument) == Type::string())) {
    return false;
  }
  std::string sql(*sql_template);
  const bool repeatable = repeatable_argument(*argument);
  // A template that reads its text more than once (DuckDB's: the test, the cast and the error
  // each, cheaper than binding it once per row) binds an argument that must be read once.
  if (sql.find("{0}") != sql.rfind("{0}") && !repeatable) {
    sql = support::fill_placeholder(t.dialect().bind_value(), "body",
                                    support::replace_all(sql, "{0}", "quorvel_v"));
  }
  const std::optional<std::string_view> year_form = t.dialect().year_of_date_text();
  if (const Json* dated = year_form && repeatable ? dated_year_text(*argument) : nullptr) {
    std::string year = support::replace_all(*year_form, "{0}", "{1}");
    push_template(machine, support::fill_placeholder(year, "text", sql), {argument, dated});
    return true;
  }
  push_template(machine, std::move(sql), {argument});
  return true;
}

Outcome boolean_min_max(const ExprTranslator& t, std::string_view name,
                        const CallArguments& arguments, Machine& machine) {
  auto templates = t.dialect().boolean_min_max();
  if (!templates || arguments.entries->size() != 1) return false;
  const Json* argument = expression_of(arguments.entries->front());
  if (argument == nullptr || !(t.value_type(*argument) == Type::boolean())) return false;
  push_template(machine, std::string(name == "Min" ? templates->first : templates->second),
                {argument});
  return true;
}

// The record of a record expression, written out or as a literal, or of the first branch of a
// conditional that is one; nullptr for anything else.
const Json* written_record(const Json& expression, int depth = 0) {
  constexpr int kMaxBranchDepth = 64;
  const support::StackLevel stack_level;
  if (!expression.is_object() || depth > kMaxBranchDepth) return nullptr;
  if (const Json* record = expression.find(keys::kRecord)) return record;
  if (const Json* literal = expression.find(keys::kLiteral)) {
    return literal->is_object() ? literal->find(keys::kTheRecord) : nullptr;
  }
  if (const Json* subscript = expression.find(keys::kSubscript);
      subscript != nullptr && subscript->is_object()) {
    // A field of a record written out: the arrow's value that a library rule reads.
    const Json* of = subscript->find(keys::kRecord);
    const Json* field = subscript->find(keys::kSubscript);
    const std::optional<std::string> name =
        field != nullptr ? constant_field_name(*field) : std::nullopt;
    const Json* record = of != nullptr && name ? written_record(*of, depth + 1) : nullptr;
    if (record == nullptr) return nullptr;
    const Json* entries = record->find(keys::kFieldValue);
    if (entries == nullptr || !entries->is_array()) return nullptr;
    const Json* chosen = nullptr;
    for (const Json& entry : entries->as_array()) {
      const Json* entry_field = entry.find(keys::kField);
      if (entry_field != nullptr && parser::field_name(*entry_field) == *name) {
        chosen = expression_of(entry);
      }
    }
    return chosen != nullptr ? written_record(*chosen, depth + 1) : nullptr;
  }
  if (const Json* call = expression.find(keys::kCall); call != nullptr && call->is_object()) {
    // An aggregated value tied to the condition that keeps it is its first argument.
    const Json* name = call->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() || name->as_str() != "MagicalEntangle") return nullptr;
    const Json* record = call->find(keys::kRecord);
    const Json* entries = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
    if (entries == nullptr || !entries->is_array() || entries->as_array().empty()) return nullptr;
    const Json* first = expression_of(entries->as_array().front());
    return first != nullptr ? written_record(*first, depth + 1) : nullptr;
  }
  const Json* implication = expression.find(keys::kImplication);
  if (implication == nullptr || !implication->is_object()) return nullptr;
  if (const Json* if_then = implication->find(keys::kIfThen); if_then != nullptr) {
    for (const Json& branch : if_then->as_array()) {
      const Json* consequence = branch.is_object() ? branch.find(keys::kConsequence) : nullptr;
      if (consequence == nullptr) continue;
      if (const Json* record = written_record(*consequence, depth + 1)) return record;
    }
  }
  const Json* otherwise = implication->find(keys::kOtherwise);
  return otherwise != nullptr ? written_record(*otherwise, depth + 1) : nullptr;
}

bool is_named_record(const Type& type) {
  return type.is_record() && !type.is_open() && !type.fields().empty();
}

// Whether a record of more than one field occurs in `type`, at any depth of lists and fields:
// such a record compares field by field in name order on an engine that keeps its fields sorted.
bool holds_record_of_fields(const Type& type, int depth = 0) {
  constexpr int kMaxDepth = 512;
  const support::StackLevel stack_level;
  if (depth > kMaxDepth) return true;
  if (type.is_list()) return holds_record_of_fields(type.element(), depth + 1);
  if (!type.is_record()) return false;
  if (type.fields().size() > 1) return true;
  for (const auto& [_, field] : type.fields()) {
    if (holds_record_of_fields(field, depth + 1)) return true;
  }
  return false;
}

// The SQL of the values that decide, one after the other, which of two records is the greater,
// each read from `record_sql`: the fields in the order the record expression writes them, the
// records written among them field by field in their turn. False when that order is not known:
// a record of several fields that is not written out, or one in a list, would be compared in
// name order.
bool ordering_keys(const ExprTranslator& t, const Json& record, const Type& type,
                   const std::string& record_sql, int depth, std::vector<std::string>& keys,
                   std::vector<Type>* key_types = nullptr) {
  constexpr int kMaxKeyDepth = 64;
  const support::StackLevel stack_level;
  for (const Json& entry : record.at(keys::kFieldValue).as_array()) {
    const std::string name = parser::field_name(entry.at(keys::kField));
    const Json& field_expression = argument_of(entry);
    std::string field_sql = t.dialect().subscript(record_sql, name, false);
    Type field_type = t.value_type(field_expression);
    if (const Type* declared = type.field(name)) field_type = settled(field_type, *declared);
    const Json* written = written_record(field_expression);
    if (written != nullptr && is_named_record(field_type) && depth < kMaxKeyDepth) {
      if (!ordering_keys(t, *written, field_type, field_sql, depth + 1, keys, key_types)) {
        return false;
      }
    } else if (holds_record_of_fields(field_type)) {
      return false;
    } else {
      keys.push_back(t.dialect().ordering_key(field_sql, field_type).value_or(field_sql));
      if (key_types != nullptr) key_types->push_back(std::move(field_type));
    }
  }
  return true;
}

CompileError unordered(const ExprTranslator& t, std::string_view name);

// Min and Max of records where the engine keeps their fields in name order (its own Min and Max
// would compare them so, or not take them): the first of the records in the order their fields
// are written, nulls left out, a null field greater than any value. Lists that the engine orders
// otherwise than element by element, a null element greater than any value, go by their key.
Outcome record_min_max(const ExprTranslator& t, std::string_view name,
                       const CallArguments& arguments, Machine& machine) {
  if (!t.dialect().first_in_order({}, false) || arguments.entries->size() != 1) return false;
  const Json* argument = expression_of(arguments.entries->front());
  if (argument == nullptr) return false;
  Type type = t.value_type(*argument);
  if (type.is_list() && !holds_record_of_fields(type)) {
    const std::optional<std::string> key = t.dialect().ordering_key("{0}", type);
    if (!key) return false;
    push_template(machine, *t.dialect().first_in_order(std::span(&*key, 1), name == "Max"),
                  {argument});
    return true;
  }
  if (!is_named_record(type) && !holds_record_of_fields(type)) return false;
  std::vector<std::string> keys;
  std::vector<Type> key_types;
  const Json* written = is_named_record(type) ? written_record(*argument) : nullptr;
  const bool known = written != nullptr
                         ? ordering_keys(t, *written, type, "{0}", 0, keys, &key_types)
                         : !holds_record_of_fields(type);
  if (!known) {
    return std::unexpected(CompileError(
        "Engine '" + std::string(t.dialect().name()) + "' cannot take " + std::string(name) +
        " of records whose fields are not written out in the aggregated value, or of lists of "
        "records: the engine keeps a record's fields in name order, while records compare field "
        "by field in the order they are written. Write the record out, as in " +
        std::string(name) + "({b: r.b, a: r.a})."));
  }
  if (written == nullptr) {
    const auto& [field, field_type] = type.fields().front();
    std::string field_sql = t.dialect().subscript("{0}", field, false);
    keys.push_back(t.dialect().ordering_key(field_sql, field_type).value_or(field_sql));
    key_types.push_back(field_type);
  }
  // An engine that orders only scalars takes the record by its scalar fields alone.
  if (!t.dialect().orders_records_and_lists() &&
      std::ranges::any_of(key_types,
                          [](const Type& key) { return key.is_record() || key.is_list(); })) {
    return std::unexpected(unordered(t, name));
  }
  push_template(machine, *t.dialect().first_in_order(keys, name == "Max"), {argument});
  return true;
}

// The deciding values of `expression`, read from `sql`, where the engine keeps a record's fields
// in name order and the expression holds records of several fields: empty where the engine's
// own order serves, none where the order the fields are written in is not known.
std::optional<std::vector<std::string>> written_order_keys(const ExprTranslator& t,
                                                           const Json& expression,
                                                           const std::string& sql) {
  std::vector<std::string> keys;
  if (!t.dialect().ordering_record({}, "")) return keys;
  const Type type = t.value_type(expression);
  if (!holds_record_of_fields(type)) return keys;
  const Json* written = is_named_record(type) ? written_record(expression) : nullptr;
  if (written == nullptr || !ordering_keys(t, *written, type, sql, 0, keys) || keys.empty()) {
    return std::nullopt;
  }
  return keys;
}

CompileError unwritten_order(const ExprTranslator& t, std::string_view name) {
  return CompileError("Engine '" + std::string(t.dialect().name()) + "' cannot take " +
                      std::string(name) +
                      " ordered by records whose fields are not written out in the aggregated "
                      "value, or by lists of records: the engine keeps a record's fields in name "
                      "order, while records compare field by field in the order they are "
                      "written. Write the record out, as in " +
                      std::string(name) + "(x -> {b: r.b, a: r.a}).");
}

// ArgMin, ArgMax, their K forms and Array order by a record of several fields only where the
// order its fields are written in is known.
Outcome refuse_unwritten_order(const ExprTranslator& t, std::string_view name,
                               const Json* ordered) {
  if (ordered == nullptr || written_order_keys(t, *ordered, "{0}")) return false;
  return std::unexpected(unwritten_order(t, name));
}

// Least and Greatest of records of several fields where the engine keeps their fields in name
// order: by the fields in the order every argument writes them, which must be one order.
Outcome least_greatest_records(const ExprTranslator& t, std::string_view name,
                               std::span<const Json* const> values, Machine& machine) {
  if (!t.dialect().ordering_record({}, "") || std::ranges::none_of(values, [&t](const Json* value) {
        return holds_record_of_fields(t.value_type(*value));
      })) {
    return false;
  }
  std::optional<std::vector<std::string>> keys;
  for (const Json* value : values) {
    // A null written out makes the result null whatever the order.
    const Json* literal = value->is_object() ? value->find(keys::kLiteral) : nullptr;
    if (literal != nullptr && literal->is_object() &&
        (literal->contains(keys::kTheNull) || literal->contains(keys::kNull))) {
      continue;
    }
    std::optional<std::vector<std::string>> own = written_order_keys(t, *value, "quorvel_g");
    if (!own || own->empty() || (keys && *keys != *own)) {
      return std::unexpected(CompileError(
          "Engine '" + std::string(t.dialect().name()) + "' cannot take " + std::string(name) +
          " of records whose fields are not written out, in one order, in every argument, or of "
          "lists of records: the engine keeps a record's fields in name order, while records "
          "compare field by field in the order they are written. Write the records out, as in " +
          std::string(name) + "({b: r.b, a: r.a}, {b: s.b, a: s.a})."));
    }
    keys = std::move(own);
  }
  const std::optional<std::string> first =
      keys ? t.dialect().first_of_records(*keys, values.size(), name == "Greatest") : std::nullopt;
  if (!first) return false;
  // A null argument makes the result null, as Least and Greatest of other values give. A record
  // of null fields is no null value.
  const std::string_view is_null =
      t.dialect().declares_record_types() ? " IS NOT DISTINCT FROM NULL" : " IS NULL";
  std::string tests;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) tests += " OR ";
    tests += placeholder(i) + std::string(is_null);
  }
  push_template(machine, "(CASE WHEN " + tests + " THEN NULL ELSE " + *first + " END)",
                std::vector<const Json*>(values.begin(), values.end()));
  return true;
}

Outcome least_greatest(const ExprTranslator& t, std::string_view name,
                       const CallArguments& arguments, Machine& machine) {
  std::vector<const Json*> values;
  for (const Json& entry : *arguments.entries) {
    if (const Json* expression = expression_of(entry)) values.push_back(expression);
  }
  if (values.size() < 2) return false;
  if (auto taken = least_greatest_records(t, name, values, machine); !taken || *taken) {
    return taken;
  }
  if (!t.dialect().least_greatest_skip_nulls()) return false;
  std::string tests;
  std::string list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      tests += " OR ";
      list += ", ";
    }
    tests += placeholder(i) + " IS NULL";
    list += placeholder(i);
  }
  std::string chosen = std::string(name == "Least" ? "LEAST" : "GREATEST") + "(" + list + ")";
  // Values that the engine orders otherwise than the language are compared by their keys: each
  // value of their list (which gives them one type) paired with its key in a record whose key
  // field comes first, the key of the values' common type.
  std::optional<Type> common = Type::any();
  for (const Json* value : values) {
    auto met = type_inference::intersect(*common, t.value_type(*value), 0, 0);
    common = met && !holds_record_of_fields(*met) ? std::optional(std::move(*met)) : std::nullopt;
    if (!common) break;
  }
  if (const std::optional<std::string> key =
          common ? t.dialect().ordering_key("quorvel_g", *common) : std::nullopt) {
    const dialects::RecordLiteralField pair[] = {{"k", *key, Type::any()},
                                                 {"v", "quorvel_g", *common}};
    const std::string array = apply_template(t.dialect().array_phrase(), std::span(&list, 1));
    chosen = t.dialect().subscript(std::string(name == "Least" ? "ARRAY_MIN" : "ARRAY_MAX") +
                                       "(TRANSFORM(" + array + ", quorvel_g -> " +
                                       t.dialect().record_literal(pair) + "))",
                                   "v", false);
  }
  // A null argument makes the result null, as on the engines that do so themselves.
  std::string sql_template = "(CASE WHEN " + tests + " THEN NULL ELSE " + chosen + " END)";
  push_template(machine, std::move(sql_template), values);
  return true;
}

// The field `key` of an arrow record literal, read also through the MagicalEntangle that
// decorates a combine's aggregated value; nullptr for any other form.
const Json* arrow_field(const Json& expression, std::string_view key) {
  const Json* node = &expression;
  if (const Json* call = node->find(keys::kCall); call != nullptr && call->is_object()) {
    const Json* name = call->find(keys::kPredicateName);
    const Json* record = call->find(keys::kRecord);
    if (name == nullptr || !name->is_str() || name->as_str() != "MagicalEntangle" ||
        record == nullptr) {
      return nullptr;
    }
    const Json* entries = record->find(keys::kFieldValue);
    if (entries == nullptr || entries->as_array().empty()) return nullptr;
    node = expression_of(entries->as_array().front());
    if (node == nullptr || !node->is_object()) return nullptr;
  }
  const Json* record = node->find(keys::kRecord);
  const Json* entries = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (entries == nullptr) return nullptr;
  for (const Json& entry : entries->as_array()) {
    const Json* field = entry.find(keys::kField);
    if (field != nullptr && field->is_str() && field->as_str() == key) {
      return expression_of(entry);
    }
  }
  return nullptr;
}

CompileError unordered(const ExprTranslator& t, std::string_view name) {
  return CompileError(
      "Engine '" + std::string(t.dialect().name()) + "' has no form of the function " +
      std::string(name) +
      " over records and lists: " + std::string(t.dialect().unordered_values_reason()));
}

// Where the engine's order of records and lists is not theirs, the aggregates and functions that
// pick the least or the greatest of them have no form.
Outcome refuse_unordered(const ExprTranslator& t, std::string_view name,
                         const CallArguments& arguments) {
  if (t.dialect().orders_records_and_lists()) return false;
  std::vector<const Json*> compared;
  for (const Json& entry : *arguments.entries) {
    const Json* expression = expression_of(entry);
    if (expression == nullptr) continue;
    // ArgMin and ArgMax order by the arrow's value, Array by its arg.
    if (name == "ArgMin" || name == "ArgMax") expression = arrow_field(*expression, "value");
    if (name == "Array") expression = arrow_field(*expression, "arg");
    if (expression != nullptr) compared.push_back(expression);
  }
  for (const Json* expression : compared) {
    const Type type = t.value_type(*expression);
    if (type.is_record() || type.is_list()) return std::unexpected(unordered(t, name));
  }
  return false;
}

// Where the engine's array of arrays is one array of more dimensions, its inner arrays all of one
// length and compared as one run of elements, the aggregates that gather lists into a list have
// no form, nor those that order lists of lists. `gathered` and `ordered` are the expressions the
// call gathers and orders by.
Outcome refuse_arrays_of_arrays(const ExprTranslator& t, std::string_view name,
                                std::span<const Json* const> gathered,
                                std::span<const Json* const> ordered) {
  if (t.dialect().holds_lists_of_lists()) return false;
  const std::string engine = "Engine '" + std::string(t.dialect().name()) +
                             "' has no form of the function " + std::string(name);
  for (const Json* expression : gathered) {
    if (expression != nullptr && t.value_type(*expression).is_list()) {
      return std::unexpected(CompileError(
          engine +
          " over lists: its arrays of arrays are one array of more dimensions, whose inner lists "
          "are all of one length. Hold each list in a record field instead."));
    }
  }
  for (const Json* expression : ordered) {
    if (expression == nullptr) continue;
    if (const Type type = t.value_type(*expression); type.is_list() && type.element().is_list()) {
      return std::unexpected(
          CompileError(engine + " over lists of lists: its arrays of arrays are one array of more "
                                "dimensions, whose elements are not lists."));
    }
  }
  return false;
}

// The calls that gather or order lists, by name, their argument read as an arrow where they take
// one.
Outcome refuse_called_arrays_of_arrays(const ExprTranslator& t, std::string_view name,
                                       const CallArguments& arguments) {
  if (t.dialect().holds_lists_of_lists() || arguments.entries->empty()) return false;
  std::vector<const Json*> arguments_given;
  for (const Json& entry : *arguments.entries) arguments_given.push_back(expression_of(entry));
  const Json* first = arguments_given.front();
  if (first == nullptr) return false;
  if (name == "List" || name == "Set") {
    return refuse_arrays_of_arrays(t, name, std::span(&first, 1), {});
  }
  if (name == "Max" || name == "Min" || name == "Least" || name == "Greatest") {
    return refuse_arrays_of_arrays(t, name, {}, arguments_given);
  }
  const bool by_value = name != "Array";
  const Json* gathered[] = {name == "ArgMin" || name == "ArgMax"
                                ? nullptr
                                : arrow_field(*first, by_value ? "arg" : "value")};
  const Json* ordered[] = {arrow_field(*first, by_value ? "value" : "arg")};
  return refuse_arrays_of_arrays(t, name, gathered, ordered);
}

// A record of one field, "value", holding a list, for the aggregates that pick one of the values
// they read where an array of arrays would be one array of more dimensions: of one length, whose
// element is no list. `value_sql` is the value's text; the record's type is declared.
std::string listed_value_record(const ExprTranslator& t, std::string value_sql, const Type& list) {
  if (t.subquery_translator != nullptr) {
    t.subquery_translator->register_record_type(Type::record({{"value", list}}, false));
  }
  const dialects::RecordLiteralField field[] = {{"value", std::move(value_sql), list}};
  return t.dialect().record_literal(field);
}

// AnyValue and SomeValue of lists there: each list held in a record, read back from the one
// picked.
Outcome pick_listed_value(const ExprTranslator& t, std::string_view name,
                          const CallArguments& arguments, Machine& machine) {
  if (t.dialect().holds_lists_of_lists() || arguments.total() != 1 ||
      arguments.positional.size() != 1) {
    return false;
  }
  const Json* value = arguments.positional.front().second;
  const Type type = t.value_type(*value);
  if (!type.is_list()) return false;
  auto function = t.functions().find(name);
  if (function == t.functions().end()) return false;
  const std::string record = listed_value_record(t, "{0}", type);
  // The record is null exactly where the list is: the same rows take part.
  const std::string picked = support::replace_all(function->second, "{0}", record);
  push_template(machine, t.dialect().subscript(picked, "value", false), {value});
  return true;
}

// Element and ArrayConcat of lists of lists where the engine's array of arrays is one array of
// more dimensions: a subscript reads no inner list there, and arrays whose inner lists differ in
// length do not join.
Outcome refuse_lists_of_lists(const ExprTranslator& t, std::string_view name,
                              const CallArguments& arguments) {
  if (t.dialect().holds_lists_of_lists()) return false;
  for (const Json& entry : *arguments.entries) {
    const Json* list = expression_of(entry);
    if (list == nullptr) continue;
    if (const Type type = t.value_type(*list); type.is_list() && type.element().is_list()) {
      return std::unexpected(CompileError(
          "Engine '" + std::string(t.dialect().name()) + "' has no form of the function " +
          std::string(name) +
          " over lists of lists: its arrays of arrays are one array of more dimensions, whose "
          "elements are not lists."));
    }
    if (name == "Element") break;
  }
  return false;
}

// Size and ArrayLength of a list of lists where the engine's count every inner element.
Outcome outer_length(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  if (arguments.entries->size() != 1) return false;
  const Json* list = expression_of(arguments.entries->front());
  const std::optional<std::string_view> phrase = t.dialect().outer_length_phrase();
  if (list == nullptr || !phrase) return false;
  if (const Type type = t.value_type(*list); !type.is_list() || !type.element().is_list()) {
    return false;
  }
  push_template(machine, std::string(*phrase), {list});
  return true;
}

// The one argument of Sort or Unique and its type, where it is a list.
std::optional<std::pair<const Json*, Type>> list_argument(const ExprTranslator& t,
                                                          const CallArguments& arguments) {
  if (arguments.entries->size() != 1) return std::nullopt;
  const Json* list = expression_of(arguments.entries->front());
  if (list == nullptr) return std::nullopt;
  Type type = t.value_type(*list);
  if (!type.is_list()) return std::nullopt;
  return std::pair{list, std::move(type)};
}

// Sort and Unique order a list's elements. They have no form where the engine would order them
// otherwise than the language: lists of lists that are no lists there (it would order their inner
// elements), records held as JSON text (the host's sort could not compare them, as the least and
// greatest of them are refused), records of several fields kept in name order (the order they
// were written in is not known here).
Outcome refuse_unordered_elements(const ExprTranslator& t, std::string_view name,
                                  const Type& type) {
  const std::string engine = "Engine '" + std::string(t.dialect().name()) + "' ";
  if (type.element().is_list() && !t.dialect().holds_lists_of_lists()) {
    return std::unexpected(CompileError(
        engine + "has no form of the function " + std::string(name) +
        " over lists of lists: its arrays of arrays are one array of more dimensions, whose "
        "elements are not lists."));
  }
  if (!t.dialect().orders_records_and_lists()) {
    Type element = type.element();
    while (element.is_list()) element = element.element();
    if (element.is_record()) return std::unexpected(unordered(t, name));
  }
  if (holds_record_of_fields(type.element()) && t.dialect().ordering_record({}, "")) {
    return std::unexpected(CompileError(
        engine + "cannot take " + std::string(name) +
        " of lists of records of several fields: the engine keeps a record's fields in name "
        "order, while records compare field by field in the order they are written."));
  }
  return false;
}

// Sort of the lists or records that the engine orders otherwise than the language: by each
// element's key, a null element last.
Outcome sort(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  const std::optional<std::pair<const Json*, Type>> argument = list_argument(t, arguments);
  if (!argument) return false;
  const auto& [list, type] = *argument;
  if (auto refused = refuse_unordered_elements(t, "Sort", type); !refused) return refused;
  if (holds_record_of_fields(type.element())) return false;
  const std::optional<std::string> key = t.dialect().ordering_key("quorvel_s", type.element());
  if (!key) return false;
  const dialects::RecordLiteralField element[] = {{"n", "quorvel_s IS NULL", Type::boolean()},
                                                  {"o", *key, Type::any()},
                                                  {"v", "quorvel_s", type.element()}};
  push_template(machine,
                "TRANSFORM(ARRAY_SORT(TRANSFORM({0}, quorvel_s -> " +
                    t.dialect().record_literal(element) + ")), quorvel_s -> " +
                    t.dialect().subscript("quorvel_s", "v", false) + ")",
                {list});
  return true;
}

// Unique keeps the distinct elements in order. Where lists are JSON text, which orders as text,
// the host's sort orders the lists it keeps element by element.
Outcome unique(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  const std::optional<std::pair<const Json*, Type>> argument = list_argument(t, arguments);
  if (!argument) return false;
  const auto& [list, type] = *argument;
  if (auto refused = refuse_unordered_elements(t, "Unique", type); !refused) return refused;
  if (t.dialect().orders_records_and_lists() || !type.element().is_list()) return false;
  auto distinct = t.functions().find("Unique");
  auto sorted = t.functions().find("Sort");
  if (distinct == t.functions().end() || sorted == t.functions().end()) return false;
  push_template(machine, support::replace_all(sorted->second, "{0}", distinct->second), {list});
  return true;
}

// The kind of a scalar literal that an IN list holds: a number or a text; none for anything else
// (a null, a truth value, a list, an expression).
std::optional<std::string_view> scalar_literal_kind(const Json& expression) {
  const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  if (literal->contains(keys::kTheNumber)) return keys::kTheNumber;
  if (literal->contains(keys::kTheString)) return keys::kTheString;
  return std::nullopt;
}

// x in [a, b, c] over a list written out of numbers only or of texts only: x IN (a, b, c), which
// every engine plans as a filter, where the list functions (and SQLite's host function) are
// opaque to the planner, or the engine's form that compares as the join with the list does.
// Both are null for a null x and true or false otherwise.
Outcome in_literal_list(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  if (arguments.entries == nullptr || arguments.entries->size() != 2 || arguments.total() != 2) {
    return false;
  }
  const Json* element = expression_of(arguments.entries->front());
  const Json* list = expression_of(arguments.entries->back());
  const Json::Array* elements = list != nullptr ? list_elements(*list) : nullptr;
  if (element == nullptr || elements == nullptr || elements->empty()) return false;
  std::optional<std::string_view> kind = scalar_literal_kind(elements->front());
  if (!kind || std::ranges::any_of(*elements, [&kind](const Json& value) {
        return scalar_literal_kind(value) != kind;
      })) {
    return false;
  }
  // A filter a join of the rule implies need only hold wherever that join does: the engine's own
  // IN list, whose values take the column's type (see `Dialect::literal_list_membership`).
  if (std::optional<std::string_view> form = t.dialect().literal_list_membership();
      form && !(arguments.implied && t.dialect().implied_list_in_column_type())) {
    push_template(machine, std::string(*form), {element, list});
    return true;
  }
  std::vector<const Json*> values{element};
  std::string sql_template = "({0} IN (";
  for (std::size_t i = 0; i < elements->size(); ++i) {
    if (i > 0) sql_template += ", ";
    sql_template += placeholder(i + 1);
    values.push_back(&(*elements)[i]);
  }
  sql_template += "))";
  push_template(machine, std::move(sql_template), values);
  return true;
}

// x in l where x is a record or a list, on an engine whose own membership would not compare
// them as values (JSON text against parsed JSON, say).
Outcome composite_membership(const ExprTranslator& t, const CallArguments& arguments,
                             Machine& machine) {
  const std::optional<std::string_view> form = t.dialect().composite_membership();
  if (!form || arguments.entries->size() != 2 || arguments.total() != 2) return false;
  const Json* element = expression_of(arguments.entries->front());
  const Json* list = expression_of(arguments.entries->back());
  if (element == nullptr || list == nullptr) return false;
  const Type element_type = t.value_type(*element);
  const Type list_type = t.value_type(*list);
  const auto composite = [](const Type& type) { return type.is_record() || type.is_list(); };
  if (!composite(element_type) && !(list_type.is_list() && composite(list_type.element()))) {
    return false;
  }
  push_template(machine, std::string(*form), {element, list});
  return true;
}

Outcome round(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  if (arguments.entries->size() != 2) return false;
  const Json* value = expression_of((*arguments.entries)[0]);
  const Json* digits = expression_of((*arguments.entries)[1]);
  if (value == nullptr || digits == nullptr) return false;
  push_template(machine, dialects::round_to_digits_template(t.dialect()), {value, digits});
  return true;
}

// The value of a literal whole number from 0 to 2^31 - 1, none for any other expression.
std::optional<std::int64_t> small_whole_literal(const Json& expression) {
  if (!is_integer_literal(expression)) return std::nullopt;
  const Json& number = expression.at(keys::kLiteral).at(keys::kTheNumber);
  const Json* inner = number.is_object() ? number.find(keys::kNumber) : nullptr;
  std::string text = inner != nullptr ? inner->as_str() : number.to_string_fmt(false);
  if (text.empty() || text.front() == '-') return std::nullopt;
  std::int64_t value = 0;
  for (char digit : text) {
    value = value * 10 + (digit - '0');
    if (value > 2147483647) return std::nullopt;
  }
  return value;
}

// Substr with a literal start from 1 on and a literal length: the engine's SUBSTR, where the
// general form computes the bounds for every row (and on DuckDB and PostgreSQL through lambdas
// or subqueries the planner cannot see through).
Outcome counted_substring(const ExprTranslator& t, const CallArguments& arguments,
                          Machine& machine) {
  auto form = t.dialect().counted_substring();
  if (!form || arguments.entries->size() != 3 || arguments.positional.size() != 3) return false;
  const Json* text = expression_of((*arguments.entries)[0]);
  const Json* start = expression_of((*arguments.entries)[1]);
  const Json* length = expression_of((*arguments.entries)[2]);
  if (text == nullptr || start == nullptr || length == nullptr) return false;
  std::optional<std::int64_t> from = small_whole_literal(*start);
  std::optional<std::int64_t> count = small_whole_literal(*length);
  if (!from || !count || *from < 1) return false;
  std::string sql_template =
      support::replace_all(support::replace_all(std::string(*form), "{1}", std::to_string(*from)),
                           "{2}", std::to_string(*count));
  push_template(machine, std::move(sql_template), {text});
  return true;
}

Outcome to_string(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  if (arguments.entries->empty()) return false;
  const Json* argument = expression_of(arguments.entries->front());
  if (argument == nullptr) return false;
  if (t.value_type(*argument) == Type::number()) {
    push_template(machine, std::string(t.dialect().number_to_string()), {argument});
    return true;
  }
  if (auto sql_template = t.dialect().boolean_to_string();
      sql_template && is_boolean_expression(*argument)) {
    push_template(machine, std::string(*sql_template), {argument});
    return true;
  }
  return false;
}

Outcome size(const CallArguments& arguments, Machine& machine) {
  if (arguments.entries->size() != 1) return false;
  const Json::Array* elements = list_elements(argument_of(arguments.entries->front()));
  if (elements == nullptr) return false;
  machine.push_result(std::to_string(elements->size()));
  return true;
}

Outcome array_concat(const CallArguments& arguments, Machine& machine) {
  if (arguments.entries->size() != 2) return false;
  const Json& first = (*arguments.entries)[0];
  const Json& second = (*arguments.entries)[1];
  const Json* other = nullptr;
  if (is_empty_list_literal(argument_of(first))) {
    other = &second;
  } else if (is_empty_list_literal(argument_of(second))) {
    other = &first;
  } else {
    return false;
  }
  const Json* expression = expression_of(*other);
  if (expression == nullptr) return false;
  machine.eval(*expression);
  return true;
}

struct WindowFunction {
  std::string_view name;
  std::string_view sql_template;
};

std::string cast_arguments_message(std::string_view name) {
  return std::string(name) + " requires 2 arguments";
}

// A window function's arguments: the value, the partition, the order, and for a sliding window
// how many rows before.
std::size_t window_arguments(std::string_view name) { return name.starts_with("Window") ? 4 : 3; }

constexpr WindowFunction kWindowFunctions[] = {
    {"CumulativeSum",
     "SUM({0}) OVER (PARTITION BY {1} ORDER BY {2} ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT "
     "ROW)"},
    {"CumulativeMax",
     "MAX({0}) OVER (PARTITION BY {1} ORDER BY {2} ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT "
     "ROW)"},
    {"CumulativeMin",
     "MIN({0}) OVER (PARTITION BY {1} ORDER BY {2} ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT "
     "ROW)"},
    {"WindowSum",
     "SUM({0}) OVER (PARTITION BY {1} ORDER BY {2} ROWS BETWEEN {3} PRECEDING AND CURRENT ROW)"},
    {"WindowMax",
     "MAX({0}) OVER (PARTITION BY {1} ORDER BY {2} ROWS BETWEEN {3} PRECEDING AND CURRENT ROW)"},
    {"WindowMin",
     "MIN({0}) OVER (PARTITION BY {1} ORDER BY {2} ROWS BETWEEN {3} PRECEDING AND CURRENT ROW)"},
};

Outcome window_function(const WindowFunction& window, const CallArguments& arguments,
                        Machine& machine) {
  const std::string name(window.name);
  const std::size_t expected = window_arguments(window.name);
  const Json::Array& entries = *arguments.entries;
  std::vector<const Json*> values;
  for (std::size_t i = 0; i < expected; ++i) {
    const Json* expression = expression_of(entries[i]);
    if (expression == nullptr) {
      return std::unexpected(CompileError(name + " missing argument " + std::to_string(i)));
    }
    values.push_back(expression);
  }
  machine.combine(Task::Kind::Placeholders, expected, std::string(window.sql_template));
  for (std::size_t i = expected; i-- > 0;) {
    const Json& value = *values[i];
    // The partition and the order may list several expressions.
    if ((i == 1 || i == 2) && is_list_literal(value)) {
      const Json::Array* elements = list_elements(value);
      const std::size_t count = elements != nullptr ? elements->size() : 0;
      machine.combine(Task::Kind::Join, count);
      if (elements != nullptr) {
        for (auto it = elements->rbegin(); it != elements->rend(); ++it) machine.eval(*it);
      }
    } else {
      machine.eval(value);
    }
  }
  return true;
}

// The key a library form of ArgMin, ArgMax, their K forms or Array orders by (the placeholder's
// name), and the function as the program calls it; none for any other template. SQLite's library
// calls the host's aggregates ArgMin(item, key, limit) and ArgMax(item, key, limit); BigQuery's
// gathers with ARRAY_AGG(... order by [{key}]...).
std::optional<std::pair<std::string_view, std::string>> ordered_library_key(
    std::string_view sql_template) {
  std::size_t call = sql_template.find("ArgMin({");
  if (call == std::string_view::npos) call = sql_template.find("ArgMax({");
  if (call != std::string_view::npos) {
    const std::size_t open = sql_template.find(", {", call);
    const std::size_t close = sql_template.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    // Array orders by its arg, keeping every row.
    std::string name(sql_template.substr(call, 6));
    const std::string_view rest = sql_template.substr(close + 1);
    if (rest.starts_with(", null)")) name = "Array";
    if (rest.starts_with(", {k})")) name += "K";
    return std::pair{sql_template.substr(open + 3, close - open - 3), std::move(name)};
  }
  if (!sql_template.starts_with("ARRAY_AGG(")) return std::nullopt;
  std::size_t open = sql_template.find("order by");
  if (open == std::string_view::npos) return std::nullopt;
  open = sql_template.find_first_not_of(' ', open + 8);
  if (open == std::string_view::npos || sql_template.substr(open, 2) != "[{") return std::nullopt;
  const std::size_t close = sql_template.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string name = sql_template.starts_with("ARRAY_AGG({value}")          ? "Array"
                     : sql_template.find(" desc") != std::string_view::npos ? "ArgMax"
                                                                            : "ArgMin";
  if (name != "Array" && sql_template.find("limit {") != std::string_view::npos) name += "K";
  return std::pair{sql_template.substr(open + 2, close - open - 2), std::move(name)};
}

// Where the engine orders no records and lists, the library forms that order by one have none.
Outcome refuse_unordered_key(const ExprTranslator& t, std::string_view sql_template,
                             std::span<const std::string> names,
                             std::span<const Json* const> values) {
  if (t.dialect().orders_records_and_lists()) return false;
  const auto ordered = ordered_library_key(sql_template);
  if (!ordered) return false;
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (names[i] != ordered->first) continue;
    const Type type = t.value_type(*values[i]);
    if (type.is_record() || type.is_list()) return std::unexpected(unordered(t, ordered->second));
  }
  return false;
}

// Where an array of arrays is one array of more dimensions, the engine's library writes ArgMin,
// ArgMax, their K forms and Array as SqlExpr of ARRAY_AGG over an arrow's arg ordered by its
// value, or its value ordered by its arg. A list gathered into a list, or a list of lists ordered
// by, has no form; the one list ArgMin and ArgMax pick is held in a record while they gather it.
Outcome hold_listed_args(const ExprTranslator& t, std::string& sql_template,
                         std::span<const std::string> names, std::span<const Json* const> values) {
  if (t.dialect().holds_lists_of_lists()) return false;
  static constexpr std::string_view kGatherArg = "(ARRAY_AGG({arg} order by {value}";
  const bool by_value = sql_template.starts_with(kGatherArg);
  if (!by_value && sql_template != "ARRAY_AGG({value} order by {arg})") return false;
  const Json* arg = nullptr;
  const Json* value = nullptr;
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (names[i] == "arg") arg = values[i];
    if (names[i] == "value") value = values[i];
  }
  if (arg == nullptr || value == nullptr) return false;
  const bool picks_one = by_value && sql_template.ends_with("[1]");
  std::string name = !by_value                                          ? "Array"
                     : sql_template.find(" desc)") != std::string::npos ? "ArgMax"
                                                                        : "ArgMin";
  if (by_value && !picks_one) name += "K";
  const Json* gathered[] = {picks_one ? nullptr : by_value ? arg : value};
  const Json* ordered[] = {by_value ? value : arg};
  if (auto refused = refuse_arrays_of_arrays(t, name, gathered, ordered); !refused) return refused;
  if (!picks_one) return false;
  const Type type = t.value_type(*arg);
  if (!type.is_list()) return false;
  sql_template =
      t.dialect().subscript("(ARRAY_AGG(" + listed_value_record(t, "{arg}", type) +
                                sql_template.substr(std::string_view("(ARRAY_AGG({arg}").size()),
                            "value", false);
  return false;
}

// The engine's library sorts structs of an arrow's value and arg: ArgMin, ArgMax and their K
// forms by the value, Array by the arg. Where the engine orders what is sorted by otherwise than
// the language, every use of it in the template reads its ordering key instead, which is null
// exactly where it is.
void key_sorted_placeholder(const ExprTranslator& t, std::string& sql_template,
                            std::span<const std::string> names,
                            std::span<const Json* const> values) {
  std::string sorted;
  if (sql_template.find("STRUCT({value} AS value, {arg} AS arg)") != std::string::npos) {
    sorted = "{value}";
  } else if (sql_template.find("{arg} AS arg, {value} AS value)") != std::string::npos) {
    sorted = "{arg}";
  } else {
    return;
  }
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if ("{" + names[i] + "}" != sorted) continue;
    std::optional<std::string> key = written_order_key(t, *values[i], sorted);
    if (!key) key = t.dialect().ordering_key(sorted, t.value_type(*values[i]));
    if (!key) return;
    std::string keyed;
    std::size_t from = 0;
    for (std::size_t at; (at = sql_template.find(sorted, from)) != std::string::npos;
         from = at + sorted.size()) {
      keyed.append(sql_template, from, at - from);
      keyed += *key;
    }
    keyed.append(sql_template, from);
    sql_template = std::move(keyed);
    return;
  }
}

// The engine's library orders ArgMin, ArgMax and their K forms by an arrow's value, Array by its
// arg, with "order by {value}" or "order by {arg}". Where the engine orders a record of several
// fields otherwise than the language, it orders by the record's written-order key instead; where
// that order is not known the call is refused.
Outcome written_order_placeholder(const ExprTranslator& t, std::string& sql_template,
                                  std::span<const std::string> names,
                                  std::span<const Json* const> values) {
  if (!t.dialect().ordering_record({}, "")) return false;
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    const std::string placeholder = "{" + names[i] + "}";
    const std::string phrase = "order by " + placeholder;
    if (names[i] != "value" && names[i] != "arg") continue;
    if (sql_template.find(phrase) == std::string::npos &&
        sql_template.find("STRUCT(" + placeholder + " AS") == std::string::npos) {
      continue;
    }
    const bool by_arg = names[i] == "arg";
    std::string name = by_arg ? "Array"
                       : sql_template.find(" desc") != std::string::npos ||
                               sql_template.find(", false)") != std::string::npos
                           ? "ArgMax"
                           : "ArgMin";
    if (!by_arg && (sql_template.find("[1:") != std::string::npos ||
                    sql_template.find("SLICE(") != std::string::npos)) {
      name += "K";
    }
    if (auto refused = refuse_unwritten_order(t, name, values[i]); !refused) return refused;
    if (sql_template.find(phrase) == std::string::npos) continue;
    const std::optional<std::string> key = written_order_key(t, *values[i], placeholder);
    if (key) sql_template = support::replace_all(sql_template, phrase, "order by " + *key);
  }
  return false;
}

// The items of the host's ArgMin and ArgMax that the library's forms call (the first argument,
// ArgMin({item}, ...)), written as the host takes them.
void host_items(const ExprTranslator& t, std::string& sql_template,
                std::span<const std::string> names, std::span<const Json* const> values) {
  for (std::string_view call : {"ArgMin({", "ArgMax({"}) {
    const std::size_t at = sql_template.find(call);
    if (at == std::string::npos) continue;
    const std::size_t open = at + call.size() - 1;
    const std::size_t close = sql_template.find('}', open);
    if (close == std::string::npos) return;
    const std::string placeholder = sql_template.substr(open, close - open + 1);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
      if ("{" + names[i] + "}" != placeholder) continue;
      const std::string item = t.dialect().host_item(placeholder, t.value_type(*values[i]));
      if (item != placeholder) sql_template = support::replace_all(sql_template, placeholder, item);
      return;
    }
  }
}

Outcome sql_expr(const ExprTranslator& t, const CallArguments& arguments, Machine& machine) {
  // The template is the literal's own text: unquoting the engine's SQL literal would keep its
  // escapes (doubled quotes, backslashes), which are no SQL outside a literal.
  const std::string* sql_template = string_literal_text(*arguments.positional[0].second);
  Task task;
  task.kind = Task::Kind::SqlExpr;
  task.text = *sql_template;
  std::vector<const Json*> values;
  std::vector<const Json*> named_values;
  if (arguments.positional.size() >= 2) {
    const Json& second = *arguments.positional[1].second;
    const Json* record = second.is_object() ? second.find(keys::kRecord) : nullptr;
    const Json* entries =
        record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
    if (entries != nullptr && !entries->as_array().empty()) {
      for (const Json& entry : entries->as_array()) {
        const Json& field = entry.at(keys::kField);
        task.names.push_back(field.is_int() ? std::to_string(field.as_int()) : field.as_str());
        named_values.push_back(&argument_of(entry));
      }
    } else {
      values.push_back(&second);
    }
  }
  // Further positional arguments fill {0}, {1}, ...; a record's values fill their names.
  for (std::size_t i = 2; i < arguments.positional.size(); ++i) {
    values.push_back(arguments.positional[i].second);
  }
  if (auto refused = refuse_unordered_key(t, task.text, task.names, named_values); !refused) {
    return refused;
  }
  if (auto refused = hold_listed_args(t, task.text, task.names, named_values); !refused) {
    return refused;
  }
  if (auto refused = written_order_placeholder(t, task.text, task.names, named_values); !refused) {
    return refused;
  }
  key_sorted_placeholder(t, task.text, task.names, named_values);
  // One library ArgMax or ArgMin of the host a statement may read the row of a lone extreme of
  // the engine's instead (the form extreme_rows).
  if (const auto arg = std::ranges::find(task.names, "a");
      t.extreme_row_free && arg != task.names.end()) {
    const Json& item = *named_values[static_cast<std::size_t>(arg - task.names.begin())];
    if (auto row = t.dialect().extreme_row_template(task.text, t.value_type(item))) {
      task.text = std::move(*row);
      t.extreme_row_free = false;
    }
  }
  host_items(t, task.text, task.names, named_values);
  // The library's sorted list of ArgMaxK or ArgMinK, cut to a constant k, may keep the k best by
  // a heap instead (the form k_best).
  const auto count = std::ranges::find(task.names, "lim");
  if (count != task.names.end()) {
    const Json* k = named_values[static_cast<std::size_t>(count - task.names.begin())];
    if (auto whole = small_whole_literal(*k)) {
      if (auto heap = t.dialect().k_best_template(task.text, *whole)) task.text = *heap;
    }
  }
  // The library's forms of the aggregates that gather or order values by ARRAY_AGG.
  if (support::ascii_upper(task.text).find("ARRAY_AGG(") != std::string::npos) {
    for (const Json* value : values) machine.note_aggregated_constant(value);
    for (const Json* value : named_values) machine.note_aggregated_constant(value);
  }
  task.positional = values.size();
  values.insert(values.end(), named_values.begin(), named_values.end());
  task.count = values.size();
  machine.work.push_back(std::move(task));
  for (auto it = values.rbegin(); it != values.rend(); ++it) machine.eval(**it);
  return true;
}

// IS NULL of a value of a composite type tests its fields (true where every field is null, IS
// NOT NULL only where none is), yet a record of null fields is no null value: `is`, `is not` and
// IsNull test the record itself.
Outcome record_null_test(const ExprTranslator& t, std::string_view name,
                         const CallArguments& arguments, Machine& machine) {
  if (!t.dialect().declares_record_types()) return false;
  std::vector<const Json*> operands;
  for (const Json& entry : *arguments.entries) operands.push_back(expression_of(entry));
  if (operands.size() != (name == "IsNull" ? 1u : 2u)) return false;
  bool record = false;
  for (const Json* operand : operands) {
    if (operand == nullptr) return false;
    record = record || t.value_type(*operand).is_record();
  }
  if (!record) return false;
  push_template(machine,
                name == "IsNull" ? "({0} IS NOT DISTINCT FROM NULL)"
                : name == "is"   ? "({0} IS NOT DISTINCT FROM {1})"
                                 : "({0} IS DISTINCT FROM {1})",
                operands);
  return true;
}

Outcome flag_value(const CallArguments& arguments, Machine& machine) {
  const std::string* name = string_literal_text(*arguments.positional[0].second);
  machine.combine(Task::Kind::FlagValue, arguments.total(), *name);
  arguments.push_evals(machine);
  return true;
}

}  // namespace

std::vector<std::string> written_set_keys(const ExprTranslator& t, const Json& expression) {
  std::vector<std::string> keys;
  const Type type = t.value_type(expression);
  if (!is_named_record(type) || !holds_record_of_fields(type)) return keys;
  const Json* written = written_record(expression);
  if (written == nullptr || !ordering_keys(t, *written, type, "{0}", 0, keys)) keys.clear();
  return keys;
}

std::optional<std::string> written_order_key(const ExprTranslator& t, const Json& expression,
                                             const std::string& sql) {
  const std::optional<std::vector<std::string>> keys = written_order_keys(t, expression, sql);
  if (!keys || keys->empty()) return std::nullopt;
  return t.dialect().ordering_record(*keys, sql);
}

std::optional<std::string> special_form_refusal(std::string_view name,
                                                const CallArguments& arguments) {
  const std::string written(name);
  for (const WindowFunction& window : kWindowFunctions) {
    if (window.name != name) continue;
    const std::size_t expected = window_arguments(name);
    const std::size_t given = arguments.entries != nullptr ? arguments.entries->size() : 0;
    if (given == expected) return std::nullopt;
    return written + " requires " + std::to_string(expected) + " arguments, got " +
           std::to_string(given);
  }
  if (name == "Cast" || name == "TryCast") {
    if (arguments.total() == 2) return std::nullopt;
    return cast_arguments_message(name);
  }
  if (name == "SqlExpr") {
    if (arguments.positional.empty()) return "SqlExpr requires at least one positional argument";
    if (string_literal_text(*arguments.positional[0].second) == nullptr) {
      return "SqlExpr must have first argument be a string literal";
    }
  }
  if (name == "FlagValue") {
    if (arguments.positional.size() != 1) return "FlagValue requires exactly 1 argument";
    if (string_literal_text(*arguments.positional[0].second) == nullptr) {
      return "FlagValue argument must be a string literal";
    }
  }
  return std::nullopt;
}

Outcome special_function(const ExprTranslator& t, std::string_view name,
                         const CallArguments& arguments, Machine& machine) {
  // A cast's count is judged once its arguments are written, so that one unbound is named first.
  if (name != "Cast" && name != "TryCast") {
    if (auto refusal = special_form_refusal(name, arguments)) {
      return std::unexpected(CompileError(std::move(*refusal)));
    }
  }
  if (name == "ToInt64") {
    if (auto taken = to_int64(t, arguments, machine); !taken || *taken) return taken;
  }
  if ((name == "Min" || name == "Max") && !t.dialect().orders_records_and_lists() &&
      arguments.entries->size() == 1) {
    // Where the engine orders no records, those whose fields it orders go by their fields.
    const Json* argument = expression_of(arguments.entries->front());
    if (argument != nullptr && t.value_type(*argument).is_record()) {
      if (auto taken = record_min_max(t, name, arguments, machine); !taken || *taken) return taken;
    }
  }
  if (name == "Min" || name == "Max" || name == "Least" || name == "Greatest" || name == "ArgMin" ||
      name == "ArgMax" || name == "Array") {
    if (auto taken = refuse_unordered(t, name, arguments); !taken) return taken;
  }
  if ((name == "ArgMin" || name == "ArgMax" || name == "Array") && arguments.entries->size() == 1) {
    if (const Json* arrow = expression_of(arguments.entries->front())) {
      const Json* ordered = arrow_field(*arrow, name == "Array" ? "arg" : "value");
      if (auto refused = refuse_unwritten_order(t, name, ordered); !refused) return refused;
    }
  }
  if (name == "List" || name == "Set" || name == "Min" || name == "Max" || name == "Least" ||
      name == "Greatest" || name == "ArgMin" || name == "ArgMax" || name == "ArgMinK" ||
      name == "ArgMaxK" || name == "Array") {
    if (auto taken = refuse_called_arrays_of_arrays(t, name, arguments); !taken) return taken;
  }
  if (name == "AnyValue" || name == "SomeValue") {
    if (auto taken = pick_listed_value(t, name, arguments, machine); !taken || *taken) {
      return taken;
    }
  }
  if (name == "Min" || name == "Max") {
    if (auto taken = boolean_min_max(t, name, arguments, machine); !taken || *taken) return taken;
    if (auto taken = record_min_max(t, name, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Least" || name == "Greatest") {
    if (auto taken = least_greatest(t, name, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Round") {
    if (auto taken = round(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "in") {
    if (auto taken = refuse_lists_of_lists(t, name, arguments); !taken) return taken;
    if (auto taken = in_literal_list(t, arguments, machine); !taken || *taken) return taken;
    if (auto taken = composite_membership(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Sort") {
    if (auto taken = sort(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Unique") {
    if (auto taken = unique(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Substr") {
    if (auto taken = counted_substring(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "ToString") {
    if (auto taken = to_string(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Size") {
    if (auto taken = size(arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Size" || name == "ArrayLength") {
    if (auto taken = outer_length(t, arguments, machine); !taken || *taken) return taken;
  }
  if (name == "Element" || name == "ArrayConcat") {
    if (auto taken = refuse_lists_of_lists(t, name, arguments); !taken) return taken;
  }
  if (name == "ArrayConcat") {
    if (auto taken = array_concat(arguments, machine); !taken || *taken) return taken;
  }
  for (const WindowFunction& window : kWindowFunctions) {
    if (window.name == name) return window_function(window, arguments, machine);
  }
  if (name == "SqlExpr") return sql_expr(t, arguments, machine);
  if (name == "Cast" || name == "TryCast") {
    machine.combine(Task::Kind::Cast, arguments.total(), std::string(name));
    arguments.push_evals(machine);
    return true;
  }
  if (name == "If" && arguments.total() == 3) {
    machine.combine(Task::Kind::Template, 3, std::string(kIfForm));
    arguments.push_evals(machine);
    return true;
  }
  if (name == "FlagValue") return flag_value(arguments, machine);
  if (name == "IsNull" && arguments.total() == 1 && arguments.positional.size() == 1) {
    const Json& argument = *arguments.positional.front().second;
    if (const Json* combine = argument.is_object() ? argument.find(keys::kCombine) : nullptr) {
      QUORVEL_TRY(auto absence, t.convert_absence(*combine));
      if (absence) {
        machine.push_result(std::move(*absence));
        return true;
      }
    }
  }
  if (name == "is" || name == "is not" || name == "IsNull") {
    if (auto taken = record_null_test(t, name, arguments, machine); !taken || *taken) return taken;
  }
  return arrow_aggregation(t, name, arguments, machine);
}

std::expected<std::string, CompileError> combine_special(const ExprTranslator& t, const Task& task,
                                                         std::span<std::string> results) {
  switch (task.kind) {
    case Task::Kind::SqlExpr: {
      // One scan over the template: a value holding "{1}" or "{x}" stays as written.
      std::vector<std::string> keys;
      for (std::size_t i = 0; i < task.positional; ++i) keys.push_back(std::to_string(i));
      for (const std::string& name : task.names) keys.push_back(name);
      std::vector<std::pair<std::string_view, std::string_view>> values;
      for (std::size_t i = 0; i < keys.size() && i < results.size(); ++i) {
        values.emplace_back(keys[i], results[i]);
      }
      return support::fill_named_placeholders(task.text, values);
    }
    case Task::Kind::Cast: {
      if (results.size() != 2) {
        return std::unexpected(CompileError(cast_arguments_message(task.text)));
      }
      std::string_view type = strip_quotes(strip_quotes(results[1], '\''), '"');
      std::string_view function = task.text == "Cast" ? "CAST(" : "TRY_CAST(";
      return std::string(function) + results[0] + " AS " + std::string(type) + ")";
    }
    case Task::Kind::FlagValue: {
      auto found = t.flags().find(task.text);
      if (found == t.flags().end()) {
        return std::unexpected(CompileError("Undefined flag: " + task.text));
      }
      return dialects::text_literal(t.dialect(), found->second);
    }
    case Task::Kind::Placeholders: return apply_template(task.text, results);
    case Task::Kind::Join: {
      std::string out;
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out += ", ";
        out += results[i];
      }
      return out;
    }
    default: break;
  }
  support::fault("not a task of a special function");
}

}  // namespace quorvel::compiler::expr_translate::translation

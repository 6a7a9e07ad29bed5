// Expression to SQL: one loop over an explicit work stack, so that nesting depth costs heap, not
// call stack. Variables, literals, records, subscripts, conditionals and calls are written here;
// the calls the translator compiles itself are in special_functions, format and
// arrow_aggregations.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/expr_translate/format.h"
#include "compiler/expr_translate/function_tables.h"
#include "compiler/expr_translate/task_machine.h"
#include "compiler/expr_translate/type_hints.h"
#include "parser/disjunction_trap.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/fault.h"
#include "support/stack_guard.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::expr_translate {

using parser::Json;
using type_inference::Type;

namespace translation {

const Json& argument_of(const Json& entry) {
  const Json& value = entry.at(keys::kValue);
  must_be_object(value);
  const Json* expression = value.find(keys::kExpression);
  return expression != nullptr ? *expression : value;
}

const Json* expression_of(const Json& entry) {
  const Json& value = entry.at(keys::kValue);
  must_be_object(value);
  return value.find(keys::kExpression);
}

CallArguments call_arguments(const Json& call) {
  CallArguments arguments;
  arguments.entries = &call.at(keys::kRecord).at(keys::kFieldValue).as_array();
  arguments.implied = call.contains(keys::kImpliedFilter);
  for (const Json& entry : *arguments.entries) {
    const Json& field = entry.at(keys::kField);
    if (field.is_int()) {
      arguments.positional.emplace_back(field.as_int(), &argument_of(entry));
    } else {
      arguments.named.emplace_back(field.as_str(), &argument_of(entry));
    }
  }
  std::ranges::stable_sort(arguments.positional, {}, &std::pair<std::int64_t, const Json*>::first);
  return arguments;
}

void CallArguments::push_evals(Machine& machine) const {
  for (auto it = named.rbegin(); it != named.rend(); ++it) machine.eval(*it->second);
  for (auto it = positional.rbegin(); it != positional.rend(); ++it) machine.eval(*it->second);
}

std::string_view strip_quotes(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

const std::string* string_literal_text(const Json& expression) {
  if (!expression.is_object()) return nullptr;
  const Json* literal = expression.find(keys::kLiteral);
  if (literal == nullptr || !literal->is_object()) return nullptr;
  const Json* text = literal->find(keys::kTheString);
  if (text == nullptr) return nullptr;
  if (text->is_str()) return &text->as_str();
  if (text->is_object()) {
    if (const Json* inner = text->find(keys::kTheString)) return &inner->as_str();
  }
  return nullptr;
}

}  // namespace translation

namespace {

// The most of a count of arguments without an upper bound.
constexpr std::size_t kNoMost = static_cast<std::size_t>(-1);

// How many arguments a template written with positional placeholders ("{0}" to "{9}") takes:
// one past the highest it holds; 0 for a template of other placeholders.
std::size_t positional_arguments(std::string_view sql_template) {
  for (std::size_t count = 10; count > 0; --count) {
    if (sql_template.find("{" + std::to_string(count - 1) + "}") != std::string_view::npos) {
      return count;
    }
  }
  return 0;
}

// The argument counts a table's form takes: as many as the places of a form written with "{0}"
// to "{9}"; one a "%s" of a base or engine form, or none where it has no place at all. Nothing
// for a bulk form, whose one "%s" holds the arguments of the engine's function of that name,
// whatever their count, nor for the base functions whose one "%s" holds a list on purpose.
std::optional<ArityRange> template_places(std::string_view name, std::string_view sql_template,
                                          bool tabled) {
  if (std::size_t wanted = positional_arguments(sql_template); wanted > 0) {
    return ArityRange{wanted, wanted};
  }
  if (!tabled) {
    std::optional<BulkCounts> counts = bulk_counts(name);
    if (!counts) return std::nullopt;
    return ArityRange{counts->least, counts->most.value_or(kNoMost)};
  }
  static constexpr std::string_view kOpen[] = {"Aggr",  "Constraint", "Container",      "Format",
                                               "Least", "Greatest",   "ValueOfUnnested"};
  if (std::ranges::find(kOpen, name) != std::end(kOpen)) return std::nullopt;
  std::size_t places = 0;
  for (std::size_t at = sql_template.find("%s"); at != std::string_view::npos;
       at = sql_template.find("%s", at + 2)) {
    ++places;
  }
  // Every engine trims the characters a second argument names; the translator writes Round to
  // digits itself.
  if ((name == "Trim" || name == "Round") && places == 1) return ArityRange{1, 2};
  return ArityRange{places, places};
}

// The format string of a call of Format, when its first argument is a string literal.
const std::string* literal_format(const translation::CallArguments& arguments) {
  const bool first = !arguments.positional.empty() && arguments.positional.front().first == 0;
  return first ? translation::string_literal_text(*arguments.positional.front().second) : nullptr;
}

std::string wrong_count(std::string_view name, ArityRange range, std::size_t total) {
  const std::string most =
      range.max == kNoMost ? std::string(" or more") : "-" + std::to_string(range.max);
  return "Built-in function " + std::string(name) + " expects " + std::to_string(range.min) + most +
         " arguments, got " + std::to_string(total);
}

// `sql_template` (one call over all its arguments) applied to `arguments` as calls of at most
// `most` arguments each, nested: the calls of groups, then a call of their values. A group of
// one is its value itself (MAX of one argument is SQLite's aggregate).
std::string grouped_calls(std::string_view sql_template, std::span<std::string> arguments,
                          std::size_t most) {
  std::vector<std::string> level(std::make_move_iterator(arguments.begin()),
                                 std::make_move_iterator(arguments.end()));
  while (level.size() > most) {
    std::vector<std::string> next;
    for (std::size_t from = 0; from < level.size(); from += most) {
      const std::size_t to = std::min(level.size(), from + most);
      if (to - from == 1) {
        next.push_back(std::move(level[from]));
        continue;
      }
      next.push_back(
          apply_template(sql_template, std::span<std::string>(level).subspan(from, to - from)));
    }
    level = std::move(next);
  }
  return apply_template(sql_template, level);
}

// The functions of the tables that an engine computes only over a window of rows: written as
// their template alone, with no OVER clause, every engine refuses them.
constexpr std::string_view kWindowFunctions[] = {"CumeDist",    "DenseRank", "FirstValue", "Lag",
                                                 "LastValue",   "Lead",      "NthValue",   "Ntile",
                                                 "PercentRank", "Rank",      "RowNumber"};

std::optional<std::string> window_function_refusal(std::string_view name,
                                                   std::string_view sql_template) {
  if (std::ranges::find(kWindowFunctions, name) == std::end(kWindowFunctions) ||
      sql_template.find(" OVER") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(name) +
         " is a window function: its SQL needs an OVER clause, which a rule does not write. "
         "Compute the value with an aggregation or a combine over the rows it is about instead.";
}

// The refusal of a call of the function `name`, written by `sql_template` (a form of the base or
// the engine's own table when `tabled`), with `total` arguments, where the count does not fill
// the form. A template's placeholder left without its argument would stay in the SQL as written,
// and an argument past its places would be left out of it unsaid or crowd a function of one
// argument (a function of a known count of arguments may leave some out on purpose, as
// MagicalEntangle's plain form does).
std::optional<std::string> template_arity_refusal(std::string_view name, std::size_t total,
                                                  std::string_view sql_template, bool tabled) {
  if (auto refusal = window_function_refusal(name, sql_template)) return refusal;
  const auto range = ExprTranslator::built_in_function_arity_range(name);
  if (range && (total < range->min || total > range->max)) {
    return wrong_count(name, *range, total);
  }
  if (range) {
    if (std::size_t wanted = positional_arguments(sql_template); total < wanted) {
      return wrong_count(name, ArityRange{wanted, wanted}, total);
    }
  } else if (auto places = template_places(name, sql_template, tabled);
             places && (total < places->min || total > places->max)) {
    return wrong_count(name, *places, total);
  }
  return std::nullopt;
}

using translation::CallArguments;
using translation::Machine;
using translation::must_be_object;
using translation::Task;

// Names as the messages list them: ["a", "b"].
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += names[i];
    out += '"';
  }
  return out + "]";
}

// The comparisons whose operands may be lists (ordering asks for atomic values).
bool is_comparison(std::string_view name) { return name == "==" || name == "!="; }

// The second operand of a call of two, in the order the operator's template takes them.
const Json* right_operand(const CallArguments& arguments) {
  if (arguments.total() != 2) return nullptr;
  if (arguments.positional.size() == 2) return arguments.positional[1].second;
  return arguments.named.back().second;
}

bool starts_with_capital(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

// The text of a number literal's value: an integer's digits, the "number" string of an object,
// or the compact JSON text of anything else.
std::string number_text(const Json& value) {
  if (value.is_int()) return std::to_string(value.as_int());
  if (value.is_object()) {
    if (const Json* number = value.find(keys::kNumber)) return number->as_str();
  }
  return value.to_string_fmt(false);
}

// "Infinity", "-Infinity" or "NaN" for the number words the parser reads (inf, infinity, nan,
// in any case, with a sign); none for a finite number's text.
std::optional<std::string_view> non_finite_value(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const std::string word = support::ascii_upper(text);
  if (word == "NAN") return "NaN";
  if (word != "INF" && word != "INFINITY") return std::nullopt;
  return negative ? "-Infinity" : "Infinity";
}

}  // namespace

namespace translation {

std::optional<std::string> constant_field_name(const Json& field) {
  if (!field.is_object()) return std::nullopt;
  const Json* literal = field.find(keys::kLiteral);
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  if (const std::string* text = translation::string_literal_text(field)) return *text;
  if (const Json* number = literal->find(keys::kTheNumber)) {
    std::string text = number_text(*number);
    if (!text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
      return text;
    }
    return std::nullopt;
  }
  if (const Json* symbol = literal->find(keys::kTheSymbol)) {
    return symbol->at(keys::kSymbol).as_str();
  }
  return std::nullopt;
}

const Json* record_field_argument(const Json& expression, std::string_view name) {
  if (!expression.is_object()) return nullptr;
  const Json* record = expression.find(keys::kRecord);
  if (record == nullptr || !record->is_object()) return nullptr;
  const Json* entries = record->find(keys::kFieldValue);
  if (entries == nullptr) return nullptr;
  for (const Json& entry : entries->as_array()) {
    const Json& field = entry.at(keys::kField);
    if (parser::field_name(field) == name ||
        (field.is_int() && std::to_string(field.as_int()) == name)) {
      return &translation::argument_of(entry);
    }
  }
  return nullptr;
}

void Machine::note_aggregated_constant(const Json* expression) {
  // Read as eval_subscript reads it: a constant field of a record literal is that field's value.
  for (int depth = 0; expression != nullptr && expression->is_object() && depth < 64; ++depth) {
    if (expression->contains(keys::kLiteral)) {
      aggregated_constants.insert(expression);
      return;
    }
    const Json* subscript = expression->find(keys::kSubscript);
    if (subscript == nullptr || !subscript->is_object()) return;
    const Json* record = subscript->find(keys::kRecord);
    const Json* field = subscript->find(keys::kSubscript);
    if (record == nullptr || field == nullptr) return;
    std::optional<std::string> name = constant_field_name(*field);
    if (!name) return;
    expression = record_field_argument(*record, *name);
  }
}

}  // namespace translation

namespace {

using translation::constant_field_name;
using translation::record_field_argument;

class Translation {
 public:
  explicit Translation(const ExprTranslator& translator) : t_(translator) {}

  std::expected<std::string, CompileError> run(const Json& expression, bool passed_whole = false) {
    if (passed_whole) m_.passed_whole.insert(&expression);
    m_.eval(expression);
    while (!m_.work.empty()) {
      Task task = std::move(m_.work.back());
      m_.work.pop_back();
      if (task.kind == Task::Kind::Eval) {
        QUORVEL_RETURN_IF_ERROR(eval(*task.node));
        continue;
      }
      if (m_.results.size() < task.count) support::fault("translation task lacks its results");
      const std::size_t at = m_.results.size() - task.count;
      if (appended_to_argument(task, at)) continue;
      for (std::size_t i = at; i < m_.results.size(); ++i) m_.settled(i);
      auto first = m_.results.begin() + static_cast<std::ptrdiff_t>(at);
      std::vector<std::string> results(std::make_move_iterator(first),
                                       std::make_move_iterator(m_.results.end()));
      m_.results.erase(first, m_.results.end());
      m_.fronts.resize(at);
      QUORVEL_TRY(auto text, combine(task, results));
      if (text.size() > kMaxExpressionBytes) return std::unexpected(too_large_error());
      m_.push_result(std::move(text));
    }
    if (m_.results.empty()) return std::string();
    return std::move(m_.settled(m_.results.size() - 1));
  }

 private:
  using Step = std::expected<void, CompileError>;

  // Forms that write an argument twice (a null test beside the value, a sign test beside the
  // quotient) double a chain's text at every level it is inlined: past this the expression is
  // refused rather than grown until memory runs out.
  static constexpr std::size_t kMaxExpressionBytes = std::size_t{64} << 20;

  static CompileError too_large_error() {
    return CompileError(
        "The SQL of this expression passes 64 MB: a function whose form writes an argument "
        "twice is applied to the value of another, level after level, and each level doubles "
        "it. Keep a predicate on the way as a table of its own with @Ground.");
  }

  Step eval(const Json& node) {
    if (!node.is_object()) {
      return std::unexpected(
          CompileError("Expected object expression, got: " + node.to_string_fmt(false)));
    }
    if (const Json* variable = node.find(keys::kVariable)) return eval_variable(node, *variable);
    if (const Json* literal = node.find(keys::kLiteral)) return eval_literal(node, *literal);
    if (const Json* call = node.find(keys::kCall)) return eval_call(*call);
    if (const Json* record = node.find(keys::kRecord)) return eval_record(node, *record);
    if (const Json* subscript = node.find(keys::kSubscript)) {
      return eval_subscript(node, *subscript);
    }
    if (const Json* implication = node.find(keys::kImplication)) {
      return eval_implication(*implication);
    }
    if (const Json* aggregation = node.find(keys::kAggregation)) {
      // The aggregating operator itself is written by rule translation.
      if (const Json* expression = aggregation->find(keys::kExpression)) {
        m_.eval(*expression);
        return {};
      }
    }
    if (const Json* combine = node.find(keys::kCombine)) {
      QUORVEL_TRY(auto text, t_.convert_combine(*combine));
      m_.push_result(std::move(text));
      return {};
    }
    if (const Json* rule = node.find(keys::kSemiJoin)) {
      const Json* gate = node.find(keys::kSemiJoinGate);
      QUORVEL_TRY(auto text,
                  gate != nullptr ? t_.convert_gated_semi_join_rows(*rule, *gate)
                  : node.contains(keys::kSemiJoinMatches)
                      ? t_.convert_semi_join_matches(*rule, node.find(keys::kSemiJoinTest),
                                                     node.find(keys::kSemiJoinValues))
                      : t_.convert_semi_join(*rule));
      m_.push_result(std::move(text));
      return {};
    }
    std::vector<std::string_view> keys;
    for (const auto& [key, value] : node.as_object()) {
      if (key != keys::kType && key != keys::kExpressionHeritage) keys.push_back(key);
    }
    if (keys.empty()) return std::unexpected(CompileError("Empty expression"));
    return std::unexpected(CompileError("Unknown expression type: " + quoted_list(keys)));
  }

  // A null where the context wants a list is the engine's typed null array, where it has one.
  std::string null_value(const Json& node) const {
    auto hint = t_.type_hints.find(node_identity(node));
    if (hint != t_.type_hints.end() && hint->second.is_list()) {
      if (auto typed = t_.dialect().typed_array("null", hint->second.element())) return *typed;
    }
    return "null";
  }

  Step eval_variable(const Json& node, const Json& variable) {
    std::string name = variable.at(keys::kVarName).as_var_name();
    auto found = t_.vocabulary.find(name);
    if (found == t_.vocabulary.end()) return unbound_variable(name);
    std::string text = found->second == "null" ? null_value(node) : found->second;
    if (t_.unsettled_field_columns.contains(name) && !m_.passed_whole.contains(&node)) {
      text = t_.dialect().unsettled_field_read(text, Type::any()).value_or(std::move(text));
    }
    // A column of unsettled type is made a scalar only: a list or record of it is none.
    auto scalar = [](const Type& type) { return !type.is_list() && !type.is_record(); };
    if (auto wanted = unsettled_.find(&node); wanted != unsettled_.end()) {
      if (auto cast = scalar(wanted->second) ? t_.dialect().unsettled_value(text, wanted->second)
                                             : std::nullopt) {
        text = std::move(*cast);
      }
    } else if (auto hint = t_.type_hints.find(node_identity(node));
               hint != t_.type_hints.end() && unsettled(node) != nullptr) {
      // Where the context wants a number (an element of a list of numbers), one is written; where
      // it wants a list, a column of no type at all (it holds only nulls) is written as that list.
      auto type = t_.variable_types.find(name);
      const bool fits =
          scalar(hint->second) ||
          (hint->second.is_list() && type != t_.variable_types.end() && type->second.is_any());
      if (auto cast = fits ? t_.dialect().unsettled_value(text, hint->second) : std::nullopt) {
        text = std::move(*cast);
      }
    } else if (hint != t_.type_hints.end()) {
      // A list of nothing but empty lists, or a record holding one, is written as the context
      // wants it.
      if (auto wanted = unsettled_shape(node, hint->second)) {
        if (auto cast = t_.dialect().unsettled_value(text, *wanted)) {
          if (wanted->is_record() && t_.subquery_translator != nullptr) {
            t_.subquery_translator->register_record_type(*wanted);
          }
          text = std::move(*cast);
        }
      }
    }
    m_.push_result(std::move(text));
    return {};
  }

  // A variable that nothing in the rule gives a value, named as the user wrote it; the names
  // the compiler makes and the SQL of the others never show.
  Step unbound_variable(const std::string& name) const {
    t_.unbound_variable_met = name;
    std::optional<std::string> user = std::nullopt;
    if (auto source = t_.user_variable_names.find(name); source != t_.user_variable_names.end()) {
      user = source->second;
    } else if (!name.starts_with("x_")) {
      user = name;
    }
    // A variable local to a combine carries the name that set it apart after a blank.
    if (user) user = user->substr(0, user->find(' '));
    const bool in_list = t_.list_pattern_variables.contains(name);
    const std::string variable = user ? "Variable " + *user : std::string("A variable");
    if (in_list) {
      const std::string shown = user ? *user : std::string("x");
      return std::unexpected(CompileError(
          variable +
              " gets its value only from inside a list pattern (in this rule or in one it "
              "reads), and lists are not taken apart by equations. Bind it by a predicate, by `" +
              shown + " in l` or by `" + shown + " == Element(l, i)`.",
          t_.rule_text));
    }
    if (user) {
      if (auto trap = parser::disjunction_trap(t_.rule_text, *user)) {
        return std::unexpected(CompileError(*trap, t_.rule_text));
      }
    }
    return std::unexpected(CompileError(
        variable + " is not bound: no predicate, `in` or equation with a bound value gives it a "
                   "value.",
        t_.rule_text));
  }

  // The variable node of `expression` when it reads a variable whose type the program leaves
  // unsettled: no rule gives its column a number, a text or anything else of one kind (it may
  // hold only nulls). The variable itself, or the element it takes from its list.
  const Json* unsettled(const Json& expression) const {
    const Json* node = &expression;
    const Json* call = node->is_object() ? node->find(keys::kCall) : nullptr;
    if (call != nullptr && call->is_object()) {
      const Json* name = call->find(keys::kPredicateName);
      if (name == nullptr || !name->is_str() || name->as_str() != "ValueOfUnnested") return nullptr;
      const Json* record = call->find(keys::kRecord);
      const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
      if (fields == nullptr || !fields->is_array() || fields->as_array().size() != 1) {
        return nullptr;
      }
      node = &translation::argument_of(fields->as_array().front());
    }
    const Json* variable = node->is_object() ? node->find(keys::kVariable) : nullptr;
    const Json* name =
        variable != nullptr && variable->is_object() ? variable->find(keys::kVarName) : nullptr;
    if (name == nullptr || !name->is_str()) return nullptr;
    auto type = t_.variable_types.find(name->as_str());
    const bool open = type != t_.variable_types.end() &&
                      (type->second.is_any() || type->second.kind() == Type::Kind::Atomic);
    return open ? node : nullptr;
  }

  // The type `wanted` tells a variable whose type is a list or record that says nothing in some
  // part (a column of only empty lists, say), where `wanted` says more; none otherwise.
  std::optional<Type> unsettled_shape(const Json& expression, const Type& wanted) const {
    if (!wanted.is_list() && !wanted.is_record()) return std::nullopt;
    const Json* variable = expression.is_object() ? expression.find(keys::kVariable) : nullptr;
    const Json* name =
        variable != nullptr && variable->is_object() ? variable->find(keys::kVarName) : nullptr;
    if (name == nullptr || !name->is_str()) return std::nullopt;
    auto type = t_.variable_types.find(name->as_str());
    if (type == t_.variable_types.end() || type->second.kind() != wanted.kind()) {
      return std::nullopt;
    }
    Type settled_type = expr_translate::settled(type->second, wanted);
    if (settled_type.is_identical(type->second) || says_nothing(settled_type)) return std::nullopt;
    return settled_type;
  }

  // Notes the operands of a comparison, of If's two values, or of a function of numbers, that
  // read a column of unsettled type, with the type the operation wants of them: the other
  // operands' number or truth value, or a number. (The branches of a conditional written out are
  // of one type to type inference already.)
  void note_unsettled(std::string_view name, const CallArguments& arguments) {
    static constexpr std::string_view kCompared[] = {
        "==", "!=", "<", ">", "<=", ">=", "in", "is", "is not", "Greatest", "Least", "If"};
    static constexpr std::string_view kOfNumbers[] = {
        "Abs", "Exp", "Log", "Pow", "Sqrt", "Ceil", "Round", "Floor",  "Trunc",
        "Div", "+",   "-",   "*",   "/",    "%",    "^",     "ToInt64"};
    std::vector<const Json*> operands;
    for (const auto& [_, argument] : arguments.positional) operands.push_back(argument);
    for (const auto& [_, argument] : arguments.named) operands.push_back(argument);
    if (std::ranges::find(kOfNumbers, name) != std::end(kOfNumbers)) {
      // A null written out is of no type either, where no other operand is a number.
      const bool numbered = std::ranges::any_of(operands, [this](const Json* operand) {
        return t_.value_type(*operand, value_types_).kind() == Type::Kind::Number;
      });
      for (const Json* operand : operands) {
        if (const Json* node = unsettled(*operand)) {
          unsettled_.insert_or_assign(node, Type::number());
        } else if (!numbered && is_null_literal(*operand)) {
          unsettled_.insert_or_assign(operand, Type::number());
        }
      }
      return;
    }
    if (std::ranges::find(kCompared, name) == std::end(kCompared)) return;
    std::optional<Type> wanted;
    if (name == "If") {
      // The condition is a truth value of its own: the branches are one value.
      if (operands.size() != 3) return;
      operands.erase(operands.begin());
    }
    // An element is compared with the elements of its list: those of a list written out are
    // operands too.
    if (name == "in" && operands.size() == 2) {
      const Json* list = operands[1];
      operands.pop_back();
      const Json* literal = list->is_object() ? list->find(keys::kLiteral) : nullptr;
      const Json* the_list =
          literal != nullptr && literal->is_object() ? literal->find(keys::kTheList) : nullptr;
      const Json* elements =
          the_list != nullptr && the_list->is_object() ? the_list->find(keys::kElement) : nullptr;
      if (elements != nullptr && elements->is_array()) {
        for (const Json& element : elements->as_array()) operands.push_back(&element);
      }
      if (Type type = t_.value_type(*list, value_types_); type.is_list())
        wanted = settled(type.element());
    }
    for (const Json* operand : operands) {
      if (wanted) break;
      if (unsettled(*operand) == nullptr) wanted = settled(t_.value_type(*operand, value_types_));
    }
    if (!wanted) return;
    for (const Json* operand : operands) {
      if (const Json* node = unsettled(*operand)) unsettled_.insert_or_assign(node, *wanted);
    }
  }

  static bool is_null_literal(const Json& expression) {
    const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
    return literal != nullptr && literal->is_object() &&
           (literal->contains(keys::kTheNull) || literal->contains(keys::kNull));
  }

  // The elements of a list literal, or nullptr for any other expression.
  static const Json::Array* list_literal_items(const Json& expression) {
    const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
    const Json* list =
        literal != nullptr && literal->is_object() ? literal->find(keys::kTheList) : nullptr;
    if (list == nullptr || !list->is_object()) return nullptr;
    const Json* elements = list->find(keys::kElement);
    static const Json::Array kNone;
    return elements != nullptr && elements->is_array() ? &elements->as_array() : &kNone;
  }

  // The lengths of a list literal level by level, each level's read from its first element that
  // is a list literal written out.
  static std::vector<std::size_t> written_lengths(const Json::Array& items) {
    std::vector<std::size_t> lengths;
    for (const Json::Array* level = &items; level != nullptr;) {
      lengths.push_back(level->size());
      const Json::Array* next = nullptr;
      for (const Json& item : *level) {
        if ((next = list_literal_items(item)) != nullptr) break;
      }
      level = next;
    }
    return lengths;
  }

  // Where the engine's array of arrays is one array of more dimensions, a list literal whose
  // lists written out differ in their lengths, or stand beside a null, has no form; the lists
  // inside each are checked where they are written.
  Step refuse_ragged_lists(const Json::Array& items) {
    if (t_.dialect().holds_lists_of_lists()) return {};
    std::optional<std::vector<std::size_t>> lengths;
    bool null = false;
    bool ragged = false;
    for (const Json& item : items) {
      if (is_null_literal(item)) {
        null = true;
      } else if (const Json::Array* inner = list_literal_items(item)) {
        std::vector<std::size_t> these = written_lengths(*inner);
        if (lengths && *lengths != these) ragged = true;
        lengths = std::move(these);
      } else if (t_.value_type(item, value_types_).is_list()) {
        // Only the rows tell its length, and whether it is null or empty: the engine drops an
        // empty or null inner array, or fails on arrays of several lengths.
        return std::unexpected(CompileError(
            "Engine '" + std::string(t_.dialect().name()) +
            "' cannot hold a list of lists built from values: its arrays of arrays are one array "
            "of more dimensions, whose inner lists are all of one length, none empty or null. "
            "Hold each inner list in a record field instead."));
      }
    }
    if (lengths && std::ranges::find(*lengths, std::size_t{0}) != lengths->end()) {
      // An empty array inside an array is no element: the engine drops it, typed or not, and
      // reads [[]] back as [], equal to it.
      return std::unexpected(CompileError(
          "Engine '" + std::string(t_.dialect().name()) +
              "' cannot hold an empty list inside a list: its arrays of arrays are one array of "
              "more dimensions, in which an empty inner array is no element. Hold each inner list "
              "in a record field instead.",
          t_.rule_text));
    }
    if (!lengths || (!ragged && !null)) return {};
    return std::unexpected(CompileError(
        "Engine '" + std::string(t_.dialect().name()) +
        "' cannot hold a list of lists of different lengths, or of lists and nulls: its arrays of "
        "arrays are one array of more dimensions, whose inner lists are all of one length. Hold "
        "each inner list in a record field instead."));
  }

  // A number or a truth value: the types a column of unsettled type is written as.
  static std::optional<Type> settled(const Type& type) {
    if (type.kind() == Type::Kind::Number || type.kind() == Type::Kind::Bool) return type;
    return std::nullopt;
  }

  // Whether the value being translated is an element of a list or a field of a record: the tasks
  // on the work stack that combine results are those of the nodes around it.
  bool nested() const {
    return std::ranges::any_of(m_.work, [](const Task& task) {
      return task.kind == Task::Kind::List || task.kind == Task::Kind::Record;
    });
  }

  CompileError nested_nul(std::string_view text) const {
    const std::string shown = support::replace_all(text, std::string_view("\0", 1), "\\0");
    return CompileError("Engine '" + std::string(t_.dialect().name()) +
                        "' cannot hold the character NUL (code 0) in a text inside a list or a "
                        "record: leave it out of \"" +
                        shown + "\".");
  }

  Step eval_literal(const Json& node, const Json& literal) {
    const dialects::Dialect& dialect = t_.dialect();
    must_be_object(literal);
    if (const Json* number = literal.find(keys::kTheNumber)) {
      std::string text = number_text(*number);
      if (std::optional<std::string_view> value = non_finite_value(text)) {
        std::optional<std::string> written = dialect.non_finite_literal(*value);
        if (!written) {
          return std::unexpected(CompileError("Engine '" + std::string(dialect.name()) +
                                              "' has no value for the number " + text + "."));
        }
        m_.push_result(std::move(*written));
        return {};
      }
      const bool fraction = text.find('.') != std::string::npos;
      m_.push_result(aggregated_constant(node, fraction ? dialect.float_literal(text) : text,
                                         fraction ? Type::number() : Type::atomic()));
      return {};
    }
    if (const Json* value = literal.find(keys::kTheString)) {
      std::string text;
      if (value->is_str()) {
        text = value->as_str();
      } else if (value->is_object()) {
        if (const Json* inner = value->find(keys::kTheString)) text = inner->as_str();
      }
      if (text.find('\0') != std::string::npos && !dialect.nests_nul() && nested()) {
        return std::unexpected(nested_nul(text));
      }
      QUORVEL_TRY(auto written, dialects::text_literal(dialect, text));
      m_.push_result(aggregated_constant(node, std::move(written), Type::string()));
      return {};
    }
    if (const Json* value = literal.find(keys::kTheBool)) {
      const Json* text = value;
      if (value->is_object()) text = value->find(keys::kTheBool);
      const bool is_true = text != nullptr && text->is_str() && text->as_str() == "true";
      m_.push_result(aggregated_constant(node, is_true ? "true" : "false", Type::boolean()));
      return {};
    }
    if (literal.contains(keys::kTheNull) || literal.contains(keys::kNull)) {
      std::string text = null_value(node);
      if (auto wanted = unsettled_.find(&node); wanted != unsettled_.end()) {
        if (auto cast = dialect.unsettled_value(text, wanted->second)) text = std::move(*cast);
      } else if (text == "null") {
        text = aggregated_constant(node, std::move(text), Type::any());
      }
      m_.push_result(std::move(text));
      return {};
    }
    if (const Json* list = literal.find(keys::kTheList)) {
      const Json* elements = list->find(keys::kElement);
      if (elements != nullptr && !elements->as_array().empty()) {
        const Json::Array& items = elements->as_array();
        // A list of nulls alone has an element type only where the engine is told it.
        auto hint = t_.type_hints.find(node_identity(node));
        if (hint != t_.type_hints.end() && hint->second.is_list() &&
            std::ranges::all_of(items, is_null_literal)) {
          const std::string nulls[] = {
              support::join(std::vector<std::string>(items.size(), "null"), ", ")};
          const std::string array = apply_template(dialect.array_phrase(), nulls);
          const Type& element = hint->second.element();
          if (auto typed = dialect.typed_array(array, element)) {
            // A cast to a list of records names the record's type, which must then be declared.
            if (element.is_record() && t_.subquery_translator != nullptr) {
              t_.subquery_translator->register_record_type(element);
            }
            m_.push_result(std::move(*typed));
            return {};
          }
        }
        QUORVEL_RETURN_IF_ERROR(refuse_ragged_lists(items));
        m_.combine(Task::Kind::List, items.size(), std::string(dialect.array_phrase()));
        // The elements' types tell the engine how to nest a record or list in the list.
        for (const Json& item : items)
          m_.work.back().fields.emplace_back("", t_.value_type(item, value_types_));
        for (auto it = items.rbegin(); it != items.rend(); ++it) m_.eval(*it);
        return {};
      }
      std::string empty = dialect.empty_array_literal();
      auto hint = t_.type_hints.find(node_identity(node));
      if (hint != t_.type_hints.end() && hint->second.is_list()) {
        const Type& element = hint->second.element();
        if (auto typed = dialect.typed_array(empty, element)) empty = *typed;
        // A cast to a list of records names the record's type, which must then be declared.
        if (element.is_record() && t_.subquery_translator != nullptr) {
          t_.subquery_translator->register_record_type(element);
        }
      }
      m_.push_result(std::move(empty));
      return {};
    }
    if (const Json* predicate = literal.find(keys::kThePredicate)) {
      m_.push_result(dialect.predicate_literal(predicate->at(keys::kPredicateName).as_str()));
      return {};
    }
    if (const Json* record = literal.find(keys::kTheRecord)) return eval_record(node, *record);
    if (const Json* symbol = literal.find(keys::kTheSymbol)) {
      m_.push_result(symbol->at(keys::kSymbol).as_str());
      return {};
    }
    return std::unexpected(CompileError("Unknown literal type"));
  }

  Step eval_record(const Json& node, const Json& record) {
    Task task;
    task.kind = Task::Kind::Record;
    std::vector<const Json*> arguments;
    for (const Json& entry : record.at(keys::kFieldValue).as_array()) {
      const Json& argument = translation::argument_of(entry);
      task.fields.emplace_back(parser::field_name(entry.at(keys::kField)),
                               t_.value_type(argument, value_types_));
      arguments.push_back(&argument);
    }
    t_.hinted_fields(node_identity(node), task.fields);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (task.fields[i].second.is_any()) m_.passed_whole.insert(arguments[i]);
    }
    task.count = arguments.size();
    m_.work.push_back(std::move(task));
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) m_.eval(**it);
    return {};
  }

  // Whether `record` is a variable that stands for a column of a table.
  bool record_is_column(const Json& record) const {
    const Json* variable = record.is_object() ? record.find(keys::kVariable) : nullptr;
    if (variable == nullptr) return false;
    auto found = t_.vocabulary.find(variable->at(keys::kVarName).as_var_name());
    return found != t_.vocabulary.end() && !found->second.starts_with('(') &&
           found->second.find('.') != std::string::npos;
  }

  static bool is_scalar(const Type& type) {
    return type.kind() == Type::Kind::String || type.kind() == Type::Kind::Number ||
           type.kind() == Type::Kind::Bool;
  }

  Step eval_subscript(const Json& node, const Json& subscript) {
    const Json& record = subscript.at(keys::kRecord);
    const Json& field = subscript.at(keys::kSubscript);
    std::optional<std::string> name = constant_field_name(field);
    if (name) {
      if (const Json* argument = record_field_argument(record, *name)) {
        m_.eval(*argument);
        return {};
      }
      if (const Json* branches = conditional_of_records(record, *name)) {
        m_.eval(*branches);
        return {};
      }
    }
    bool record_is_row = false;
    if (record.is_object()) {
      if (const Json* variable = record.find(keys::kVariable)) {
        auto found = t_.vocabulary.find(variable->at(keys::kVarName).as_var_name());
        record_is_row =
            found != t_.vocabulary.end() && found->second.find('.') == std::string::npos;
      }
    }
    Task task;
    task.kind = Task::Kind::Subscript;
    task.flag = record_is_row;
    task.field = name;
    // A field of unknown type is held in a form of its own on some engines: computed with, it
    // is read as the text a column of unknown type would be. A field of a record that no
    // column holds (a combine's, a function's, a list's element) is read as of the type this
    // rule wants: such a record's fields are of the types its own rule knew, where a column's
    // are of the types the whole program gives them.
    if (name) {
      const Type base = t_.value_type(record, value_types_);
      const Type* field_type = base.is_record() ? base.field(*name) : nullptr;
      if (field_type != nullptr &&
          (field_type->is_any() ? !m_.passed_whole.contains(&node)
                                : is_scalar(*field_type) && !record_is_column(record))) {
        task.fields.emplace_back(*name, *field_type);
      }
    }
    task.count = name ? 1 : 2;
    m_.work.push_back(std::move(task));
    if (!name) m_.eval(field);
    m_.eval(record);
    return {};
  }

  // For a conditional whose every branch is a record with the field `name`, the conditional of
  // those fields' values; nullptr otherwise.
  const Json* conditional_of_records(const Json& record, std::string_view name) {
    if (!record.is_object()) return nullptr;
    const Json* implication = record.find(keys::kImplication);
    if (implication == nullptr || !implication->is_object()) return nullptr;
    const Json* if_then = implication->find(keys::kIfThen);
    const Json* otherwise = implication->find(keys::kOtherwise);
    if (if_then == nullptr || otherwise == nullptr) return nullptr;
    Json::Array branches;
    for (const Json& branch : if_then->as_array()) {
      const Json* value = record_field_argument(branch.at(keys::kConsequence), name);
      if (value == nullptr) return nullptr;
      Json::Object rewritten;
      rewritten.emplace(keys::kCondition, branch.at(keys::kCondition).clone());
      rewritten.emplace(keys::kConsequence, value->clone());
      branches.push_back(Json(std::move(rewritten)));
    }
    const Json* otherwise_value = record_field_argument(*otherwise, name);
    if (otherwise_value == nullptr) return nullptr;
    Json::Object conditional;
    conditional.emplace(keys::kIfThen, Json(std::move(branches)));
    conditional.emplace(keys::kOtherwise, otherwise_value->clone());
    Json::Object node;
    node.emplace(keys::kImplication, Json(std::move(conditional)));
    return &m_.own(Json(std::move(node)));
  }

  Step eval_implication(const Json& implication) {
    const Json::Array& branches = implication.at(keys::kIfThen).as_array();
    const Json* otherwise = implication.find(keys::kOtherwise);
    Task task;
    task.kind = Task::Kind::Case;
    task.flag = otherwise != nullptr;
    task.count = 2 * branches.size() + (otherwise != nullptr ? 1 : 0);
    m_.work.push_back(std::move(task));
    if (otherwise != nullptr) m_.eval(*otherwise);
    for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
      m_.eval(it->at(keys::kConsequence));
      m_.eval(it->at(keys::kCondition));
    }
    return {};
  }

  // The literals among what an aggregate that gathers or orders its values reads, its arrow's
  // sides included (the library's forms of the others are SqlExpr, noted there).
  void note_aggregated_constants(std::string_view name, const CallArguments& arguments) {
    static constexpr std::string_view kGathering[] = {"List",   "Set",     "Array",  "ArgMax",
                                                      "ArgMin", "ArgMaxK", "ArgMinK"};
    if (std::ranges::find(kGathering, name) == std::end(kGathering)) return;
    for (const auto& [_, argument] : arguments.positional) {
      m_.note_aggregated_constant(argument);
      // An arrow is a record of its arg and value by now, entangled with a condition or not.
      const Json* arrow = argument;
      const Json* call = argument->is_object() ? argument->find(keys::kCall) : nullptr;
      const Json* callee = call != nullptr ? call->find(keys::kPredicateName) : nullptr;
      if (callee != nullptr && callee->is_str() && callee->as_str() == "MagicalEntangle") {
        arrow = record_field_argument(*call, "0");
      }
      if (arrow == nullptr || !arrow->is_object() || !arrow->contains(keys::kRecord)) continue;
      m_.note_aggregated_constant(record_field_argument(*arrow, "arg"));
      m_.note_aggregated_constant(record_field_argument(*arrow, "value"));
    }
  }

  // A literal's text as `note_aggregated_constants` asks for it, of the type its form gives.
  std::string aggregated_constant(const Json& node, std::string text, const Type& type) const {
    if (!m_.aggregated_constants.contains(&node)) return text;
    return t_.dialect().aggregated_constant(text, type).value_or(text);
  }

  Step eval_call(const Json& call) {
    const std::string& name = call.at(keys::kPredicateName).as_str();
    CallArguments arguments = translation::call_arguments(call);
    const std::size_t total = arguments.total();
    // Only an engine that writes such values as numbers needs to know them.
    if (t_.dialect().unsettled_value("", Type::number())) note_unsettled(name, arguments);
    note_aggregated_constants(name, arguments);

    const FunctionTable& operators = t_.operators();
    const FunctionTable& functions = t_.functions();
    // Counted before the forms the translator writes itself, which read the arguments they know.
    if (auto function = functions.find(name);
        function != functions.end() && !(total == 2 && operators.contains(name)) &&
        !(name == "Format" && t_.dialect().emulates_format()) && !t_.has_no_form(name)) {
      if (name == "Format") {
        if (auto refusal = native_format_refusal(total, literal_format(arguments))) {
          return std::unexpected(CompileError(std::move(*refusal)));
        }
      }
      if (auto refusal =
              template_arity_refusal(name, total, function->second, t_.is_tabled(name))) {
        return std::unexpected(CompileError(std::move(*refusal)));
      }
    }

    QUORVEL_TRY(auto special, translation::special_function(t_, name, arguments, m_));
    if (special) return {};

    if (auto op = operators.find(name); total == 2 && op != operators.end()) {
      std::optional<std::string_view> null_safe;
      if ((name == "is" || name == "is not") &&
          !parser::is_null_or_truth_literal(right_operand(arguments))) {
        null_safe = t_.dialect().null_safe_comparison(name == "is");
      }
      // The operands' types tell whether the engine compares them in a common form.
      FieldTypes compared;
      if (is_comparison(name) || null_safe) {
        for (const auto& [position, argument] : arguments.positional) {
          compared.emplace_back("", t_.value_type(*argument, value_types_));
        }
        for (const auto& [field, argument] : arguments.named) {
          compared.emplace_back(field, t_.value_type(*argument, value_types_));
        }
      }
      std::optional<std::string_view> form = null_safe;
      if (is_comparison(name) && std::ranges::any_of(compared, [](const auto& operand) {
            return operand.second.is_record() || operand.second.is_list();
          })) {
        form = t_.dialect().composite_comparison(name == "==");
      }
      m_.combine(Task::Kind::Infix, 2, form ? std::string(*form) : op->second);
      m_.work.back().fields = std::move(compared);
    } else if (name == "Format" && t_.dialect().emulates_format()) {
      m_.combine(Task::Kind::Format, total);
    } else if (auto function = functions.find(name); function != functions.end()) {
      if (t_.has_no_form(name)) return no_form(name);
      if (total == 0 && !t_.is_tabled(name)) {
        // A bulk form called without arguments: its one "%s" holds none.
        std::string empty = function->second;
        if (std::size_t at = empty.find("%s"); at != std::string::npos) empty.erase(at, 2);
        m_.push_result(std::move(empty));
        return {};
      }
      const bool one_value = arguments.positional.size() == 1 && total == 1;
      // A Set of a value that reads no column, where the engine has a form of its own for it. A
      // combine's own variables are named apart from the rule's: one of them reads no column.
      std::optional<std::string_view> constant_set;
      if (name == "Set" && one_value &&
          !parser::any_object(*arguments.positional.front().second, [this](const Json& node) {
            const Json* variable = node.find(keys::kVariable);
            const Json* var_name = variable != nullptr ? variable->find(keys::kVarName) : nullptr;
            return variable != nullptr &&
                   (var_name == nullptr || t_.vocabulary.contains(var_name->as_var_name()));
          })) {
        constant_set = t_.dialect().constant_set(
            t_.value_type(*arguments.positional.front().second, value_types_));
      }
      m_.combine(Task::Kind::Template, total,
                 constant_set ? std::string(*constant_set) : function->second);
      // A choice among more values than one call of the engine takes is a choice among the
      // choices of groups of them, which gives the same value, nulls alike.
      if (const std::size_t most = t_.dialect().function_arguments();
          most > 0 && total > most &&
          (name == "Greatest" || name == "Least" || name == "Coalesce")) {
        m_.work.back().positional = most;
      }
      // The aggregates that build a list nest each value as the engine nests list elements.
      if ((name == "List" || name == "Set") && one_value) {
        m_.work.back().fields.emplace_back(
            "", t_.value_type(*arguments.positional.front().second, value_types_));
        m_.work.back().flag = name == "Set" && !constant_set;
        if (name == "Set" && !constant_set) {
          m_.work.back().names =
              translation::written_set_keys(t_, *arguments.positional.front().second);
        }
      }
    } else if (operators.contains(name)) {
      if (!starts_with_capital(name)) return unknown_callee(name);
      m_.combine(Task::Kind::Call, total, support::ascii_upper(name));
    } else {
      std::optional<std::string> table;
      if (t_.subquery_translator != nullptr) {
        // A failure only means that the name is no predicate the driver knows.
        if (auto found = t_.subquery_translator->translate_table(name)) table = std::move(*found);
      }
      if (table && arguments.entries->empty()) {
        m_.push_result("(SELECT " + std::string(t_.value_column()) + " FROM " + *table + ")");
        return {};
      }
      if (table) {
        Task task;
        task.kind = Task::Kind::PredicateValue;
        task.count = total;
        task.text = std::move(*table);
        // Each argument is compared with its own column: col<i> for a position, the named
        // column for a named argument.
        for (const auto& [position, argument] : arguments.positional) {
          task.names.push_back("col" + std::to_string(position));
        }
        for (const auto& [field, argument] : arguments.named) {
          task.names.push_back(dialects::sql_column(field, t_.dialect()));
        }
        m_.work.push_back(std::move(task));
      } else if (starts_with_capital(name)) {
        m_.combine(Task::Kind::Call, total, support::ascii_upper(name));
      } else {
        return unknown_callee(name);
      }
    }
    arguments.push_evals(m_);
    return {};
  }

  Step no_form(std::string_view name) const {
    return std::unexpected(CompileError("Engine '" + std::string(t_.dialect().name()) +
                                        "' has no form of the function " + std::string(name) +
                                        "."));
  }

  // A template or operator that writes its first argument first, once, and nothing else of it
  // (a function call, `(%s) + (%s)`), is written onto the end of that argument's text, its own
  // text before the argument kept in the argument's front; one that writes its last argument
  // last and once, around the last argument's text: byte for byte what `combine` writes, with
  // the text of a chain nested to the left or to the right copied once, not once a level.
  bool appended_to_argument(const Task& task, std::size_t at) {
    std::string before;
    std::string_view form = task.text;
    std::string after;
    switch (task.kind) {
      case Task::Kind::Template:
        if (task.flag || !task.fields.empty()) return false;
        break;
      case Task::Kind::Infix: {
        if (form.find("{left}") != std::string_view::npos ||
            form.find("{right}") != std::string_view::npos) {
          return false;
        }
        const dialects::Dialect& dialect = t_.dialect();
        if (std::ranges::any_of(task.fields, [&dialect](const auto& field) {
              return dialect.compares_in_common_form(field.second);
            })) {
          return false;
        }
        before = "(";
        after = ")";
        break;
      }
      default: return false;
    }
    if (task.count == 0) return false;
    const std::size_t last = at + task.count - 1;
    std::optional<ArgumentPlace> place = leading_argument(form, task.count);
    bool leads = place.has_value();
    // The longer text is the one kept: a chain to the right is its last argument.
    if (!place || (last > at && m_.results[last].size() > m_.results[at].size())) {
      if (auto trailing = trailing_argument(form, task.count)) {
        place = trailing;
        leads = false;
      }
    }
    if (!place) return false;
    const std::size_t kept = leads ? at : last;
    for (std::size_t i = at; i <= last; ++i) {
      if (i != kept) m_.settled(i);
    }
    const std::span<const std::string> arguments =
        std::span<const std::string>(m_.results).subspan(at, task.count);
    std::string& text = m_.results[kept];
    std::string& front = m_.fronts[kept];
    if (leads) {
      before += form.substr(0, place->at);
      append_after_leading(text, form, *place, arguments);
    } else {
      append_before_trailing(before, form, *place, arguments);
      text += form.substr(place->at + place->length);
    }
    front.append(before.rbegin(), before.rend());
    text += after;
    if (kept != at) {
      m_.results[at] = std::move(text);
      m_.fronts[at] = std::move(front);
    }
    m_.results.resize(at + 1);
    m_.fronts.resize(at + 1);
    return true;
  }

  static Step unknown_callee(std::string_view name) {
    return std::unexpected(CompileError("Unknown function or predicate: " + std::string(name)));
  }

  std::expected<std::string, CompileError> combine(const Task& task,
                                                   std::span<std::string> results) {
    const dialects::Dialect& dialect = t_.dialect();
    switch (task.kind) {
      case Task::Kind::Template:
        // Only the aggregate that builds a list types its argument: the elements of that list.
        // The host's aggregate of distinct values takes them as they are.
        for (std::size_t i = 0; !task.flag && i < results.size() && i < task.fields.size(); ++i) {
          results[i] = dialect.json_element(std::move(results[i]), task.fields[i].second);
        }
        if (task.flag && !task.fields.empty()) {
          return dialect.distinct_list(apply_template(task.text, results),
                                       task.fields.front().second, task.names);
        }
        if (task.positional > 1) return grouped_calls(task.text, results, task.positional);
        return apply_template(task.text, results);
      case Task::Kind::Infix: {
        if (std::ranges::any_of(task.fields, [&dialect](const auto& field) {
              return dialect.compares_in_common_form(field.second);
            })) {
          for (std::string& result : results) result = dialect.comparable_form(std::move(result));
        }
        std::string text;
        if (task.text.find("{left}") != std::string::npos ||
            task.text.find("{right}") != std::string::npos) {
          const std::pair<std::string_view, std::string_view> operands[] = {
              {"left", results.size() > 0 ? std::string_view(results[0]) : "{left}"},
              {"right", results.size() > 1 ? std::string_view(results[1]) : "{right}"}};
          text = support::fill_named_placeholders(task.text, operands);
        } else {
          text = apply_template(task.text, results);
        }
        return "(" + text + ")";
      }
      case Task::Kind::List: {
        if (results.empty()) return dialect.empty_array_literal();
        for (std::size_t i = 0; i < results.size() && i < task.fields.size(); ++i) {
          results[i] = dialect.json_element(std::move(results[i]), task.fields[i].second);
        }
        if (auto long_form = dialect.long_array(results)) return std::move(*long_form);
        std::string elements = support::join(results, ", ");
        if (task.text.find("%s") != std::string::npos) {
          return support::replace_all(task.text, "%s", elements);
        }
        if (!task.text.empty()) return task.text + "(" + elements + ")";
        return "[" + elements + "]";
      }
      case Task::Kind::Record: {
        std::vector<dialects::RecordLiteralField> fields;
        const std::size_t count = std::min(task.fields.size(), results.size());
        for (std::size_t i = 0; i < count; ++i) {
          fields.push_back({task.fields[i].first, std::move(results[i]), task.fields[i].second});
        }
        if (t_.subquery_translator != nullptr) {
          type_inference::RecordFields types;
          for (const dialects::RecordLiteralField& field : fields)
            types.emplace_back(field.name, field.type);
          t_.subquery_translator->register_record_type(Type::record(std::move(types), false));
        }
        return dialect.record_literal(fields);
      }
      case Task::Kind::Subscript: {
        std::string field =
            dialect.subscript(results[0], task.field ? *task.field : results[1], task.flag);
        if (task.fields.empty()) return field;
        return dialect.unsettled_field_read(field, task.fields.front().second)
            .value_or(std::move(field));
      }
      case Task::Kind::Case: {
        std::string text = "CASE";
        const std::size_t pairs = (results.size() - (task.flag ? 1 : 0)) / 2;
        for (std::size_t i = 0; i < pairs; ++i) {
          text += " WHEN " + results[2 * i] + " THEN " + results[2 * i + 1];
        }
        if (task.flag) text += " ELSE " + results.back();
        return text + " END";
      }
      case Task::Kind::Call: return task.text + "(" + support::join(results, ", ") + ")";
      case Task::Kind::PredicateValue: {
        std::string conditions;
        for (std::size_t i = 0; i < results.size(); ++i) {
          if (i > 0) conditions += " AND ";
          conditions += task.names[i] + " = " + results[i];
        }
        return "(SELECT " + std::string(t_.value_column()) + " FROM " + task.text + " WHERE " +
               conditions + ")";
      }
      case Task::Kind::Format: return translation::combine_format(dialect, results);
      case Task::Kind::Arrow: return translation::combine_arrow(task, results);
      case Task::Kind::SqlExpr:
      case Task::Kind::Cast:
      case Task::Kind::FlagValue:
      case Task::Kind::Placeholders:
      case Task::Kind::Join: return translation::combine_special(t_, task, results);
      case Task::Kind::Eval: break;
    }
    support::fault("translation task of no known kind");
  }

  const ExprTranslator& t_;
  Machine m_;
  // The types of the records and lists met so far, each typed once however deep it is nested.
  ValueTypeMemo value_types_;
  // The variables and nulls of no settled type to write as values of the type their operation
  // wants.
  std::unordered_map<const Json*, Type> unsettled_;
};

}  // namespace

std::expected<std::string, CompileError> ExprTranslator::convert_to_sql_expecting(
    const Json& expression, const Type& expected) const {
  const support::StackLevel stack_level;
  hint_types(expression, expected);
  return Translation(*this).run(expression);
}

std::expected<std::string, CompileError> ExprTranslator::convert_column_value(
    const Json& expression, const Type& expected) const {
  const support::StackLevel stack_level;
  hint_types(expression, expected);
  // A column the program types a text (where a reader compares it with one) is written as one;
  // a column of unknown type takes the field as the record holds it.
  const bool text = expected.kind() == Type::Kind::String || expected.kind() == Type::Kind::Atomic;
  return Translation(*this).run(expression, /*passed_whole=*/!text);
}

namespace {

// What an SQL text is when it is one constant, perhaps in parentheses: GROUP BY reads a whole
// number there as a column position, and PostgreSQL refuses every other constant.
enum class BareConstant { kNone, kNumber, kText, kOther };

BareConstant bare_constant(std::string_view text) {
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.empty()) return BareConstant::kNone;
  if (support::equals_ignoring_case(text, "true") || support::equals_ignoring_case(text, "false") ||
      support::equals_ignoring_case(text, "null")) {
    return BareConstant::kOther;
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // [-] digits [. digits] [(e|E) [+-] digits]
  std::size_t at = text.front() == '-' ? 1 : 0;
  const std::size_t mantissa = at;
  while (at < text.size() && (digit(text[at]) || text[at] == '.')) ++at;
  if (at > mantissa && digit(text[mantissa])) {
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      while (at < text.size() && digit(text[at])) ++at;
    }
    if (at == text.size()) return BareConstant::kNumber;
  }
  // 'text' or E'text', quotes inside doubled or escaped.
  std::string_view quoted = text;
  if (quoted.front() == 'E' || quoted.front() == 'e') quoted.remove_prefix(1);
  if (quoted.size() >= 2 && quoted.front() == '\'' && quoted.back() == '\'') {
    const std::string_view inside = quoted.substr(1, quoted.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
      if (inside[i] == '\\' && quoted.data() != text.data()) {
        ++i;
      } else if (inside[i] == '\'') {
        if (i + 1 >= inside.size() || inside[i + 1] != '\'') return BareConstant::kNone;
        ++i;
      }
    }
    return BareConstant::kText;
  }
  return BareConstant::kNone;
}

}  // namespace

std::expected<std::string, CompileError> ExprTranslator::convert_to_sql_for_group_by(
    const Json& expression) const {
  // Grouped by the same text the column is selected as.
  auto text = convert_column_value(expression, Type::any());
  if (!text || !expression.is_object()) return text;
  // A bare constant after GROUP BY would read as a column position or be refused.
  if (const Json* literal = expression.find(keys::kLiteral);
      literal != nullptr && literal->is_object()) {
    if (literal->contains(keys::kTheString)) return "(" + *text + " || '')";
    if (literal->contains(keys::kTheNumber)) return *text + " + 0";
  }
  // Other expressions may still be written as a constant (a field of a record literal is its
  // value): what counts is the text.
  switch (bare_constant(*text)) {
    case BareConstant::kNumber: return *text + " + 0";
    case BareConstant::kText: return "(" + *text + " || '')";
    case BareConstant::kOther: return "(" + *text + " IS NULL)";
    case BareConstant::kNone: break;
  }
  return text;
}

std::optional<std::string> ExprTranslator::call_arity_refusal(const dialects::Dialect& dialect,
                                                              const Json& call) {
  const std::string& name = call.at(keys::kPredicateName).as_str();
  const CallArguments arguments = translation::call_arguments(call);
  const std::size_t total = arguments.total();
  // The road eval_call takes, up to its count of the function table's form of the call.
  const DialectTables tables = dialect_tables(dialect);
  if (total == 2 && tables.operators->contains(name)) return std::nullopt;
  if (name == "Format" && dialect.emulates_format()) {
    return written_format_refusal(total, literal_format(arguments));
  }
  auto function = tables.functions->find(name);
  if (function == tables.functions->end() || tables.no_form->contains(name)) {
    return translation::special_form_refusal(name, arguments);
  }
  if (name == "Format") {
    if (auto refusal = native_format_refusal(total, literal_format(arguments))) return refusal;
  }
  if (auto refusal =
          template_arity_refusal(name, total, function->second, tables.tabled->contains(name))) {
    return refusal;
  }
  return translation::special_form_refusal(name, arguments);
}

std::optional<ArityRange> ExprTranslator::built_in_function_arity_range(std::string_view name) {
  if (name == "If") return ArityRange{3, 3};
  static constexpr std::string_view kBinary[] = {"Like",
                                                 "ILike",
                                                 "Join",
                                                 "Split",
                                                 "Concat",
                                                 "Element",
                                                 "DateAddDay",
                                                 "DateDiffDay",
                                                 "ArrayConcat",
                                                 "RegexpExtract",
                                                 "ParseTimestamp",
                                                 "FormatTimestamp",
                                                 "MagicalEntangle",
                                                 "TimestampAddDays"};
  for (std::string_view binary : kBinary) {
    if (binary == name) return ArityRange{2, 2};
  }
  return std::nullopt;
}

}  // namespace quorvel::compiler::expr_translate

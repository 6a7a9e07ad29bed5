// Whether the SELECT a rule would be written as passes what its engine accepts in one statement:
// read from the finished rule structure, before its SQL is written, so that injections can be run
// again, shallower, while nothing of the request has changed.
#include "compiler/universe/engine_limits.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/dialects/sqlite_parser_stack.h"
#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/function_tables.h"
#include "parser/keys.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// The deepest nesting of operators and function calls in `expression`, and its subqueries. A
// combine's own rule is a SELECT of its own, measured when it is written. Where the engine's
// parser holds only so many symbols, also the most its operands hold: an operand to the right of
// its operator, or after a comma, holds more than one on the left, so a chain nested to the right
// passes the parser's limit at fewer levels than one nested to the left.
struct ExpressionSize {
  std::size_t nesting = 0;
  std::size_t subqueries = 0;
  std::size_t parser_stack = 0;
};

constexpr std::string_view kOperandMark = "operand_mark";

// The call `name` of `arguments` as the engine's template writes it, argument `index` written as
// kOperandMark and the others as 1 (an operator in parentheses of its own); empty for a call the
// translator writes by rules of its own that no single form gives.
std::string marked_form(const dialects::Dialect& dialect, std::string_view name, std::size_t index,
                        std::size_t arguments) {
  std::vector<std::string> filled(arguments, "1");
  filled[index] = std::string(kOperandMark);
  // The translator's own form first: it is what is written, and the tables' form of the same
  // name (ROUND(...)) is far smaller.
  if (std::optional<std::string> own = expr_translate::translator_form(dialect, name, arguments)) {
    return expr_translate::apply_template(*own, filled);
  }
  const expr_translate::DialectTables tables = expr_translate::dialect_tables(dialect);
  if (auto op = tables.operators->find(name); op != tables.operators->end()) {
    return "(" + expr_translate::apply_template(op->second, filled);
  }
  if (auto function = tables.functions->find(name); function != tables.functions->end()) {
    return expr_translate::apply_template(function->second, filled);
  }
  return {};
}

// What `measure` reads of the marked form of argument `index` of `arguments` of the call `name`,
// remembered for the process under `what`: every request asks the same few again.
template <class Measure>
std::size_t per_argument(std::string_view what, const dialects::Dialect& dialect,
                         std::string_view name, std::size_t index, std::size_t arguments,
                         Measure measure) {
  using Key = std::tuple<std::string, std::string, std::string, std::size_t, std::size_t>;
  static std::mutex lock;
  static std::map<Key, std::size_t, std::less<>> known;
  Key key{std::string(what), std::string(dialect.name()), std::string(name), index, arguments};
  {
    std::lock_guard guard(lock);
    if (auto found = known.find(key); found != known.end()) return found->second;
  }
  const std::size_t value = measure(marked_form(dialect, name, index, arguments));
  std::lock_guard guard(lock);
  known.emplace(std::move(key), value);
  return value;
}

// The symbols SQLite's parser holds below argument `index` of `arguments` of the call `name`, as
// the engine's template writes it; one for a call the translator writes by rules of its own,
// which hold at least that.
std::size_t operand_stack_cost(const dialects::Dialect& dialect, std::string_view name,
                               std::size_t index, std::size_t arguments) {
  return per_argument("stack", dialect, name, index, arguments, [](const std::string& form) {
    const std::size_t at = form.find(kOperandMark);
    if (at == std::string::npos) return std::size_t{1};
    // An operand in a parenthesis, measured against one alone: the measure counts what is held
    // when a parenthesis opens.
    const std::size_t base = dialects::sqlite_parser_stack_use("SELECT (1");
    const std::size_t use =
        dialects::sqlite_parser_stack_use("SELECT " + form.substr(0, at) + "(1");
    return std::max<std::size_t>(use > base ? use - base : 0, 1);
  });
}

// What one rule's measure met of each call, by name, argument and arguments' count: a chain asks
// the same few again at every level.
using PerArgument = std::map<std::tuple<std::string_view, std::size_t, std::size_t>, std::size_t>;

void measure(const Json& expression, ExpressionSize& size, const dialects::Dialect* dialect,
             PerArgument& costs) {
  // Per node on the path: whether it is a call, and the parser's symbols it holds.
  struct OnPath {
    bool call = false;
    std::size_t symbols = 0;
  };
  std::vector<OnPath> path;
  // Per call on the path: its name, its arguments' count, those met so far, and the depth of
  // its arguments' array.
  struct OpenCall {
    std::string_view name;
    std::size_t arguments = 0;
    std::size_t met = 0;
    std::size_t depth = 0;
  };
  std::vector<OpenCall> open_calls;
  std::size_t open = 0;
  std::size_t held = 0;
  parser::walk(
      expression,
      [&](const Json& node, std::string_view) {
        if (node.is_object() && node.contains(keys::kCombine)) {
          ++size.subqueries;
          return parser::Walk::Prune;
        }
        OnPath entry;
        entry.call = node.is_object() && node.contains(keys::kCall);
        if (entry.call) size.nesting = std::max(size.nesting, ++open);
        if (dialect != nullptr) {
          // An argument: an element of the arguments' array of the innermost open call.
          if (!open_calls.empty() && open_calls.back().depth + 1 == path.size()) {
            OpenCall& call = open_calls.back();
            auto [known, added] = costs.try_emplace({call.name, call.met, call.arguments}, 0);
            if (added) {
              known->second = operand_stack_cost(*dialect, call.name, call.met, call.arguments);
            }
            ++call.met;
            entry.symbols = known->second;
            held += entry.symbols;
            size.parser_stack = std::max(size.parser_stack, held);
          }
          if (entry.call) {
            const Json& call = node.at(keys::kCall);
            const Json* record = call.is_object() ? call.find(keys::kRecord) : nullptr;
            const Json* name = call.is_object() ? call.find(keys::kPredicateName) : nullptr;
            const Json* arguments = record != nullptr && record->is_object()
                                        ? record->find(keys::kFieldValue)
                                        : nullptr;
            if (arguments != nullptr && arguments->is_array() && name != nullptr &&
                name->is_str()) {
              // The call's node, its "call", its record and the array: the arguments lie below.
              open_calls.push_back(
                  {name->as_str(), arguments->as_array().size(), 0, path.size() + 3});
            }
          }
        }
        path.push_back(entry);
        return parser::Walk::Descend;
      },
      [&](const Json&) {
        if (path.back().call) {
          --open;
          if (!open_calls.empty() && open_calls.back().depth == path.size() + 2) {
            open_calls.pop_back();
          }
        }
        held -= path.back().symbols;
        path.pop_back();
      });
}

// The size of the expressions of the finished rule; with `dialect`, also its parser's symbols.
ExpressionSize rule_size(const rule_translate::RuleStructure& rule,
                         const dialects::Dialect* dialect) {
  ExpressionSize size;
  PerArgument costs;
  for (const Json& condition : rule.constraints) measure(condition, size, dialect, costs);
  for (const auto& [_, expression] : rule.select) measure(expression, size, dialect, costs);
  for (const auto& [_, list] : rule.unnestings) measure(list, size, dialect, costs);
  return size;
}

// The copies of argument `index` of `arguments` that the call `name` writes, as the engine's
// template writes it; Greatest and Least, where the engine skips nulls, test each argument for
// null beside the value. One for a call the translator writes by rules of its own.
std::size_t argument_copies(const dialects::Dialect& dialect, std::string_view name,
                            std::size_t index, std::size_t arguments) {
  if ((name == "Greatest" || name == "Least") && dialect.least_greatest_skip_nulls()) return 2;
  return per_argument("copies", dialect, name, index, arguments, [](const std::string& form) {
    std::size_t copies = 0;
    for (std::size_t at = form.find(kOperandMark); at != std::string::npos;
         at = form.find(kOperandMark, at + kOperandMark.size())) {
      ++copies;
    }
    return std::max<std::size_t>(copies, 1);
  });
}

// Roughly the bytes `expression` takes once written: its names and values, some for each call,
// each as many times as the forms around it write it. A form that writes an argument twice
// doubles a chain's text at every level it is inlined, so the estimate is kept in a double.
double written_bytes(const Json& expression, const dialects::Dialect& dialect,
                     PerArgument& copies) {
  // The bytes a call's own form adds, and a value that is no name.
  constexpr double kCallBytes = 16;
  constexpr double kValueBytes = 8;
  struct OpenCall {
    std::string_view name;
    std::size_t arguments = 0;
    std::size_t met = 0;
    std::size_t depth = 0;
  };
  std::vector<double> factors;  // per node on the path: the copies of it written
  std::vector<bool> calls;      // per node on the path: whether it is a call
  std::vector<OpenCall> open_calls;
  double total = 0;
  parser::walk(
      expression,
      [&](const Json& node, std::string_view) {
        double factor = factors.empty() ? 1 : factors.back();
        if (!open_calls.empty() && open_calls.back().depth + 1 == factors.size()) {
          OpenCall& call = open_calls.back();
          auto [known, added] = copies.try_emplace({call.name, call.met, call.arguments}, 0);
          if (added) known->second = argument_copies(dialect, call.name, call.met, call.arguments);
          ++call.met;
          factor *= static_cast<double>(known->second);
        }
        const bool call = node.is_object() && node.contains(keys::kCall);
        if (node.is_str()) {
          total += factor * static_cast<double>(node.as_str().size());
        } else if (!node.is_object() && !node.is_array()) {
          total += factor * kValueBytes;
        } else if (call) {
          total += factor * kCallBytes;
          const Json& called = node.at(keys::kCall);
          const Json* record = called.is_object() ? called.find(keys::kRecord) : nullptr;
          const Json* name = called.is_object() ? called.find(keys::kPredicateName) : nullptr;
          const Json* arguments =
              record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
          if (arguments != nullptr && arguments->is_array() && name != nullptr && name->is_str()) {
            open_calls.push_back(
                {name->as_str(), arguments->as_array().size(), 0, factors.size() + 3});
          }
        }
        factors.push_back(factor);
        calls.push_back(call);
        return parser::Walk::Descend;
      },
      [&](const Json&) {
        if (calls.back() && !open_calls.empty() && open_calls.back().depth == factors.size() + 2) {
          open_calls.pop_back();
        }
        factors.pop_back();
        calls.pop_back();
      });
  return total;
}

// The bytes past which a rule's expressions are cut, estimated as written: far under what the
// translator refuses (64 MB), so that an estimate some times too low (casts, parentheses the
// translator adds) still cuts in time, and far past what a rule that writes each argument once
// reaches. A chain of doubling forms passes it some fifteen levels deep; a level more or less in
// a piece costs nothing, while an engine given a statement of megabytes parses and plans it slowly.
constexpr double kWrittenBytesBound = 1 << 18;

}  // namespace

bool past_written_size(const rule_translate::RuleStructure& rule,
                       const dialects::Dialect& dialect) {
  PerArgument copies;
  double total = 0;
  for (const Json& condition : rule.constraints) total += written_bytes(condition, dialect, copies);
  for (const auto& [_, expression] : rule.select) {
    total += written_bytes(expression, dialect, copies);
  }
  for (const auto& [_, list] : rule.unnestings) total += written_bytes(list, dialect, copies);
  return total > kWrittenBytesBound;
}

bool past_engine_limits(const rule_translate::RuleStructure& rule, const dialects::Dialect& dialect,
                        std::size_t open_tables) {
  const dialects::EngineLimits limits = dialect.limits();
  const std::size_t joined = rule.tables.size() + rule.unnestings.size();
  if ((limits.join_tables != 0 && joined > limits.join_tables + open_tables) ||
      (limits.planned_join_tables != 0 && joined > limits.planned_join_tables + open_tables)) {
    return true;
  }
  if (limits.conditions != 0 && rule.constraints.size() > limits.conditions) return true;
  if (past_written_size(rule, dialect)) return true;
  if (limits.operator_nesting == 0 && limits.subqueries == 0 && limits.operand_symbols == 0) {
    return false;
  }
  const ExpressionSize size = rule_size(rule, limits.operand_symbols != 0 ? &dialect : nullptr);
  return (limits.operator_nesting != 0 && size.nesting > limits.operator_nesting) ||
         (limits.operand_symbols != 0 && size.parser_stack > limits.operand_symbols) ||
         (limits.subqueries != 0 && size.subqueries > limits.subqueries);
}

std::optional<std::string> result_columns_refusal(const rule_translate::RuleStructure& rule,
                                                  const dialects::EngineLimits& limits) {
  if (limits.result_columns == 0 || rule.select.size() <= limits.result_columns) {
    return std::nullopt;
  }
  return std::string(limits.engine_title) + " gives at most " +
         std::to_string(limits.result_columns) +
         " columns in the result of one query; this rule gives " +
         std::to_string(rule.select.size()) +
         ". Split its columns between predicates of their own.";
}

std::optional<std::string> engine_refusal(const rule_translate::RuleStructure& rule,
                                          const dialects::EngineLimits& limits) {
  const std::string engine(limits.engine_title);
  // The join width is exact: the engine refuses one table more, whatever the query.
  if (const std::size_t tables = rule.tables.size() + rule.unnestings.size();
      limits.join_tables != 0 && tables > limits.join_tables) {
    return engine + " joins at most " + std::to_string(limits.join_tables) +
           " tables in one query; this rule joins " + std::to_string(tables) + ".";
  }
  // The WHERE is written in groups, a shallow tree, but SQLite moves each condition that holds
  // no subquery into the query of a table it reads (a WITH table, a subquery), one after another
  // into one chain as deep as their count, under an AND and an operand of a comparison.
  if (limits.expression_depth != 0) {
    const std::size_t most = limits.expression_depth - 2;
    PerArgument costs;
    std::size_t moved = 0;
    for (const Json& condition : rule.constraints) {
      ExpressionSize size;
      measure(condition, size, nullptr, costs);
      if (size.subqueries == 0) ++moved;
    }
    if (moved > most) {
      return engine + " moves the conditions of a rule into the query of a table they read, " +
             "joined by AND into one expression tree, and refuses a tree more than " +
             std::to_string(limits.expression_depth) + " levels deep: at most " +
             std::to_string(most) + " conditions fit, and this rule has " + std::to_string(moved) +
             ". Split them between predicates of their own.";
    }
  }
  if (limits.plan_depth != 0) {
    const ExpressionSize size = rule_size(rule, nullptr);
    const std::size_t tables = rule.tables.size() + rule.unnestings.size();
    if (const std::size_t levels = (tables > 0 ? tables - 1 : 0) + size.subqueries;
        levels > limits.plan_depth) {
      return engine + " plans one query as a tree of at most " + std::to_string(limits.plan_depth) +
             " levels of tables joined past the first and of subqueries (each combine and "
             "negation); this rule has " +
             std::to_string(levels) + ". Split them between predicates of their own.";
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::compiler::universe

// The arity and column check: three passes over the rules (heads, shapes, bodies); the body and
// expression walks run over one explicit stack of tasks so that no depth of nesting can exhaust
// the native stack.
#include "verifier/arity.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/rule_variables.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "support/overloaded.h"
#include "support/text.h"
#include "verifier/errors.h"
#include "verifier/name_lists.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

std::string ArityError::text() const {
  return std::visit(
      support::Overloaded{
          [](const InconsistentArity& e) {
            return message("inconsistent_arity",
                           {e.predicate, std::to_string(e.first), std::to_string(e.second)});
          },
          [](const ArityMismatch& e) {
            return message("arity_mismatch",
                           {e.predicate, std::to_string(e.expected), std::to_string(e.got)});
          },
          [](const DuplicateColumn& e) {
            return message("duplicate_column", {e.column, e.predicate});
          },
          [](const UnknownColumn& e) {
            return compiler::rule_translate::unknown_column_message(e.predicate, e.column);
          },
          [](const ValueOfTable& e) {
            return compiler::rule_translate::value_of_table_message(e.predicate, e.columns);
          },
          [](const MissingArgument& e) {
            return compiler::rule_translate::missing_argument_message(e.predicate, e.column);
          },
          [](const FunctionReadAsTable& e) {
            return compiler::rule_translate::function_read_as_table_message(e.predicate);
          },
          [](const MixedDistinct& e) {
            return compiler::rule_translate::distinct_denotation_message(e.predicate);
          },
          [](const InputNotGiven&) {
            // Compile's words for the input it meets unbound where the function is written.
            return std::string(
                "A variable is not bound: no predicate, `in` or equation with a bound value gives "
                "it a value.");
          },
          [](const DifferentColumns& e) {
            return message("different_columns", {e.predicate, support::join(e.first, ", "),
                                                 support::join(e.second, ", ")});
          },
      },
      value);
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::arity {
namespace {

using parser::Json;

// Operators and built-ins whose calls are never compared, even when the program defines a
// predicate of the same name.
bool is_arity_builtin(std::string_view name) {
  static const std::unordered_set<std::string_view> names = [] {
    static const std::vector<std::string> list = read_name_list("verifier/arity_builtins.txt");
    return std::unordered_set<std::string_view>(list.begin(), list.end());
  }();
  return names.contains(name);
}

// The shape of the predicate a call names, when the call is one that is compared.
const FieldShape* shape_to_compare(const std::string& name, const ShapeMap& shapes) {
  if (name.starts_with("@") || is_arity_builtin(name)) return nullptr;
  auto found = shapes.find(name);
  return found == shapes.end() ? nullptr : &found->second;
}

// The arguments a call of a function gives that its heads do not take, as the columns compilation
// reads: a named argument by its name, a positional one as "col{}" of its position.
std::vector<std::string> missing_arguments(const Json& call, const FieldShape& shape,
                                           bool positional_only) {
  std::vector<std::string> missing;
  std::size_t position = 0;
  for (const Json& entry : field_entries(call)) {
    const Json* field = entry.find(keys::kField);
    if (field == nullptr) continue;
    if (field->is_str()) {
      if (!positional_only && field->as_str() != "*" && !shape.named.contains(field->as_str())) {
        missing.push_back(field->as_str());
      }
      continue;
    }
    const std::size_t at = position++;
    std::string column = "col" + std::to_string(at);
    if (at >= shape.positional && !shape.named.contains(column)) missing.push_back(column);
  }
  return missing;
}

// One step of the usage walk: the conjuncts of a body, one expression, or the comparison of a
// body atom that waits until its arguments have been walked. Below an inclusion only what
// compilation refuses of a call as a value is reported (`values_only`).
struct Task {
  enum class Kind { Body, Expression, Atom } kind;
  const Json* node = nullptr;  // Expression, Atom
  Conjuncts conjuncts{};       // Body
  bool values_only = false;
};

void run(std::vector<Task> stack, const ShapeMap& shapes, std::vector<ArityError>& errors) {
  std::vector<ArityError> found;
  while (!stack.empty()) {
    Task task = stack.back();
    stack.pop_back();
    const bool values_only = task.values_only;
    found.clear();
    switch (task.kind) {
      case Task::Kind::Atom: {
        const std::string& name = task.node->at(keys::kPredicateName).as_str();
        if (const FieldShape* shape = shape_to_compare(name, shapes)) {
          check_call_shape(name, *task.node, *shape, found);
          // Positions that no head has, where the comparison takes a count of none for no fault.
          if (!shape->rest && shape->positional == 0) {
            for (std::string& column : missing_arguments(*task.node, *shape, true)) {
              found.push_back({ArityError::MissingArgument{name, std::move(column)}});
            }
          }
        }
        break;
      }
      case Task::Kind::Body: {
        // Pushed in reverse so that the conjuncts are walked in order.
        for (auto conjunct = task.conjuncts.rbegin(); conjunct != task.conjuncts.rend();
             ++conjunct) {
          if (const Json* predicate = conjunct->find(keys::kPredicate)) {
            stack.push_back({Task::Kind::Atom, predicate, {}, values_only});
            stack.push_back({Task::Kind::Expression, predicate, {}, values_only});
            continue;
          }
          if (const Json* inclusion = conjunct->find(keys::kInclusion)) {
            stack.push_back({Task::Kind::Expression, inclusion, {}, true});
            continue;
          }
          if (const Json* unification = conjunct->find(keys::kUnification)) {
            if (const Json* left = unification->find(keys::kLeftHandSide)) {
              stack.push_back({Task::Kind::Expression, left, {}, values_only});
            }
            if (const Json* right = unification->find(keys::kRightHandSide)) {
              stack.push_back({Task::Kind::Expression, right, {}, values_only});
            }
          }
          if (const Json* disjunction = conjunct->find(keys::kDisjunction)) {
            Conjuncts disjuncts = disjuncts_of(*disjunction);
            for (auto disjunct = disjuncts.rbegin(); disjunct != disjuncts.rend(); ++disjunct) {
              stack.push_back(
                  {Task::Kind::Body, nullptr, disjunct_conjuncts(*disjunct), values_only});
            }
          }
        }
        break;
      }
      case Task::Kind::Expression: {
        const Json& node = *task.node;
        if (node.is_array()) {
          const Json::Array& elements = node.as_array();
          for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
            stack.push_back({Task::Kind::Expression, &*element, {}, values_only});
          }
          break;
        }
        if (!node.is_object()) break;
        if (const Json* call = node.find(keys::kCall)) {
          const std::string& name = call->at(keys::kPredicateName).as_str();
          if (const FieldShape* shape = shape_to_compare(name, shapes)) {
            const bool function = shape->named.contains(std::string(parser::kValueColumn));
            // A function's arguments are its columns: one it lacks is refused by its name. In a
            // body the comparison with the shape reports the call, except for positions past a
            // shape without any, which it takes for no fault.
            if (!values_only) check_call_shape(name, *call, *shape, found);
            if (!shape->rest && function && (values_only || shape->positional == 0)) {
              for (std::string& column : missing_arguments(*call, *shape, !values_only)) {
                found.push_back({ArityError::MissingArgument{name, std::move(column)}});
              }
            }
            // An input left out, where every argument given is one the function takes.
            if (!shape->rest && function && !shape->inputs.empty() &&
                missing_arguments(*call, *shape, false).empty()) {
              const FieldShape given = field_shape(*call);
              const bool left_out =
                  std::ranges::any_of(shape->inputs, [&given](const std::string& input) {
                    if (given.named.contains(input)) return false;
                    for (std::size_t i = 0; i < given.positional; ++i) {
                      if (input == "col" + std::to_string(i)) return false;
                    }
                    return true;
                  });
              if (left_out) found.push_back({ArityError::InputNotGiven{name}});
            }
            if (!shape->rest && !function &&
                !compiler::rule_translate::built_in_function_names().contains(name)) {
              found.push_back({ArityError::ValueOfTable{name, shape->written}});
            }
          }
        }
        if (const Json* combine = node.find(keys::kCombine)) {
          if (const Json* body = combine->find(keys::kBody)) {
            stack.push_back({Task::Kind::Body, nullptr, body_conjuncts(*body), values_only});
          }
          break;
        }
        const Json::Object& entries = node.as_object();
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
          stack.push_back({Task::Kind::Expression, &entry->second, {}, values_only});
        }
        break;
      }
    }
    for (ArityError& error : found) {
      if (!values_only || error.of_value()) errors.push_back(std::move(error));
    }
  }
}

}  // namespace

FieldShape field_shape(const Json& head_or_call) {
  FieldShape shape;
  for (const Json& entry : field_entries(head_or_call)) {
    const Json* field = entry.find(keys::kField);
    if (field == nullptr) continue;
    if (field->is_str() && field->as_str() == "*") {
      shape.rest = true;
    } else if (field->is_str()) {
      shape.named.insert(field->as_str());
    } else {
      ++shape.positional;
    }
  }
  return shape;
}

void check_call_shape(const std::string& predicate, const Json& call, const FieldShape& shape,
                      std::vector<ArityError>& errors) {
  // The columns of a predicate whose head passes on a record are those of the rows it reads.
  if (shape.rest) return;
  const FieldShape own = field_shape(call);
  if (own.positional > 0 && shape.positional > 0 && own.positional != shape.positional) {
    errors.push_back({ArityError::ArityMismatch{predicate, shape.positional, own.positional}});
  }
  // `named` is ordered by bytes, so the unknown columns come out sorted.
  for (const std::string& column : own.named) {
    if (!shape.named.contains(column)) {
      errors.push_back({ArityError::UnknownColumn{predicate, column}});
    }
  }
}

void collect_usage_errors(const Json& body, const ShapeMap& shapes,
                          std::vector<ArityError>& errors) {
  run({{Task::Kind::Body, nullptr, body_conjuncts(body)}}, shapes, errors);
}

void collect_expr_usage_errors(const Json& expression, const ShapeMap& shapes,
                               std::vector<ArityError>& errors) {
  run({{Task::Kind::Expression, &expression}}, shapes, errors);
}

std::vector<ArityError> check_arity(const std::vector<const Json*>& rules,
                                    const std::vector<const Json*>& annotations) {
  std::vector<ArityError> errors;
  // Whether the first rule of each predicate is distinct denoted; a predicate is named once, at
  // its first rule that differs.
  std::unordered_map<std::string_view, bool> distinct;
  std::unordered_set<std::string_view> mixed;
  for (const Json* rule : rules) {
    const std::string& name = rule->at(keys::kHead).at(keys::kPredicateName).as_str();
    const bool is_distinct = rule->contains(keys::kDistinctDenoted);
    auto [found, first] = distinct.try_emplace(name, is_distinct);
    if (!first && found->second != is_distinct && mixed.insert(name).second) {
      errors.push_back({ArityError::MixedDistinct{name}});
    }
  }
  // By views of the rules' names, which outlive the check.
  std::unordered_map<std::string_view, std::size_t> first_arity;
  std::unordered_map<std::string_view, std::vector<std::string>> first_columns;
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (name.starts_with("@")) continue;
    std::span<const Json> entries = field_entries(head);
    // A rule of an aggregation over several bodies is reported under its predicate's name, and
    // the rule that gathers them repeats a written head without being written itself.
    std::unordered_set<std::string_view> seen;
    for (const Json& entry : parser::is_gathering_rule(*rule) ? std::span<const Json>() : entries) {
      const Json& field = entry.at(keys::kField);
      if (field.is_str() && !seen.insert(field.as_str()).second) {
        errors.push_back({ArityError::DuplicateColumn{
            std::string(parser::split_predicate_name(name)), field.as_str()}});
      }
    }
    // A head that passes on a record (P(..r)) gives the columns of the row it reads: neither
    // their number nor their names are its own.
    std::vector<std::string> columns;
    for (const Json& entry : entries) columns.push_back(parser::field_name(entry.at(keys::kField)));
    if (std::ranges::find(columns, "*") != columns.end()) continue;
    auto [recorded, inserted] = first_arity.emplace(name, entries.size());
    if (!inserted && recorded->second != entries.size()) {
      errors.push_back({ArityError::InconsistentArity{name, recorded->second, entries.size()}});
    }
    auto [first, added] = first_columns.try_emplace(name);
    if (added) {
      first->second = std::move(columns);
      continue;
    }
    if (first->second.size() != columns.size()) continue;
    std::vector<std::string> sorted_first = first->second;
    std::vector<std::string> sorted = columns;
    std::ranges::sort(sorted_first);
    std::ranges::sort(sorted);
    if (sorted != sorted_first) {
      errors.push_back({ArityError::DifferentColumns{name, first->second, std::move(columns)}});
    }
  }

  ShapeMap shapes;
  const support::NameSet functions = compiler::rule_translate::vars::functions_of_arguments(rules);
  for (const Json* rule : rules) {
    const Json& head = rule->at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (name.starts_with("@")) continue;
    FieldShape own = field_shape(head);
    auto [found, first_head] = shapes.try_emplace(name);
    FieldShape& merged = found->second;
    if (first_head) {
      for (const Json& entry : field_entries(head)) {
        merged.written.push_back(parser::field_name(entry.at(keys::kField)));
      }
    }
    merged.named.merge(own.named);
    merged.positional = std::max(merged.positional, own.positional);
    merged.rest = merged.rest || own.rest;
    // The inputs of a function's first rule that has any: the head fields that are a variable
    // no body binds.
    if (merged.inputs.empty() && merged.named.contains(std::string(parser::kValueColumn))) {
      const auto free = compiler::rule_translate::vars::free_function_inputs(*rule, functions);
      for (const Json& entry : free.empty() ? FieldEntries() : field_entries(head)) {
        const Json* value = entry.find(keys::kValue);
        const Json* expression = value == nullptr ? nullptr : value->find(keys::kExpression);
        const Json* variable = expression == nullptr ? nullptr : expression->find(keys::kVariable);
        const Json* var_name = variable == nullptr ? nullptr : variable->find(keys::kVarName);
        if (var_name != nullptr && !parser::is_value_column(entry.at(keys::kField)) &&
            free.contains(var_name->as_var_name())) {
          merged.inputs.push_back(parser::field_name(entry.at(keys::kField)));
        }
      }
    }
  }

  for (const Json* rule : rules) {
    if (const Json* body = rule->find(keys::kBody)) collect_usage_errors(*body, shapes, errors);
    // The calls in a head are values too: only what compilation refuses of them is checked.
    if (const Json* record = rule->at(keys::kHead).find(keys::kRecord)) {
      if (parser::any_object(*record,
                             [](const Json& node) { return node.contains(keys::kCall); })) {
        run({{Task::Kind::Expression, record, {}, true}}, shapes, errors);
      }
    }
  }
  // An annotation's argument is read as a value too: compilation refuses a call of a predicate
  // that gives none there, whatever the annotation.
  for (const Json* annotation : annotations) {
    const Json& head = annotation->at(keys::kHead);
    const Json* record = head.find(keys::kRecord);
    if (record == nullptr || !head.at(keys::kPredicateName).as_str().starts_with("@") ||
        !parser::any_object(*record, [](const Json& node) { return node.contains(keys::kCall); })) {
      continue;
    }
    std::vector<ArityError> found;
    run({{Task::Kind::Expression, record, {}, true}}, shapes, found);
    for (ArityError& error : found) {
      if (std::holds_alternative<ArityError::ValueOfTable>(error.value)) {
        errors.push_back(std::move(error));
      }
    }
  }
  return errors;
}

std::vector<ArityError> check_function_reads(const std::vector<const Json*>& statements) {
  // The functions, in the order of their first rule, and how many rules each predicate has (views
  // of the statements' names: a program of many long names is not copied).
  std::vector<std::string_view> functions;
  std::unordered_set<std::string_view> listed;
  std::unordered_map<std::string_view, std::size_t> rule_counts;
  support::NameSet no_inject;
  std::vector<const Json*> rules;
  for (const Json* statement : statements) {
    if (!parser::head_predicate_name(*statement).starts_with("@")) rules.push_back(statement);
  }
  const support::NameSet of_arguments =
      compiler::rule_translate::vars::functions_of_arguments(rules);
  for (const Json* statement : statements) {
    const std::string& name = parser::head_predicate_name(*statement);
    if (name == "@NoInject") {
      const FieldEntries arguments = field_entries(statement->at(keys::kHead));
      if (!arguments.empty()) {
        if (std::optional<std::string> subject = literal_predicate(arguments[0])) {
          no_inject.insert(std::move(*subject));
        }
      }
      continue;
    }
    if (name.starts_with("@")) continue;
    ++rule_counts[name];
    const bool gives_value =
        std::ranges::any_of(field_entries(statement->at(keys::kHead)), [](const Json& entry) {
          const Json* field = entry.find(keys::kField);
          return field != nullptr && parser::is_value_column(*field);
        });
    if (gives_value && !listed.contains(name) && of_arguments.contains(name) &&
        !compiler::rule_translate::vars::free_function_inputs(*statement, of_arguments).empty()) {
      listed.insert(name);
      functions.push_back(name);
    }
  }
  support::NameSet unwritable;
  for (const std::string_view function : functions) {
    if (rule_counts[function] > 1 || no_inject.contains(function)) {
      unwritable.emplace(function);
    }
  }
  if (unwritable.empty()) return {};
  // The functions each predicate calls, as a value or as an atom.
  std::unordered_map<std::string, support::NameSet> calls;
  for (const Json* statement : statements) {
    const std::string& name = parser::head_predicate_name(*statement);
    if (name.starts_with("@")) continue;
    parser::walk_objects(*statement, [&](const Json& node) {
      for (std::string_view key : {keys::kCall, keys::kPredicate}) {
        const Json* call = node.find(key);
        const Json* callee =
            call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
        if (callee != nullptr && callee->is_str() && callee->as_str() != name &&
            listed.contains(callee->as_str())) {
          calls[name].insert(callee->as_str());
        }
      }
      return parser::Walk::Descend;
    });
  }
  // A function is written only where a rule calls it: the calls that count are those of a
  // predicate with a table, and of the functions written into it, at any depth.
  support::NameSet called;
  std::vector<std::string> pending;
  for (const auto& [caller, callees] : calls) {
    if (listed.contains(caller)) continue;
    for (const std::string& callee : callees) {
      if (called.insert(callee).second) pending.push_back(callee);
    }
  }
  while (!pending.empty()) {
    std::string function = std::move(pending.back());
    pending.pop_back();
    auto found = calls.find(function);
    if (found == calls.end()) continue;
    for (const std::string& callee : found->second) {
      if (called.insert(callee).second) pending.push_back(callee);
    }
  }
  std::vector<ArityError> errors;
  for (const std::string_view function : functions) {
    if (unwritable.contains(function) && called.contains(function)) {
      errors.push_back({ArityError::FunctionReadAsTable{std::string(function)}});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::arity

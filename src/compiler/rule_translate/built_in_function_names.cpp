// The process-wide set of built-in function names, the union of four engines' basis names.
#include "compiler/rule_translate/built_in_function_names.h"

#include <string_view>

#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "compiler/expr_translate/expr_translator.h"
#include "parser/keys.h"
#include "parser/program.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/fault.h"

namespace quorvel::compiler::rule_translate {

const NameSet& built_in_function_names() {
  // The lambda runs once, under the language's one-time initialization of function-local statics.
  // The result is the union of each engine's basis names, so a name counts if any one of those
  // engines has it. A missing dialect is a fault, not a skipped engine.
  static const NameSet names = [] {
    NameSet all;
    for (std::string_view engine : dialects::kBuiltInFunctionEngines) {
      auto dialect = dialects::get(engine);
      if (!dialect) support::fault("no dialect for " + std::string(engine));
      for (const std::string& name : *expr_translate::ExprTranslator::basis_functions(**dialect))
        all.insert(name);
    }
    return all;
  }();
  return names;
}

// The reference is discarded; the call is made only so that the construction happens here, not at
// some later first use.
void build_built_in_function_names() { static_cast<void>(built_in_function_names()); }

}  // namespace quorvel::compiler::rule_translate

namespace quorvel::compiler::rule_translate {

// Example: columns {a, b} give the list "a, b" and the atom "P(a:, b:)". No columns give "(none)"
// and "P()".
std::string value_of_table_message(std::string_view predicate,
                                   const std::vector<std::string>& columns) {
  std::string listed;
  std::string atom;
  for (const std::string& column : columns) {
    if (!listed.empty()) {
      listed += ", ";
      atom += ", ";
    }
    listed += column;
    atom += column + ":";
  }
  const std::string name(predicate);
  return "Predicate '" + name + "' has no value column: its rules give the columns " +
         (listed.empty() ? std::string("(none)") : listed) + " and no value (`" + name +
         "(...) = value`), so a call of it stands for no value. Read its columns by an atom in "
         "the body instead, as in " +
         name + "(" + atom + ").";
}

const NameSet& reserved_predicate_names() {
  // Unlike the built-in set, an engine without a dialect is skipped here, not faulted. Each
  // library statement adds its head's predicate name, so repeated heads add one name.
  static const NameSet names = [] {
    NameSet all{"Today", "Now"};
    for (std::string_view engine : kSupportedEngines) {
      auto dialect = dialects::get(engine);
      if (!dialect) continue;
      auto program = parser::parse_file((*dialect)->library_program(), std::nullopt, {});
      // A library program that does not parse adds nothing; the other engines still count.
      if (!program) continue;
      for (const parser::Json& statement : program->at(keys::kRule).as_array()) {
        all.insert(parser::head_predicate_name(statement));
      }
    }
    return all;
  }();
  return names;
}

std::string function_read_as_table_message(std::string_view predicate) {
  return "'" + std::string(predicate) +
         "' is a function of its arguments: it has no table of its own, and is written where a "
         "rule calls it only when it has one rule and no @NoInject. Give it one rule (with an "
         "if-then-else for several cases), or drop its @NoInject.";
}

std::string distinct_denotation_message(std::string_view predicate) {
  return "Either all rules of a predicate must be distinct denoted or none. Predicate '" +
         std::string(predicate) + "' violates it.";
}

std::string missing_argument_message(std::string_view predicate, std::string_view column) {
  return "Predicate '" + std::string(predicate) + "' does not have an argument '" +
         std::string(column) + "', but this rule tries to access it.";
}

std::string unknown_column_message(std::string_view predicate, std::string_view column) {
  return "Unknown column '" + std::string(column) + "' for predicate '" + std::string(predicate) +
         "'";
}

}  // namespace quorvel::compiler::rule_translate

namespace quorvel::compiler::rule_translate {

std::optional<std::string> built_in_name_clash(const parser::Json& rule) {
  const parser::Json* head = rule.find(keys::kHead);
  const parser::Json* name = head == nullptr ? nullptr : head->find(keys::kPredicateName);
  // A rule clashes only when three things hold together: its head names a built-in function, its
  // head has no value column, and somewhere in the rule it calls that same name.
  if (name == nullptr || !name->is_str() || !built_in_function_names().contains(name->as_str())) {
    return std::nullopt;
  }
  const std::string& predicate = name->as_str();
  // A value column means the rule defines a function by that name, e.g. `Upper(x) = ...`, which is
  // not refused.
  for (const parser::Json& field : parser::field_entries(*head)) {
    if (parser::is_value_column(field.at(keys::kField))) return std::nullopt;
  }
  // The whole rule is searched, head and body, so `Upper(n: Upper(n))` clashes through its head
  // argument.
  const bool calls = parser::any_object(rule, [&predicate](const parser::Json& node) {
    const parser::Json* call = node.find(keys::kCall);
    const parser::Json* called =
        call == nullptr || !call->is_object() ? nullptr : call->find(keys::kPredicateName);
    return called != nullptr && called->is_str() && called->as_str() == predicate;
  });
  if (!calls) return std::nullopt;
  return "Predicate '" + predicate + "' is named after the built-in function " + predicate +
         ", which its own rule calls: the call would read the predicate itself. Give the "
         "predicate another name.";
}

}  // namespace quorvel::compiler::rule_translate

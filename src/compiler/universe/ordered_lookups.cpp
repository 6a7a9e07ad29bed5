#include "compiler/universe/ordered_lookups.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/dialects/table_names.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/expression_readers.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;
using rule_translate::RuleStructure;

namespace {

// Whether the combine reads a table (a predicate of a name that no built-in takes) in its body:
// a lookup per row, where a combine over lists alone or a condition alone looks nothing up.
bool looks_up_a_table(const Json& combine) {
  const Json* body = combine.find(parser::keys::kBody);
  if (body == nullptr) return false;
  for (const Json& conjunct : parser::body_conjuncts(*body)) {
    const Json* predicate = conjunct.find(parser::keys::kPredicate);
    const Json* name =
        predicate != nullptr ? predicate->find(parser::keys::kPredicateName) : nullptr;
    if (name != nullptr && name->is_str() && dialects::is_table_name(name->as_str()) &&
        !rule_translate::built_in_function_names().contains(name->as_str())) {
      return true;
    }
  }
  return false;
}

// Calls `read` with each variable of the table under `alias` that `tree` reads: outside its
// combines where `in_combines` is false; else inside each combine of it that looks up a table
// per row, a negation aside (its test may be a list computed once, `key NOT IN (...)`, which
// reads no row's key).
template <class Read>
void table_reads(const RuleStructure& structure, const Json& tree, const std::string& alias,
                 bool in_combines, Read&& read) {
  const auto reads = [&](const Json& expression, bool enter_combines) {
    rule_translate::for_each_mentioned_variable(
        expression, enter_combines, false, [&](std::string_view name) {
          const rule_translate::TableColumn* column =
              structure.inv_vars_map.find(std::string(name));
          if (column != nullptr && column->first == alias) read(name);
        });
  };
  if (!in_combines) return reads(tree, false);
  parser::walk_objects(tree, [&](const Json& node) {
    const Json* combine = node.find(parser::keys::kCombine);
    if (combine == nullptr || !combine->is_object()) return parser::Walk::Descend;
    if (!expr_translate::is_absence_combine(*combine) && looks_up_a_table(*combine)) {
      reads(node, true);
    }
    return parser::Walk::Prune;
  });
}

// Whether the engine stores `predicate` under its name: a database table, or a ground table.
bool stored(const PemoraProgram& program, const std::string& predicate) {
  if (predicate == "Today" || predicate == "Now" ||
      program.table_replacements().contains(predicate)) {
    return false;
  }
  return !program.defined_predicates().contains(predicate) ||
         program.annotations().ground(predicate).has_value();
}

}  // namespace

void ordered_lookups_step(RuleRewrite& rewrite) {
  RuleStructure& structure = rewrite.structure;
  if (!rewrite.forms.ordered_lookups || rewrite.nil || rewrite.options.role != RuleRole::Table ||
      rewrite.options.outer_vocabulary != nullptr || structure.tables.size() != 1 ||
      !structure.unnestings.empty() || !structure.distinct_vars.empty() ||
      structure.distinct_denoted || structure.membership_key || structure.keys_from ||
      !structure.restricted_tables.empty()) {
    return;
  }
  const PemoraProgram& program = rewrite.program;
  auto rules = program.rules_by_predicate().find(structure.this_predicate_name);
  if (rules == program.rules_by_predicate().end() || rules->second.size() != 1 ||
      program.annotations().limit_of(structure.this_predicate_name) ||
      program.annotations().order_by(structure.this_predicate_name)) {
    return;
  }
  const auto& [alias, predicate] = *structure.tables.begin();
  if (!stored(program, predicate)) return;
  bool filtered = false;
  std::vector<std::string> order;
  // Each column once; a whole row is no key to order by.
  const auto note = [&](std::string_view name) {
    if (structure.inv_vars_map.find(std::string(name))->second != "*" &&
        std::ranges::find(order, name) == order.end()) {
      order.emplace_back(name);
    }
  };
  for (const Json& condition : structure.constraints) {
    table_reads(structure, condition, alias, false, [&](std::string_view) { filtered = true; });
    if (filtered) return;
    table_reads(structure, condition, alias, true, note);
  }
  for (const auto& [_, value] : structure.select) table_reads(structure, value, alias, true, note);
  structure.lookup_order = std::move(order);
}

}  // namespace quorvel::compiler::universe

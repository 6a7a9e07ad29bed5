/*
 * For a table's rule, reorders the rule's select columns to follow the field order of the head
 * record in the first rule listed for the same predicate. The select is replaced only when that
 * predicate has at least two rules, the first rule names exactly the select's columns, and their
 * order differs. Otherwise the select is left as it is. column_order_step applies this only to
 * rules whose role is Table.
 */
#include "compiler/universe/column_order.h"

#include <string>
#include <utility>

#include "compiler/universe/universe.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"

namespace quorvel::compiler::universe {

using parser::Json;

void order_as_first_rule(rule_translate::RuleStructure& structure, const PemoraProgram& program) {
  auto positions = program.rules_by_predicate().find(structure.this_predicate_name);
  // A predicate with one rule, or none found, has no other rule to line up with.
  if (positions == program.rules_by_predicate().end() || positions->second.size() < 2) return;
  const Json& first = *program.rules()[positions->second.front()].second;
  const Json::Array& fields =
      first.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
  // A first rule with a different column count, or a column the select lacks (checked in the
  // loop), leaves the order alone.
  if (fields.size() != structure.select.size()) return;
  bool same_order = true;
  for (std::size_t position = 0; position < fields.size(); ++position) {
    const std::string column = parser::field_name(fields[position].at(keys::kField));
    if (!structure.select.contains(column)) return;
    same_order = same_order && structure.select.key_at(position) == column;
  }
  if (same_order) return;
  rule_translate::InsertionOrderedMap<std::string, Json> select;
  for (const Json& field : fields) {
    std::string column = parser::field_name(field.at(keys::kField));
    // find() cannot miss here because every column passed the contains() check above. The
    // expression is cloned because the old select is replaced as a whole.
    Json expression = structure.select.find(column)->clone();
    select.insert_or_assign(std::move(column), std::move(expression));
  }
  structure.select = std::move(select);
}

void column_order_step(RuleRewrite& rewrite) {
  if (rewrite.options.role == RuleRole::Table)
    order_as_first_rule(rewrite.structure, rewrite.program);
}

}  // namespace quorvel::compiler::universe

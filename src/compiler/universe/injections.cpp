// Injections: the single rule of a predicate that a rule reads is inlined into the reading rule,
// pass after pass, so that the SELECT reads the inlined rule's tables instead of a subquery.
#include <algorithm>
#include <set>
#include <span>

#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/universe.h"

namespace quorvel::compiler {

using parser::Json;

namespace {

// At most this many passes may change the tables: a chain longer than that reads itself.
constexpr std::size_t kMaxInjectionPasses = 1000;
// Inlining a rule that reads a predicate twice doubles the tables at every level; past this many
// the rule stops growing instead of exhausting time and memory.
constexpr std::size_t kMaxInlinedTables = 1000;

Json variable(const std::string& name) {
  Json::Object inner;
  inner.emplace("var_name", Json(name));
  Json::Object outer;
  outer.emplace("variable", Json(std::move(inner)));
  return Json(std::move(outer));
}

Json field_of(Json record, const std::string& field) {
  Json::Object symbol;
  symbol.emplace("symbol", Json(field));
  Json::Object literal;
  literal.emplace("the_symbol", Json(std::move(symbol)));
  Json::Object subscript_literal;
  subscript_literal.emplace("literal", Json(std::move(literal)));
  Json::Object subscript;
  subscript.emplace("record", std::move(record));
  subscript.emplace("subscript", Json(std::move(subscript_literal)));
  Json::Object outer;
  outer.emplace("subscript", Json(std::move(subscript)));
  return Json(std::move(outer));
}

// The inlined rule's columns as a record, its value column and the `left_out` columns of a
// rest field left out.
Json record_of_fields(const RuleStructure& inlined, std::span<const std::string> left_out) {
  Json::Array fields;
  for (const auto& [column, expression] : inlined.select) {
    if (column == "pemora_value" || column == "quorvel_value") continue;
    if (std::ranges::find(left_out, column) != left_out.end()) continue;
    Json::Object value;
    value.emplace("expression", expression.clone());
    Json::Object field;
    field.emplace("field", Json(column));
    field.emplace("value", Json(std::move(value)));
    fields.push_back(Json(std::move(field)));
  }
  Json::Object record;
  record.emplace("field_value", Json(std::move(fields)));
  Json::Object outer;
  outer.emplace("record", Json(std::move(record)));
  return Json(std::move(outer));
}

// Whether the rule's head passes on a whole record (P(..r)): the columns it yields are not known
// from the rule.
bool passes_on_a_record(const Json& rule) {
  for (const Json& field : rule.at("head").at("record").at("field_value").as_array()) {
    const Json* name = field.find("field");
    if (name != nullptr && name->is_str() && name->as_str() == "*") return true;
  }
  return false;
}

// Whether the host reads the rest of the row of `alias` leaving columns out (P(a:, ..r)).
bool leaves_columns_out(const RuleStructure& host, const std::string& alias) {
  for (const auto& [variable, except] : host.except_columns) {
    const TableColumn* bound = host.inv_vars_map.find(variable);
    if (except.first == alias && bound != nullptr && *bound == TableColumn{alias, "*"}) return true;
  }
  return false;
}

std::set<std::pair<std::string, std::string>> table_set(
    const InsertionOrderedMap<std::string, std::string>& tables) {
  return {tables.begin(), tables.end()};
}

}  // namespace

bool has_subquery(const Json& tree) {
  return parser::any_object(tree, [](const Json& node) { return node.contains("combine"); });
}

std::expected<void, CompileError> PemoraProgram::run_injections(RuleStructure& host) {
  bool in_combine = host.external_vocabulary && !host.external_vocabulary->empty();
  for (std::size_t pass = 1;; ++pass) {
    InsertionOrderedMap<std::string, std::string> new_tables;
    bool inlined_any = false;
    std::vector<std::pair<std::string, std::string>> tables(host.tables.begin(), host.tables.end());
    for (const auto& [alias, predicate] : tables) {
      std::vector<Json> candidates = get_predicate_rules(predicate);
      bool inline_it = candidates.size() == 1 && !candidates.front().contains("distinct_denoted");
      if (inline_it && in_combine) {
        const Json* body = candidates.front().find("body");
        inline_it = body == nullptr || !has_subquery(*body);
      }
      inline_it = inline_it && annotations.ok_injection(predicate);
      // Columns cannot be left out of a record whose fields are unknown: such a predicate stays
      // a table, whose columns the SELECT can still leave out.
      if (inline_it && passes_on_a_record(candidates.front()) && leaves_columns_out(host, alias)) {
        inline_it = false;
      }
      if (!inline_it) {
        new_tables.insert_or_assign(alias, predicate);
        continue;
      }

      // The inlined rule draws its names from the host's allocator, so they differ from the host's.
      auto extracted = extract_rule_structure_with_vocabulary(
          candidates.front(), std::exchange(host.names_allocator, NamesAllocator()), std::nullopt);
      if (!extracted) return std::unexpected(std::move(extracted.error()));
      RuleStructure& inlined = *extracted;
      if (const VariableTypes* types = rule_types(predicate, 0)) {
        inlined.note_inferred_element_types(*types);
      }
      inlined.eliminate_internal_variables_impl(/*unfold_records=*/false);
      host.names_allocator = std::exchange(inlined.names_allocator, NamesAllocator());

      for (const auto& [inlined_alias, inlined_predicate] : inlined.tables) {
        new_tables.insert_or_assign(inlined_alias, inlined_predicate);
      }
      for (const auto& [column, name] : inlined.vars_map) host.vars_map.insert_or_assign(column, name);
      for (const auto& [name, column] : inlined.inv_vars_map) {
        host.inv_vars_map.insert_or_assign(name, column);
      }
      for (auto& unification : inlined.vars_unification) {
        host.vars_unification.push_back(std::move(unification));
      }
      for (auto& unnesting : inlined.unnestings) host.unnestings.push_back(std::move(unnesting));
      for (auto& [name, type] : inlined.inferred_element_types) {
        host.inferred_element_types.insert_or_assign(name, std::move(type));
      }
      for (auto& constraint : inlined.constraints) host.constraints.push_back(std::move(constraint));
      for (auto& [name, synonyms] : inlined.synonym_log) {
        host.synonym_log.insert_or_assign(name, std::move(synonyms));
      }
      // The inlined rule's own rest fields still leave their columns out of the tables it reads.
      for (auto& [name, except] : inlined.except_columns) {
        host.except_columns.insert_or_assign(name, std::move(except));
      }

      InsertionOrderedMap<TableColumn, std::string> vars_map;
      InsertionOrderedMap<std::string, TableColumn> inv_vars_map;
      for (const auto& [name, column] : host.inv_vars_map) {
        if (column.first.empty()) inv_vars_map.insert_or_assign(name, column);
      }
      const Json* rest = inlined.select.find("*");
      for (const auto& [column, name] : host.vars_map) {
        if (column.first != alias) {
          vars_map.insert_or_assign(column, name);
          inv_vars_map.insert_or_assign(name, column);
        } else if (const Json* expression = inlined.select.find(column.second)) {
          host.vars_unification.emplace_back(variable(name), expression->clone());
        } else if (rest != nullptr) {
          host.vars_unification.emplace_back(variable(name), field_of(rest->clone(), column.second));
        } else if (column.second == "*") {
          // A rest field (P(a:, ..r)) leaves out the columns its rule names.
          std::span<const std::string> left_out;
          if (auto except = host.except_columns.find(name);
              except != host.except_columns.end() && except->second.first == alias) {
            left_out = except->second.second;
          }
          host.vars_unification.emplace_back(variable(name), record_of_fields(inlined, left_out));
        } else {
          return std::unexpected(CompileError("Predicate '" + predicate +
                                                  "' does not have an argument '" + column.second +
                                                  "', but this rule tries to access it.",
                                              host.full_rule_text));
        }
      }
      host.vars_map = std::move(vars_map);
      host.inv_vars_map = std::move(inv_vars_map);
      inlined_any = true;
    }
    if (!inlined_any || table_set(new_tables) == table_set(host.tables)) return {};
    if (new_tables.size() > kMaxInlinedTables) {
      return std::unexpected(CompileError(
          "Inlining the rules of the predicates this rule reads gives more than " +
              std::to_string(kMaxInlinedTables) +
              " tables. Mark a predicate it reads with @NoInject, or use @Recursive if it "
              "reads itself.",
          host.full_rule_text));
    }
    host.tables = std::move(new_tables);
    if (pass + 1 > kMaxInjectionPasses) {
      return std::unexpected(CompileError(
          "Recursion in this rule is too deep. It is running over the recursion limit. If this "
          "is intentional, consider using @Recursive annotation.",
          host.full_rule_text));
    }
  }
}

}  // namespace quorvel::compiler

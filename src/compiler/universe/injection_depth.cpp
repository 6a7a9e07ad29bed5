// How deep the injections below a table go, from the program's predicates: each predicate's rule
// is extracted once to learn the tables it reads, and the chains are walked with a stack of their
// own, since a chain may be many thousands of predicates long.
#include "compiler/universe/injection_depth.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/injections.h"
#include "compiler/universe/universe.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// Whether a head aggregates a column: its rule groups rows, not only removes repeated ones.
bool aggregates(const Json& head) {
  return parser::any_object(head,
                            [](const Json& node) { return node.contains(keys::kAggregation); });
}

// How many tables and lists the body reads, through its top conjuncts, and how many of them the
// program computes (a list, a predicate of its own rules) rather than the database holds.
struct SourcesRead {
  std::size_t all = 0;
  std::size_t computed = 0;
};

SourcesRead sources_read(const PemoraProgram& program, const Json& body) {
  const Json* conjunction = body.find(keys::kConjunction);
  const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  if (conjuncts == nullptr || !conjuncts->is_array()) return {};
  SourcesRead read;
  for (const Json& conjunct : conjuncts->as_array()) {
    if (conjunct.contains(keys::kInclusion)) {
      ++read.all;
      ++read.computed;
    }
    const Json* predicate = conjunct.find(keys::kPredicate);
    const Json* name = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
    if (name != nullptr && name->is_str() &&
        !rule_translate::is_constraint_predicate(name->as_str())) {
      ++read.all;
      if (program.rules_by_predicate().contains(name->as_str())) ++read.computed;
    }
  }
  return read;
}

// How deep `columns_read_as_they_are` follows the rules inlined into a rule.
constexpr int kMaxReadDepth = 16;

// Whether each column of the head is a variable the body reads straight from a table's column
// or a list's element, and where that table's rule is inlined too, its column is read so in
// turn. The plain form compares a column of the predicate's table, which SQLite gives the
// collation of the column it was read from and, for any other expression, its own BINARY one;
// inlined, an expression of no column (`s == Lower(x)`) has none, and the comparison takes the
// collation of the other side.
bool columns_read_as_they_are(const PemoraProgram& program, const Json& rule,
                              const std::optional<std::string>& only_column = std::nullopt,
                              int depth = 0) {
  if (depth > kMaxReadDepth) return false;
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return false;
  const parser::Conjuncts conjuncts = parser::body_conjuncts(*body);
  auto variable_of = [](const Json* expression) -> std::optional<std::string> {
    return expression != nullptr ? rule_translate::extract_var_name(*expression) : std::nullopt;
  };
  auto read_as_column = [&](const std::string& name) {
    for (const Json& conjunct : conjuncts) {
      if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
        if (variable_of(inclusion->find(keys::kElement)) == name) return true;
      }
      const Json* predicate = conjunct.find(keys::kPredicate);
      const Json* called = predicate != nullptr ? predicate->find(keys::kPredicateName) : nullptr;
      if (called == nullptr || !called->is_str() ||
          rule_translate::is_constraint_predicate(called->as_str())) {
        continue;
      }
      for (const Json& field : parser::field_entries(*predicate)) {
        const Json* value = field.find(keys::kValue);
        if (variable_of(value != nullptr ? value->find(keys::kExpression) : nullptr) != name) {
          continue;
        }
        const Json* inlined = injectable_rule(program, called->as_str(), /*in_combine=*/true,
                                              /*tests_existence=*/true);
        const Json* column = field.find(keys::kField);
        return inlined == nullptr ||
               (column != nullptr &&
                columns_read_as_they_are(program, *inlined, parser::field_name(*column),
                                         depth + 1));
      }
    }
    return false;
  };
  for (const Json& field : parser::field_entries(rule.at(keys::kHead))) {
    const Json* column = field.find(keys::kField);
    if (only_column && (column == nullptr || parser::field_name(*column) != *only_column)) {
      continue;
    }
    const Json* value = field.find(keys::kValue);
    std::optional<std::string> name =
        variable_of(value != nullptr ? value->find(keys::kExpression) : nullptr);
    if (!name || !read_as_column(*name)) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>* InjectionDepths::tables(bool with_value_predicates,
                                                        const std::string& predicate) const {
  std::lock_guard lock(mutex_);
  auto found = tables_.find(std::make_pair(with_value_predicates, predicate));
  return found != tables_.end() ? &found->second : nullptr;
}

const std::vector<std::string>& InjectionDepths::keep_tables(
    bool with_value_predicates, const std::string& predicate,
    std::vector<std::string> tables) const {
  std::lock_guard lock(mutex_);
  // An entry already kept by another request stays: a reference to it may be held.
  return tables_.emplace(std::make_pair(with_value_predicates, predicate), std::move(tables))
      .first->second;
}

std::optional<std::size_t> InjectionDepths::depth(InjectionMode mode,
                                                  const std::string& predicate) const {
  std::lock_guard lock(mutex_);
  auto found = depths_.find(std::make_pair(mode, predicate));
  return found != depths_.end() ? std::optional(found->second) : std::nullopt;
}

void InjectionDepths::keep_depth(InjectionMode mode, const std::string& predicate,
                                 std::size_t depth) const {
  std::lock_guard lock(mutex_);
  depths_.insert_or_assign(std::make_pair(mode, predicate), depth);
}

std::optional<std::shared_ptr<const InlinedRule>> InjectionDepths::deep_rule(
    InjectionMode mode, const std::string& predicate) const {
  std::lock_guard lock(mutex_);
  auto found = deep_rules_.find(std::make_pair(mode, predicate));
  return found != deep_rules_.end() ? std::optional(found->second) : std::nullopt;
}

void InjectionDepths::keep_deep_rule(InjectionMode mode, const std::string& predicate,
                                     std::shared_ptr<const InlinedRule> rule) const {
  std::lock_guard lock(mutex_);
  deep_rules_.insert_or_assign(std::make_pair(mode, predicate), std::move(rule));
}

const Json* injectable_rule(const PemoraProgram& program, std::string_view predicate,
                            bool in_combine, bool tests_existence) {
  // Only a predicate of one rule is inlined: the rules of others are not worth copying.
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() || positions->second.size() != 1) {
    return nullptr;
  }
  const Json& rule = *program.rules()[positions->second.front()].second;
  // Read only by sets, a predicate is read as one: as if it were distinct.
  const bool distinct = rule.contains(keys::kDistinctDenoted) ||
                        (program.read_as_set(predicate) && program.dialect().forms().semi_joins);
  if (distinct && (!tests_existence || !program.dialect().forms().negation_inlining ||
                   aggregates(rule.at(keys::kHead)))) {
    return nullptr;
  }
  // Where the engine runs the test once per row of the rule around (SQLite's correlated
  // subquery, no anti-join), a distinct body that joins two tables or lists or more is joined
  // again for every row, where its table is computed once and probed by an index: a body of
  // one source is inlined there, and one that joins only the database's tables, whose indexes
  // the engine probes for each row (TPC-H Q21's late lines of another supplier: as a table of
  // its own, every pair of lines of an order, 7 to 14 times the standard SQL on SQLite at
  // scale 0.1). A table or list the program computes has no index: the body is joined in
  // full for every row (the numbers that are no product of two: 0.48 s, hand SQL 0.004 s).
  // The engine's planner decides this, whichever form the negation takes: the engine that
  // declares `correlated_row_joins` (its forms before the environment's switch) is the one
  // that runs a correlated subquery for every row around.
  if (distinct && program.dialect().query_forms().correlated_row_joins) {
    const Json* body = rule.find(keys::kBody);
    const SourcesRead read = body != nullptr ? sources_read(program, *body) : SourcesRead{};
    if (read.all > 1 && read.computed > 0) return nullptr;
  }
  // A distinct rule tested for rows keeps the collation its table's columns compare by.
  if (distinct && !columns_read_as_they_are(program, rule)) {
    return nullptr;
  }
  // Written as a table of its own, the rule is refused there in its own words.
  if (!rule_translate::rule_aggregates_outside(rule, program.aggregates()).empty()) {
    return nullptr;
  }
  // An existence test inlines no rule that holds one itself: a chain of negations would nest
  // every level in one query rather than meet the depth search's WITH tables.
  if (in_combine || tests_existence) {
    const Json* body = rule.find(keys::kBody);
    if (body != nullptr && rule_translate::holds_combine(*body)) return nullptr;
    // Inlined, the rule's own combines would be aggregated inside the combine that reads it.
    if (!program.dialect().aggregates_combines() &&
        rule_translate::holds_combine(rule.at(keys::kHead))) {
      return nullptr;
    }
  }
  return program.annotations().ok_injection(predicate) ? &rule : nullptr;
}

const std::vector<std::string>& rule_tables(const PemoraProgram& program,
                                            const std::string& predicate,
                                            bool with_value_predicates) {
  if (const std::vector<std::string>* known =
          program.injection_depths().tables(with_value_predicates, predicate)) {
    return *known;
  }
  std::vector<std::string> tables;
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions != program.rules_by_predicate().end() && positions->second.size() == 1) {
    // Extraction names the tables the rule reads, the value predicates it calls among them; a
    // rule that does not extract is reported when it is inlined.
    rule_translate::NamesAllocator names =
        with_value_predicates ? program.new_names_allocator() : rule_translate::NamesAllocator();
    auto structure = rule_translate::extract_rule_structure_with_vocabulary(
        *program.rules()[positions->second.front()].second, std::move(names), std::nullopt);
    if (structure) {
      for (const auto& [_, table] : structure->tables) tables.push_back(table);
    }
  }
  return program.injection_depths().keep_tables(with_value_predicates, predicate,
                                                std::move(tables));
}

std::size_t injection_depth(const PemoraProgram& program, const std::string& predicate,
                            InjectionMode mode) {
  const InjectionDepths& depths = program.injection_depths();
  if (std::optional<std::size_t> known = depths.depth(mode, predicate)) return *known;
  // Depth first: an entry is expanded once its readers below are pushed, and settled when it is
  // met again with all of them settled. The expanded entries are the path from the first.
  std::vector<ChainStep> stack{{predicate}};
  std::set<std::string, std::less<>> on_path;
  while (!stack.empty()) {
    ChainStep& entry = stack.back();
    if (depths.depth(mode, entry.predicate)) {
      stack.pop_back();
      continue;
    }
    if (injectable_rule(program, entry.predicate, mode.in_combine, mode.tests_existence) ==
        nullptr) {
      depths.keep_depth(mode, entry.predicate, 0);
      stack.pop_back();
      continue;
    }
    const std::vector<std::string>& tables =
        rule_tables(program, entry.predicate, mode.with_value_predicates);
    if (!entry.expanded) {
      on_path.insert(entry.predicate);
      const bool cycle = std::ranges::any_of(
          tables, [&](const std::string& table) { return on_path.contains(table); });
      if (cycle) {
        depths.keep_depth(mode, entry.predicate, kUnboundedDepth);
        on_path.erase(entry.predicate);
        stack.pop_back();
        continue;
      }
      expand_chain_step(
          stack, tables, [&](const std::string& table) { return depths.depth(mode, table); },
          /*first_on_top=*/false);
      continue;
    }
    std::size_t deepest = 0;
    for (const std::string& table : tables) deepest = std::max(deepest, *depths.depth(mode, table));
    depths.keep_depth(mode, entry.predicate,
                      deepest == kUnboundedDepth ? kUnboundedDepth : deepest + 1);
    on_path.erase(entry.predicate);
    stack.pop_back();
  }
  return *depths.depth(mode, predicate);
}

}  // namespace quorvel::compiler::universe

// Injections: the single rule of a predicate that a rule reads is inlined into the reading rule,
// pass after pass, so that the SELECT reads the inlined rule's tables instead of a subquery.
#include "compiler/universe/injections.h"

#include <algorithm>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/combine_rewrites.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/logical_variable.h"
#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;
using parser::make_record;
using parser::make_record_field;

namespace {

// Injections run pass after pass, one level of the chains below a rule per pass, for chains that
// need at most this many passes. A longer chain is inlined by whole stretches: each predicate on it
// by its deep rule (its rule with every injection below it done), built once and renamed at every
// reader, so that the work grows with the chain and not with its square.
constexpr std::size_t kMaxInjectionPasses = 1000;
// A deep rule that grows along its chain (a condition at every step) would cost its size again at
// every step of the chain: past this many objects its predicate is inlined one level per pass.
constexpr std::size_t kMaxDeepRuleObjects = 1000;
// A chain that reaches a predicate reading itself is inlined this many rules deep; beyond, it is
// read as a table whose rule inlines the next stretch, until the cycle is met.
constexpr std::size_t kMaxInliningDepth = 1000;
// Inlining a rule that reads a predicate twice doubles the tables at every level; past this many
// the rule stops growing instead of exhausting time and memory.
constexpr std::size_t kMaxInlinedTables = 1000;

Json variable(const std::string& name) {
  Json::Object inner;
  inner.emplace(keys::kVarName, Json(name));
  Json::Object outer;
  outer.emplace(keys::kVariable, Json(std::move(inner)));
  return Json(std::move(outer));
}

Json field_of(Json record, const std::string& field) {
  Json::Object symbol;
  symbol.emplace(keys::kSymbol, Json(field));
  Json::Object literal;
  literal.emplace(keys::kTheSymbol, Json(std::move(symbol)));
  Json::Object subscript_literal;
  subscript_literal.emplace(keys::kLiteral, Json(std::move(literal)));
  Json::Object subscript;
  subscript.emplace(keys::kRecord, std::move(record));
  subscript.emplace(keys::kSubscript, Json(std::move(subscript_literal)));
  Json::Object outer;
  outer.emplace(keys::kSubscript, Json(std::move(subscript)));
  return Json(std::move(outer));
}

// Whether the rule's head passes on a whole record (P(..r)): the columns it yields are not known
// from the rule.
bool passes_on_a_record(const Json& rule) {
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const Json* name = field.find(keys::kField);
    if (name != nullptr && name->is_str() && name->as_str() == "*") return true;
  }
  return false;
}

// Whether the host reads the rest of the row of `alias` leaving columns out (P(a:, ..r)).
bool leaves_columns_out(const rule_translate::RuleStructure& host, const std::string& alias) {
  for (const auto& [variable, except] : host.except_columns) {
    const rule_translate::TableColumn* bound = host.inv_vars_map.find(variable);
    if (except.first == alias && bound != nullptr &&
        *bound == rule_translate::TableColumn{alias, "*"})
      return true;
  }
  return false;
}

// Whether the tables of a pass are those the host had: the same aliases with the same
// predicates, in any order.
bool same_tables(const rule_translate::InsertionOrderedMap<std::string, std::string>& tables,
                 const rule_translate::InsertionOrderedMap<std::string, std::string>& host) {
  return tables.size() == host.size() && std::ranges::all_of(tables, [&host](const auto& table) {
           const std::string* predicate = host.find(table.first);
           return predicate != nullptr && *predicate == table.second;
         });
}

// The names a kept rule drew, each with the name drawn again in its place for one reader. Without
// a rule it renames nothing: a rule built for its reader keeps the names it drew.
class Renaming {
 public:
  Renaming() = default;
  // Draws from `names` as many names, of the same kinds and in the same order, as `built` drew.
  Renaming(const InlinedRule& built, rule_translate::NamesAllocator& names) : built_(&built) {
    drawn_.reserve(built.draws.size());
    for (const rule_translate::NamesAllocator::Draw& draw : built.draws) {
      drawn_.push_back(draw.table ? names.alloc_table(draw.hint) : names.alloc_variable());
    }
  }

  [[nodiscard]] const std::string& table(const std::string& alias) const {
    return built_ == nullptr ? alias : renamed(built_->tables_by_name, alias);
  }
  [[nodiscard]] const std::string& variable(const std::string& name) const {
    return built_ == nullptr ? name : renamed(built_->variables_by_name, name);
  }
  [[nodiscard]] bool renames_variables() const {
    return built_ != nullptr && !built_->variables_by_name.empty();
  }

  // A bound column: an alias drawn for the rule, or no alias and an unnested variable's name.
  [[nodiscard]] rule_translate::TableColumn column(
      const rule_translate::TableColumn& column) const {
    if (column.first.empty()) return {column.first, variable(column.second)};
    return {table(column.first), column.second};
  }

  // A copy of the expression whose variables are renamed, in one walk.
  [[nodiscard]] Json expression(const Json& expression) const {
    Json copy = expression.clone();
    if (!renames_variables()) return copy;
    parser::walk_objects(copy, [this](Json& node) {
      Json* variable = node.find_mut(keys::kVariable);
      if (variable == nullptr || !variable->is_object()) return;
      Json* name = variable->find_mut(keys::kVarName);
      if (name == nullptr || !name->is_str()) return;
      if (const std::string& renamed = this->variable(name->as_str()); renamed != name->as_str()) {
        *name = Json(renamed);
      }
    });
    return copy;
  }

 private:
  const std::string& renamed(const std::vector<std::size_t>& by_name,
                             const std::string& name) const {
    auto found = std::ranges::lower_bound(by_name, name, std::less<>(), [this](std::size_t draw) {
      return std::string_view(built_->draws[draw].name);
    });
    return found != by_name.end() && built_->draws[*found].name == name ? drawn_[*found] : name;
  }

  const InlinedRule* built_ = nullptr;
  std::vector<std::string> drawn_;  // by position in the rule's draws
};

// The inlined rule's columns as a record, its value column and the `left_out` columns of a
// rest field left out.
Json record_of_fields(const rule_translate::RuleStructure& inlined, const Renaming& renaming,
                      std::span<const std::string> left_out) {
  Json::Array fields;
  for (const auto& [column, expression] : inlined.select) {
    if (column == parser::kValueColumn || column == "quorvel_value") continue;
    if (std::ranges::find(left_out, column) != left_out.end()) continue;
    fields.push_back(parser::make_record_field(column, renaming.expression(expression)));
  }
  return parser::make_record(std::move(fields));
}

// Whether renaming can give the structure that building the rule with other names gives: the
// names drawn stand only where renaming reaches them (variables' names, aliases, bound columns),
// never as a text or a key of an expression, and the rule's own variables are none of them.
bool renames_exactly(const rule_translate::RuleStructure& built, const Json& rule,
                     const std::vector<rule_translate::NamesAllocator::Draw>& draws) {
  NameSet drawn;
  for (const rule_translate::NamesAllocator::Draw& draw : draws) drawn.insert(draw.name);
  NameSet own;
  rule_translate::all_mentioned_variables_full(rule, own, /*enter_combines=*/true,
                                               /*skip_root_variable=*/false);
  if (std::ranges::any_of(own, [&](const std::string& name) { return drawn.contains(name); })) {
    return false;
  }
  auto clean = [&](const Json& expression) {
    // The keys from the expression down to the node: a text under the "var_name" of a "variable"
    // is the name of a variable, which renaming reaches.
    std::vector<std::string_view> keys_above;
    const bool stopped = parser::walk(
        expression,
        [&](const Json& node, std::string_view key) {
          const bool variable_name =
              key == keys::kVarName && !keys_above.empty() && keys_above.back() == keys::kVariable;
          keys_above.push_back(key);
          if (node.is_str()) {
            return !variable_name && drawn.contains(node.as_str()) ? parser::Walk::Stop
                                                                   : parser::Walk::Descend;
          }
          if (node.is_object() && std::ranges::any_of(node.as_object(), [&](const auto& entry) {
                return drawn.contains(entry.first);
              })) {
            return parser::Walk::Stop;
          }
          return parser::Walk::Descend;
        },
        [&](const Json&) { keys_above.pop_back(); });
    return !stopped;
  };
  for (const auto& [left, right] : built.vars_unification) {
    if (!clean(left) || !clean(right)) return false;
  }
  for (const auto& [_, expression] : built.select) {
    if (!clean(expression)) return false;
  }
  for (const Json& constraint : built.constraints) {
    if (!clean(constraint)) return false;
  }
  for (const auto& [_, list] : built.unnestings) {
    if (!clean(list)) return false;
  }
  return true;
}

// Every name the structure holds where renaming reaches it; `objects` counts the objects of its
// expressions.
NameSet names_in(const rule_translate::RuleStructure& built, std::size_t& objects) {
  NameSet names;
  auto add_variables = [&names, &objects](const Json& expression) {
    parser::walk_objects(expression, [&names, &objects](const Json& node) {
      ++objects;
      const Json* variable = node.find(keys::kVariable);
      if (variable == nullptr || !variable->is_object()) return;
      const Json* name = variable->find(keys::kVarName);
      if (name != nullptr && name->is_str()) names.insert(name->as_str());
    });
  };
  auto add_column = [&names](const rule_translate::TableColumn& column) {
    names.insert(column.first.empty() ? column.second : column.first);
  };
  for (const auto& [alias, _] : built.tables) names.insert(alias);
  for (const auto& [column, name] : built.vars_map) {
    add_column(column);
    names.insert(name);
  }
  for (const auto& [name, column] : built.inv_vars_map) {
    names.insert(name);
    add_column(column);
  }
  for (const auto& [left, right] : built.vars_unification) {
    add_variables(left);
    add_variables(right);
  }
  for (const Json& constraint : built.constraints) add_variables(constraint);
  for (const auto& [_, expression] : built.select) add_variables(expression);
  for (const auto& [name, list] : built.unnestings) {
    names.insert(name);
    add_variables(list);
  }
  for (const auto& [name, _] : built.synonym_log) names.insert(name);
  for (const auto& [name, _] : built.var_types) names.insert(name);
  for (const auto& [name, _] : built.inferred_element_types) names.insert(name);
  for (const auto& [name, except] : built.except_columns) {
    names.insert(name);
    names.insert(except.first);
  }
  return names;
}

// Gives the variables the rule names itself, and that elimination without record unfolding left in
// place (those of a record pattern, which the reader's finalisation unfolds), internal names drawn
// from the rule's allocator: two copies of one rule in one reader must not share a variable.
// Combine-local variables are told apart by their drawn suffix already.
void rename_own_variables(rule_translate::RuleStructure& inlined) {
  NameSet own;
  auto gather = [&own](const Json& expression) {
    rule_translate::all_mentioned_variables_full(expression, own, /*enter_combines=*/true,
                                                 /*skip_root_variable=*/false);
  };
  for (const auto& [_, expression] : inlined.select) gather(expression);
  for (const auto& [left, right] : inlined.vars_unification) {
    gather(left);
    gather(right);
  }
  for (const Json& constraint : inlined.constraints) gather(constraint);
  for (const auto& [_, list] : inlined.unnestings) gather(list);
  for (const std::string& name : own) {
    if (rule_translate::is_internal_variable(name) ||
        name.find(rule_translate::kDisambiguated) != std::string::npos) {
      continue;
    }
    const Json renamed = variable(inlined.names_allocator.alloc_variable());
    for (std::size_t column = 0; column < inlined.select.size(); ++column) {
      rule_translate::replace_variable(name, renamed, inlined.select.value_at(column));
    }
    for (auto& [left, right] : inlined.vars_unification) {
      rule_translate::replace_variable(name, renamed, left);
      rule_translate::replace_variable(name, renamed, right);
    }
    for (Json& constraint : inlined.constraints) {
      rule_translate::replace_variable(name, renamed, constraint);
    }
    for (auto& [_, list] : inlined.unnestings)
      rule_translate::replace_variable(name, renamed, list);
  }
}

// How many tables inlining the candidate's rule puts in place of its table.
std::size_t inlined_table_count(const PemoraProgram& program, const std::string& predicate,
                                InjectionCandidate& candidate, bool with_value_predicates) {
  std::optional<std::size_t>& count = candidate.table_count;
  if (!count) count = rule_tables(program, predicate, with_value_predicates).size();
  return *count;
}

// Whether the candidate's rule binds every variable it names from its own tables and lists, so
// that it can be read as a table of its own: one that leaves a variable to its reader (a filter
// on the reader's value) is only ever inlined.
bool stands_alone(const PemoraProgram& program, InjectionCandidate& candidate,
                  bool with_value_predicates) {
  std::optional<bool>& alone = candidate.stands_alone;
  if (alone) return *alone;
  rule_translate::NamesAllocator names =
      with_value_predicates ? program.new_names_allocator() : rule_translate::NamesAllocator();
  auto structure = rule_translate::extract_rule_structure_with_vocabulary(
      *candidate.rule, std::move(names), std::nullopt);
  alone = false;
  if (!structure) return false;
  structure->eliminate_internal_variables_impl(/*unfold_records=*/false);
  NameSet named;
  auto gather = [&named](const Json& expression) {
    rule_translate::all_mentioned_variables_full(expression, named, /*enter_combines=*/false,
                                                 /*skip_root_variable=*/false);
  };
  for (const auto& [_, expression] : structure->select) gather(expression);
  for (const Json& constraint : structure->constraints) gather(constraint);
  for (const auto& [left, right] : structure->vars_unification) {
    gather(left);
    gather(right);
  }
  for (const auto& [_, list] : structure->unnestings) gather(list);
  alone = std::ranges::all_of(named, [&](const std::string& name) {
    return structure->inv_vars_map.contains(name) ||
           std::ranges::any_of(structure->unnestings,
                               [&name](const auto& unnesting) { return unnesting.first == name; });
  });
  return *alone;
}

// The predicates inlined on the way to each table: a table whose predicate is among them reads
// itself, and inlining it again would never end. Chains without a cycle end by themselves.
struct InjectionStep {
  const InjectionCandidate* predicate;
  std::size_t parent;  // kNoStep at the host's own tables
  std::size_t depth;   // how many rules were inlined on the way, this one included
  // Its columns bound before the host's equations (`merge_inlined`): a distinct rule inlined
  // into a test for rows, or a rule inlined on the way below one.
  bool binding_first = false;
};
constexpr std::size_t kNoStep = static_cast<std::size_t>(-1);

struct InjectionChains {
  std::vector<InjectionStep> steps;
  // By position in the host's tables: the last step inlined on the way to each.
  std::vector<std::size_t> table_steps;
  std::unordered_set<const InjectionCandidate*> stepped_into;  // the predicates of the steps
};

// What a pass does with each of the host's tables, decided before it inlines any: a pass that
// would join more than its width inlines only as many as keep it within it.
enum class Choice { kKeep, kKeepPastCap, kInline, kReadsItself };
struct Planned {
  Choice choice = Choice::kKeep;
  std::size_t depth = 0;
  std::size_t tables = 1;  // the tables it leaves in the host
  bool may_stay = false;   // inlining it widens the host, and it can be read as a table instead
  std::shared_ptr<const InlinedRule> deep_rule;
};
struct PassPlan {
  std::vector<Planned> planned;
  // Whether inlining every table planned would join more than the width.
  bool narrow = false;
  // By position: the fewest tables the host's tables after it can leave (when narrow).
  std::vector<std::size_t> fewest_after;
};

// The plan of one pass over the host's tables: inlined, kept, or kept past the cap (a chain
// deeper than `cap`, unless `deep`), by what injections read of each (`candidate_of`).
template <class CandidateOf>
PassPlan plan_pass(const rule_translate::RuleStructure& host, const InjectionChains& chains,
                   const PemoraProgram& program, InjectionMode mode, bool deep, std::size_t cap,
                   std::size_t width, const CandidateOf& candidate_of) {
  PassPlan pass;
  pass.planned.assign(host.tables.size(), Planned{});
  std::size_t widest = 0;
  for (std::size_t position = 0; position < host.tables.size(); ++position) {
    const std::string& alias = host.tables.key_at(position);
    const std::string& predicate = host.tables.value_at(position);
    const std::size_t parent = chains.table_steps[position];
    Planned& plan = pass.planned[position];
    // Read in place: copying the rule at every step of a long chain costs more than inlining it.
    InjectionCandidate& candidate = candidate_of(predicate);
    bool inline_it = candidate.rule != nullptr;
    // Columns cannot be left out of a record whose fields are unknown: such a predicate stays
    // a table, whose columns the SELECT can still leave out.
    if (inline_it && candidate.passes_on_a_record && leaves_columns_out(host, alias)) {
      inline_it = false;
    }
    if (!inline_it) {
      widest += 1;
      continue;
    }
    // The walk up the steps costs the depth of the chain: only a predicate inlined before
    // can be on it.
    bool reads_itself = false;
    for (std::size_t step = chains.stepped_into.contains(&candidate) ? parent : kNoStep;
         step != kNoStep && !reads_itself; step = chains.steps[step].parent) {
      reads_itself = chains.steps[step].predicate == &candidate;
    }
    plan.depth = parent == kNoStep ? 1 : chains.steps[parent].depth + 1;
    // Inlining by deep rules meets no cycle: it inlines every chain to its end.
    // A rule that cannot be read as a table of its own is inlined however deep: as a table
    // it would leave a variable unbound.
    if (!reads_itself && !deep && plan.depth > cap &&
        stands_alone(program, candidate, mode.with_value_predicates)) {
      plan.choice = Choice::kKeepPastCap;
      widest += 1;
      continue;
    }
    if (reads_itself) {
      plan.choice = Choice::kReadsItself;
      continue;
    }
    plan.choice = Choice::kInline;
    if (deep)
      plan.deep_rule = program.injection_depths().deep_rule(mode, predicate).value_or(nullptr);
    plan.tables = plan.deep_rule != nullptr ? plan.deep_rule->structure.tables.size()
                                            : inlined_table_count(program, predicate, candidate,
                                                                  mode.with_value_predicates);
    widest += plan.tables;
  }
  // Within the width, every table is inlined as planned. Past it, each inlining that widens the
  // host is made only while the tables after it can still fit: a table kept is read by name,
  // and its own rule inlines the rest of its chain.
  pass.narrow = widest > width;
  if (pass.narrow) {
    pass.fewest_after.assign(host.tables.size() + 1, 0);
    for (std::size_t position = host.tables.size(); position-- > 0;) {
      Planned& plan = pass.planned[position];
      if (plan.choice == Choice::kInline && plan.tables > 1) {
        plan.may_stay = stands_alone(program, candidate_of(host.tables.value_at(position)),
                                     mode.with_value_predicates);
      }
      pass.fewest_after[position] =
          pass.fewest_after[position + 1] + (plan.choice != Choice::kInline ? 1
                                             : plan.may_stay                ? 1
                                                                            : plan.tables);
    }
  }
  return pass;
}

// The host's column bindings while one pass inlines its tables. Rebuilding the bindings after
// each table inlined costs the whole rule, again for every table of a wide rule; while the names
// an inlining brings are new to the host, the rebuilds come to what one rebuild at the end of the
// pass gives: the unnested names (bound to no table) in their order, then each remaining column's
// variable in column order. The bindings are then kept that way, and rebuilt once.
//
// The unnested names already there are read where the host keeps them, not copied: a chain of
// inlined rules that each unnest a list brings one a pass, and copying them all at every pass
// grew with the square of the chain. After a pass rebuilt this way they come first, the columns'
// variables after them, so the next rebuild keeps them in place and redoes only the columns.
class PassBindings {
 public:
  // `unnested_first`: the host's bindings are as a pass of this kind left them.
  PassBindings(const rule_translate::RuleStructure& host, bool unnested_first) {
    for (std::size_t position = 0; position < host.vars_map.size(); ++position) {
      const auto& [column, name] = *(host.vars_map.begin() + static_cast<std::ptrdiff_t>(position));
      if (column.first.empty()) return;
      column_names_.insert(name);
      columns_of_[column.first].push_back(position);
    }
    // A name both unnested and a column's variable: rebuilt after each table.
    for (const std::string& name : column_names_) {
      const rule_translate::TableColumn* column = host.inv_vars_map.find(name);
      if (column != nullptr && column->first.empty()) return;
    }
    const auto& inverse = host.inv_vars_map;
    first_column_ = inverse.size();
    while (first_column_ > 0 && !inverse.value_at(first_column_ - 1).first.empty()) --first_column_;
    if (!unnested_first) {
      for (std::size_t position = 0; position < first_column_; ++position) {
        if (!inverse.value_at(position).first.empty()) {
          unnested_in_place_ = false;
          break;
        }
      }
    }
    deferred_ = true;
  }

  [[nodiscard]] bool deferred() const { return deferred_; }
  // Whether the bindings are now in the order a deferred rebuild leaves: unnested names first.
  [[nodiscard]] bool left_unnested_first() const { return left_unnested_first_; }

  // Whether the bindings the inlined rule brings, renamed, are new to the host, so that the
  // rebuild can wait.
  [[nodiscard]] bool can_defer(const rule_translate::RuleStructure& host,
                               const rule_translate::RuleStructure& inlined,
                               const Renaming& renaming) const {
    if (!deferred_) return false;
    std::unordered_set<std::string> added;
    for (const auto& [column, name] : inlined.vars_map) {
      const rule_translate::TableColumn renamed = renaming.column(column);
      if (renamed.first.empty() || host.tables.contains(renamed.first) ||
          unnested(host, renaming.variable(name)))
        return false;
      added.insert(renaming.variable(name));
    }
    for (const auto& [name, column] : inlined.inv_vars_map) {
      const std::string& renamed = renaming.variable(name);
      if (unnested(host, renamed)) return false;
      if (column.first.empty() && (column_names_.contains(renamed) || added.contains(renamed)))
        return false;
    }
    return true;
  }

  // Takes in the inlined rule's bindings, renamed; `can_defer` held.
  void add(rule_translate::RuleStructure& host, const rule_translate::RuleStructure& inlined,
           const Renaming& renaming) {
    for (const auto& [column, name] : inlined.vars_map) {
      const std::string& renamed = renaming.variable(name);
      host.vars_map.insert_or_assign(renaming.column(column), renamed);
      column_names_.insert(renamed);
    }
    for (const auto& [name, column] : inlined.inv_vars_map) {
      if (column.first.empty()) {
        added_unnested_.insert_or_assign(renaming.variable(name), renaming.column(column));
      }
    }
  }

  // The host's columns of the table `alias`, in column order.
  [[nodiscard]] std::span<const std::size_t> columns_of(const std::string& alias) const {
    auto found = columns_of_.find(alias);
    if (found == columns_of_.end()) return {};
    return found->second;
  }

  void remove(const std::string& alias) { removed_.insert(alias); }

  // The bindings were rebuilt after a table, a column's variable perhaps among the unnested names.
  void rebuilt_in_place() { left_unnested_first_ = false; }

  // Rebuilds the host's bindings as the rebuilds after each table would have left them, and stops
  // deferring.
  void rebuild(rule_translate::RuleStructure& host) {
    if (!deferred_) return;
    deferred_ = false;
    // Nothing was deferred: the host's bindings are as they were.
    if (removed_.empty()) {
      left_unnested_first_ = unnested_in_place_;
      return;
    }
    rule_translate::InsertionOrderedMap<rule_translate::TableColumn, std::string> vars_map;
    rule_translate::InsertionOrderedMap<std::string, rule_translate::TableColumn> inv_vars_map;
    if (unnested_in_place_) {
      inv_vars_map = std::move(host.inv_vars_map);
      inv_vars_map.truncate(first_column_);
    } else {
      for (const auto& [name, column] : host.inv_vars_map) {
        if (column.first.empty()) inv_vars_map.insert_or_assign(name, column);
      }
    }
    for (const auto& [name, column] : added_unnested_) inv_vars_map.insert_or_assign(name, column);
    for (const auto& [column, name] : host.vars_map) {
      if (removed_.contains(column.first)) continue;
      vars_map.insert_or_assign(column, name);
      inv_vars_map.insert_or_assign(name, column);
    }
    host.vars_map = std::move(vars_map);
    host.inv_vars_map = std::move(inv_vars_map);
    left_unnested_first_ = true;
  }

 private:
  // Whether `name` is unnested: before the pass, or by a rule inlined in it.
  [[nodiscard]] bool unnested(const rule_translate::RuleStructure& host,
                              const std::string& name) const {
    const rule_translate::TableColumn* column = host.inv_vars_map.find(name);
    return (column != nullptr && column->first.empty()) || added_unnested_.contains(name);
  }

  bool deferred_ = false;
  bool left_unnested_first_ = false;
  // The host's unnested names are the entries before `first_column_`, the columns' after it.
  bool unnested_in_place_ = true;
  std::size_t first_column_ = 0;
  std::unordered_set<std::string> column_names_;  // every column's variable, ever bound
  std::unordered_map<std::string, std::vector<std::size_t>> columns_of_;  // by alias
  rule_translate::InsertionOrderedMap<std::string, rule_translate::TableColumn> added_unnested_;
  std::unordered_set<std::string> removed_;  // aliases inlined
};

// Binds the host's column `column` of the table inlined, whose variable is `name`, to the
// inlined rule's expression for it. With `binding_first` the binding goes before the host's
// equations, which elimination takes in order: the column's variable becomes the inlined
// expression, and an equation of it with the rule around reads `inlined = outer` as the table's
// `D.c = outer` did, rather than `outer = inlined`. SQLite compares by the left column's
// collation, so the order is the plain form's comparison (see `merge_inlined`).
std::expected<void, CompileError> bind_inlined_column(
    rule_translate::RuleStructure& host, const std::string& alias, const std::string& predicate,
    const rule_translate::RuleStructure& inlined, const Renaming& renaming,
    const rule_translate::TableColumn& column, const std::string& name, bool binding_first) {
  auto bind = [&](Json value) {
    if (binding_first) {
      host.vars_unification.insert(host.vars_unification.begin(),
                                   rule_translate::Unification(variable(name), std::move(value)));
    } else {
      host.vars_unification.emplace_back(variable(name), std::move(value));
    }
  };
  const Json* rest = inlined.select.find("*");
  if (const Json* expression = inlined.select.find(column.second)) {
    bind(renaming.expression(*expression));
  } else if (rest != nullptr) {
    bind(field_of(renaming.expression(*rest), column.second));
  } else if (column.second == "*") {
    // A rest field (P(a:, ..r)) leaves out the columns its rule names.
    std::span<const std::string> left_out;
    if (auto except = host.except_columns.find(name);
        except != host.except_columns.end() && except->second.first == alias) {
      left_out = except->second.second;
    }
    bind(record_of_fields(inlined, renaming, left_out));
  } else {
    return std::unexpected(CompileError(
        rule_translate::missing_argument_message(predicate, column.second), host.full_rule_text));
  }
  return {};
}

// Merges the rule inlined in place of the host's table `alias` of `predicate`, its names renamed
// by `renaming`: its tables go to `add_table`, its bindings, conditions and lists to the host,
// and the host's columns of the table become the rule's expressions.
// `binding_first` for a distinct rule inlined into a test for rows (the form negation_inlining),
// which the plain form reads as the predicate's table, and for a rule inlined below it (the
// table's column is then that rule's): its columns' equations keep the table's side on the left,
// so that SQLite compares them by the same collation.
template <class AddTable>
std::expected<void, CompileError> merge_inlined(rule_translate::RuleStructure& host,
                                                const std::string& alias,
                                                const std::string& predicate,
                                                const rule_translate::RuleStructure& inlined,
                                                const Renaming& renaming, PassBindings& bindings,
                                                bool binding_first, const AddTable& add_table) {
  if (bindings.deferred() && !bindings.can_defer(host, inlined, renaming)) {
    bindings.rebuild(host);
  }
  for (const auto& [inlined_alias, inlined_predicate] : inlined.tables) {
    add_table(renaming.table(inlined_alias), inlined_predicate);
  }
  if (bindings.deferred()) {
    bindings.add(host, inlined, renaming);
  } else {
    for (const auto& [column, name] : inlined.vars_map) {
      host.vars_map.insert_or_assign(renaming.column(column), renaming.variable(name));
    }
    for (const auto& [name, column] : inlined.inv_vars_map) {
      host.inv_vars_map.insert_or_assign(renaming.variable(name), renaming.column(column));
    }
  }
  for (const auto& [left, right] : inlined.vars_unification) {
    host.vars_unification.emplace_back(renaming.expression(left), renaming.expression(right));
  }
  for (const auto& [name, list] : inlined.unnestings) {
    host.unnestings.emplace_back(renaming.variable(name), renaming.expression(list));
  }
  for (const auto& [name, type] : inlined.inferred_element_types) {
    host.inferred_element_types.insert_or_assign(renaming.variable(name), type);
  }
  for (const Json& constraint : inlined.constraints) {
    host.constraints.push_back(renaming.expression(constraint));
  }
  // The inlined rule's own rest fields still leave their columns out of the tables it reads.
  for (const auto& [name, except] : inlined.except_columns) {
    host.except_columns.insert_or_assign(
        renaming.variable(name),
        rule_translate::ExceptColumns{renaming.table(except.first), except.second});
  }

  if (bindings.deferred()) {
    // The table's columns were bound before the pass, none since: their places still hold.
    for (std::size_t position : bindings.columns_of(alias)) {
      const auto& [column, name] = *(host.vars_map.begin() + static_cast<std::ptrdiff_t>(position));
      QUORVEL_RETURN_IF_ERROR(bind_inlined_column(host, alias, predicate, inlined, renaming, column,
                                                  name, binding_first));
    }
    bindings.remove(alias);
    return {};
  }
  bindings.rebuilt_in_place();
  rule_translate::InsertionOrderedMap<rule_translate::TableColumn, std::string> vars_map;
  rule_translate::InsertionOrderedMap<std::string, rule_translate::TableColumn> inv_vars_map;
  for (const auto& [name, column] : host.inv_vars_map) {
    if (column.first.empty()) inv_vars_map.insert_or_assign(name, column);
  }
  for (const auto& [column, name] : host.vars_map) {
    if (column.first != alias) {
      vars_map.insert_or_assign(column, name);
      inv_vars_map.insert_or_assign(name, column);
    } else {
      QUORVEL_RETURN_IF_ERROR(bind_inlined_column(host, alias, predicate, inlined, renaming, column,
                                                  name, binding_first));
    }
  }
  host.vars_map = std::move(vars_map);
  host.inv_vars_map = std::move(inv_vars_map);
  return {};
}

}  // namespace

InlinedRule::InlinedRule(rule_translate::RuleStructure structure,
                         std::vector<rule_translate::NamesAllocator::Draw> draws,
                         bool with_value_predicates)
    : structure(std::move(structure)),
      draws(std::move(draws)),
      with_value_predicates(with_value_predicates) {
  for (std::size_t draw = 0; draw < this->draws.size(); ++draw) {
    (this->draws[draw].table ? tables_by_name : variables_by_name).push_back(draw);
  }
  auto by_name = [this](std::size_t draw) { return std::string_view(this->draws[draw].name); };
  std::ranges::sort(tables_by_name, std::less<>(), by_name);
  std::ranges::sort(variables_by_name, std::less<>(), by_name);
}

std::shared_ptr<const InlinedRule> InlinedRules::find(std::string_view predicate) const {
  std::lock_guard lock(mutex_);
  auto found = rules_.find(predicate);
  return found != rules_.end() ? found->second : nullptr;
}

void InlinedRules::keep(const std::string& predicate,
                        std::shared_ptr<const InlinedRule> rule) const {
  std::lock_guard lock(mutex_);
  rules_.insert_or_assign(predicate, std::move(rule));
}

std::expected<InjectionOutcome, CompileError> Inliner::run_injections(
    rule_translate::RuleStructure& host, std::optional<std::size_t> cap) {
  const InjectionMode mode{host.external_vocabulary && !host.external_vocabulary->empty(),
                           !host.names_allocator.value_predicates.empty(), host.tests_existence};
  // The passes pass-by-pass injection would run: one per level of the deepest chain below the
  // rule's tables, and one that finds nothing left. A chain that reads itself stays on that road,
  // which reports it.
  std::size_t deepest = 0;
  std::vector<std::string> predicates;
  for (const auto& [_, predicate] : host.tables) {
    deepest = std::max(deepest, injection_depth(program_, predicate, mode));
    predicates.push_back(predicate);
  }
  InjectionOutcome outcome{.levels_below = deepest, .kept = {}};
  // A capped rule inlines its chains level by level, only as far as the cap.
  const bool deep = !cap && deepest != kUnboundedDepth && deepest + 1 > kMaxInjectionPasses;
  if (deep) QUORVEL_RETURN_IF_ERROR(build_deep_rules(predicates, mode));
  // Uncapped, a rule joins no more tables than its engine orders quickly; where the engine's
  // width is a hard limit, only a chain too deep to inline pass by pass (which reaches it many
  // times over) is cut at it at once rather than searched for the cap that fits.
  std::size_t width = kMaxInlinedTables;
  if (!cap) {
    const dialects::EngineLimits limits = program_.dialect().limits();
    if (limits.planned_join_tables != 0) {
      width = std::min(width, limits.planned_join_tables);
    } else if (limits.join_tables != 0 && deep) {
      width = std::min(width, limits.join_tables);
    }
  }
  QUORVEL_RETURN_IF_ERROR(
      inject_tables(host, mode, deep, cap.value_or(kMaxInliningDepth), width, &outcome.kept));
  return outcome;
}

std::expected<void, CompileError> Inliner::build_deep_rules(
    const std::vector<std::string>& predicates, InjectionMode mode) {
  const InjectionDepths& kept = program_.injection_depths();
  // Each predicate after the predicates its rule inlines, with a stack of its own: a chain may be
  // many thousands of predicates long. The chains hold no cycle (their depth is bounded).
  std::vector<ChainStep> stack;
  for (auto predicate = predicates.rbegin(); predicate != predicates.rend(); ++predicate) {
    stack.push_back({*predicate});
  }
  while (!stack.empty()) {
    ChainStep& entry = stack.back();
    if (kept.deep_rule(mode, entry.predicate) ||
        injection_depth(program_, entry.predicate, mode) == 0) {
      stack.pop_back();
      continue;
    }
    const std::vector<std::string>& tables =
        rule_tables(program_, entry.predicate, mode.with_value_predicates);
    if (!entry.expanded) {
      expand_chain_step(
          stack, tables, [&](const std::string& table) { return kept.deep_rule(mode, table); },
          /*first_on_top=*/true);
      continue;
    }
    std::string predicate = std::move(entry.predicate);
    stack.pop_back();
    // A predicate has a deep rule when every injectable predicate below it has one, and the
    // tables of theirs it would join stay within what one rule inlines.
    std::shared_ptr<const InlinedRule> deep;
    std::size_t width = 0;
    const bool deep_below = std::ranges::all_of(tables, [&](const std::string& table) {
      std::optional<std::shared_ptr<const InlinedRule>> found = kept.deep_rule(mode, table);
      width += found ? (*found != nullptr ? (*found)->structure.tables.size() : 0) : 1;
      return !found || *found != nullptr;
    });
    if (deep_below && width <= kMaxInlinedTables) {
      const Json& rule =
          *injectable_rule(program_, predicate, mode.in_combine, mode.tests_existence);
      rule_translate::NamesAllocator names = mode.with_value_predicates
                                                 ? program_.new_names_allocator()
                                                 : rule_translate::NamesAllocator();
      std::vector<rule_translate::NamesAllocator::Draw> draws;
      names.draws = &draws;
      QUORVEL_TRY(rule_translate::RuleStructure built,
                  rule_translate::extract_rule_structure_with_vocabulary(rule, std::move(names),
                                                                         std::nullopt));
      if (const expr_translate::VariableTypes* types = program_.rule_types(predicate, 0)) {
        built.note_inferred_element_types(*types);
      }
      QUORVEL_RETURN_IF_ERROR(inject_tables(built, mode, /*deep=*/true, kMaxInliningDepth,
                                            kMaxInlinedTables, /*kept=*/nullptr));
      built.eliminate_internal_variables_impl(/*unfold_records=*/false);
      rename_own_variables(built);
      built.names_allocator.draws = nullptr;
      // Nothing reads the synonyms of an inlined rule's variables; kept, they would grow with the
      // chain.
      built.synonym_log.clear();
      // A rule with combines names their variables after the names drawn: it is not kept.
      std::size_t objects = 0;
      const NameSet staying = names_in(built, objects);
      if (objects <= kMaxDeepRuleObjects && !rule_translate::holds_combine(rule) &&
          renames_exactly(built, rule, draws)) {
        // Only the names that stay need new ones at a reader: the rest were eliminated.
        std::erase_if(draws, [&](const rule_translate::NamesAllocator::Draw& draw) {
          return !staying.contains(draw.name);
        });
        built.names_allocator = rule_translate::NamesAllocator();
        deep = std::make_shared<const InlinedRule>(std::move(built), std::move(draws),
                                                   mode.with_value_predicates);
      }
    }
    kept.keep_deep_rule(mode, predicate, std::move(deep));
  }
  return {};
}

std::expected<void, CompileError> Inliner::inject_tables(rule_translate::RuleStructure& host,
                                                         InjectionMode mode, bool deep,
                                                         std::size_t cap, std::size_t width,
                                                         std::vector<std::string>* kept) {
  auto candidate_of = [&](const std::string& predicate) -> InjectionCandidate& {
    return injection_candidate(predicate, mode);
  };
  InjectionChains chains;
  chains.table_steps.assign(host.tables.size(), kNoStep);
  bool unnested_first = false;  // the host's bindings as a deferred rebuild leaves them
  while (true) {
    PassPlan pass = plan_pass(host, chains, program_, mode, deep, cap, width, candidate_of);
    rule_translate::InsertionOrderedMap<std::string, std::string> new_tables;
    std::vector<std::size_t> new_table_steps;
    // Aliases are drawn once each, so a table added is one more table.
    auto add_table = [&](const std::string& alias, const std::string& predicate, std::size_t step) {
      new_tables.insert_or_assign(alias, predicate);
      if (new_tables.size() > new_table_steps.size()) new_table_steps.push_back(step);
    };
    bool inlined_any = false;
    PassBindings bindings(host, unnested_first);
    // The host's tables stay as they are until the pass ends: only its bindings change.
    for (std::size_t position = 0; position < host.tables.size(); ++position) {
      const std::string& alias = host.tables.key_at(position);
      const std::string& predicate = host.tables.value_at(position);
      const std::size_t parent = chains.table_steps[position];
      Planned& plan = pass.planned[position];
      if (plan.choice == Choice::kInline && pass.narrow && plan.may_stay &&
          new_tables.size() + plan.tables + pass.fewest_after[position + 1] > width) {
        plan.choice = Choice::kKeepPastCap;
      }
      if (plan.choice == Choice::kKeep) {
        add_table(alias, predicate, parent);
        continue;
      }
      if (plan.choice == Choice::kKeepPastCap) {
        // A chain this long, or this wide, stays a table here; its own rule inlines the next
        // stretch.
        if (kept != nullptr) kept->push_back(predicate);
        add_table(alias, predicate, parent);
        continue;
      }
      if (plan.choice == Choice::kReadsItself) {
        return std::unexpected(CompileError(
            "Recursion in this rule is too deep. It is running over the recursion limit. If this "
            "is intentional, consider using @Recursive annotation.",
            host.full_rule_text));
      }
      InjectionCandidate& candidate = candidate_of(predicate);
      // Below a distinct rule inlined into a test for rows, a rule inlined for a table it read
      // keeps that table's side of its equations on the left as well.
      const bool distinct_tested = (mode.tests_existence && candidate.rule != nullptr &&
                                    candidate.rule->contains(keys::kDistinctDenoted)) ||
                                   (parent != kNoStep && chains.steps[parent].binding_first);
      chains.steps.push_back(InjectionStep{&candidate, parent, plan.depth, distinct_tested});
      chains.stepped_into.insert(&candidate);
      const std::size_t below = chains.steps.size() - 1;

      // The inlined rule draws its names from the host's allocator, so they differ from the host's.
      RuleToInline to_inline{std::move(plan.deep_rule), /*names_drawn=*/false};
      if (to_inline.rule == nullptr) {
        QUORVEL_TRY(to_inline, inlined_rule(predicate, candidate, host.names_allocator));
      }
      const Renaming renaming =
          to_inline.names_drawn ? Renaming() : Renaming(*to_inline.rule, host.names_allocator);
      QUORVEL_RETURN_IF_ERROR(merge_inlined(host, alias, predicate, to_inline.rule->structure,
                                            renaming, bindings, distinct_tested,
                                            [&](const std::string& table, const std::string& read) {
                                              add_table(table, read, below);
                                            }));
      inlined_any = true;
    }
    if (inlined_any) bindings.rebuild(host);
    unnested_first = bindings.left_unnested_first();
    if (!inlined_any || same_tables(new_tables, host.tables)) return {};
    host.tables = std::move(new_tables);
    chains.table_steps = std::move(new_table_steps);
  }
}

InjectionCandidate& Inliner::injection_candidate(const std::string& predicate, InjectionMode mode) {
  auto [found, added] = candidates_[mode].try_emplace(predicate);
  InjectionCandidate& candidate = found->second;
  if (added) {
    candidate.rule = injectable_rule(program_, predicate, mode.in_combine, mode.tests_existence);
    candidate.passes_on_a_record = candidate.rule != nullptr && passes_on_a_record(*candidate.rule);
  }
  return candidate;
}

std::expected<RuleToInline, CompileError> Inliner::inlined_rule(
    const std::string& predicate, InjectionCandidate& candidate,
    rule_translate::NamesAllocator& names) {
  // An allocator set aside for a ground table has no value predicates, which extraction reads.
  const bool with_value_predicates = !names.value_predicates.empty();
  std::optional<std::shared_ptr<const InlinedRule>>& kept = candidate.kept;
  if (!kept) {
    std::shared_ptr<const InlinedRule> known = program_.inlined_rules().find(predicate);
    if (known != nullptr && known->with_value_predicates == with_value_predicates) kept = known;
  }
  if (kept && *kept != nullptr) return RuleToInline{*kept, /*names_drawn=*/false};
  const Json& rule = *candidate.rule;

  std::vector<rule_translate::NamesAllocator::Draw> draws;
  std::vector<rule_translate::NamesAllocator::Draw>* outer_draws =
      std::exchange(names.draws, &draws);
  QUORVEL_TRY(rule_translate::RuleStructure inlined,
              rule_translate::extract_rule_structure_with_vocabulary(
                  rule, std::exchange(names, rule_translate::NamesAllocator()), std::nullopt));
  if (const expr_translate::VariableTypes* types = program_.rule_types(predicate, 0)) {
    inlined.note_inferred_element_types(*types);
  }
  inlined.eliminate_internal_variables_impl(/*unfold_records=*/false);
  rename_own_variables(inlined);
  names = std::exchange(inlined.names_allocator, rule_translate::NamesAllocator());
  names.draws = outer_draws;
  // A deep rule being built records every name its rules took.
  if (outer_draws != nullptr) outer_draws->insert(outer_draws->end(), draws.begin(), draws.end());
  // Nothing reads the synonyms of an inlined rule's variables: the host's elimination logs its own.
  inlined.synonym_log.clear();
  // A rule with combines names their variables after the names drawn: it is built every time.
  const bool keep = !rule_translate::holds_combine(rule) && renames_exactly(inlined, rule, draws);
  auto built = std::make_shared<const InlinedRule>(std::move(inlined), std::move(draws),
                                                   with_value_predicates);
  program_.inlined_rules().keep(predicate, keep ? built : nullptr);
  kept = keep ? built : nullptr;
  return RuleToInline{std::move(built), /*names_drawn=*/true};
}

}  // namespace quorvel::compiler::universe

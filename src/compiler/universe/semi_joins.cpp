#include "compiler/universe/semi_joins.h"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/forms/equality.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/injection_depth.h"
#include "compiler/universe/program_tables.h"
#include "compiler/universe/universe.h"
#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::universe {

using parser::Json;
using support::NameSet;

namespace {

// How deep `reads_stored_tables_only` follows the single rules that injections inline and the
// semi-joins nested in a semi-join's body.
constexpr int kMaxStoredTablesDepth = 32;

// The semi-join sources found so far by predicate, so that a predicate called from many bodies
// is looked at once.
using SourceMemo = std::map<std::string, std::expected<const Json*, SemiJoinDecline>, std::less<>>;

// The rule of `predicate` as a semi-join source, or why it is none.
std::expected<const Json*, SemiJoinDecline> source_or_reason(const PemoraProgram& program,
                                                             const std::string& predicate,
                                                             int depth, SourceMemo& memo);

const Json* semi_join_source(const PemoraProgram& program, const std::string& predicate, int depth,
                             SourceMemo& memo);

// The predicate of a conjunct that calls one, or null.
const Json* called_predicate(const Json& conjunct) {
  const Json* call = conjunct.find(keys::kPredicate);
  if (call == nullptr || !call->is_object()) return nullptr;
  const Json* name = call->find(keys::kPredicateName);
  return name != nullptr && name->is_str() ? call : nullptr;
}

// The variable a field of a call is, when its value is a variable alone.
std::optional<std::string> field_variable(const Json& field) {
  const Json* value = field.find(keys::kValue);
  const Json* expression = value != nullptr ? value->find(keys::kExpression) : nullptr;
  return expression != nullptr ? rule_translate::extract_var_name(*expression) : std::nullopt;
}

// The conjuncts of `body` that the semi-join step writes as semi-joins inside the semi-join of
// the rule they are in, so that its EXISTS reads no derived table there: a call of a predicate
// that is a semi-join source itself, each field of which is a variable that a database or ground
// table names in another conjunct. Such a variable is given by that table's column, so the
// call only filters the body's rows (with no other use it is read from that column instead).
std::set<const Json*> nested_semi_joins(const PemoraProgram& program, const Json& body, int depth,
                                        SourceMemo& memo) {
  const parser::Conjuncts conjuncts = parser::body_conjuncts(body);
  std::set<const Json*> nested;
  const auto stored = [&program](const std::string& predicate) {
    return !program.rules_by_predicate().contains(predicate) ||
           program.annotations().ground(predicate);
  };
  // The variables the stored tables of the body give.
  std::set<std::string, std::less<>> given;
  for (const Json& conjunct : conjuncts) {
    const Json* call = called_predicate(conjunct);
    if (call == nullptr || !stored(call->at(keys::kPredicateName).as_str())) continue;
    for (const Json& field : parser::field_entries(*call)) {
      if (auto variable = field_variable(field)) given.insert(std::move(*variable));
    }
  }
  for (const Json& conjunct : conjuncts) {
    const Json* call = called_predicate(conjunct);
    if (call == nullptr) continue;
    const std::string& predicate = call->at(keys::kPredicateName).as_str();
    if (stored(predicate) || semi_join_source(program, predicate, depth + 1, memo) == nullptr) {
      continue;
    }
    const parser::FieldEntries fields = parser::field_entries(*call);
    if (fields.empty()) continue;
    if (std::ranges::all_of(fields, [&given](const Json& field) {
          auto variable = field_variable(field);
          return variable && given.contains(*variable);
        })) {
      nested.insert(&conjunct);
    }
  }
  return nested;
}

// Whether `rule`, with the single rules injections inline into it, reads only tables the engine
// stores: database tables and ground tables, no WITH table or subquery, but for a call that is
// written as a semi-join inside it (`nested_semi_joins`), an EXISTS over stored tables in turn.
// An engine may compute a derived table again for every row that an EXISTS probes it with
// (SQLite does), which nested along a chain of such predicates grows exponentially.
bool reads_stored_tables_only(const PemoraProgram& program, const Json& rule, int depth,
                              SourceMemo& memo) {
  if (depth > kMaxStoredTablesDepth) return false;
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return true;
  const std::set<const Json*> nested = nested_semi_joins(program, *body, depth, memo);
  const auto reads_derived = [&](const Json& node) {
    const Json* name = node.find(keys::kPredicateName);
    if (name == nullptr || !name->is_str()) return false;
    const std::string& predicate = name->as_str();
    if (!program.rules_by_predicate().contains(predicate) ||
        program.annotations().ground(predicate)) {
      return false;
    }
    const Json* inlined = injectable_rule(program, predicate, /*in_combine=*/true,
                                          /*tests_existence=*/false);
    return inlined == nullptr || !reads_stored_tables_only(program, *inlined, depth + 1, memo);
  };
  for (const Json& conjunct : parser::body_conjuncts(*body)) {
    if (nested.contains(&conjunct)) continue;
    if (parser::any_object(conjunct, reads_derived)) return false;
  }
  return true;
}

// Whether the rule's body reads a table the program does not define: a user's, whose columns may
// be of any type.
bool reads_database_table(const PemoraProgram& program, const Json& rule) {
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return false;
  return parser::any_object(*body, [&](const Json& node) {
    const Json* predicate = node.find(keys::kPredicate);
    const Json* name = predicate != nullptr && predicate->is_object()
                           ? predicate->find(keys::kPredicateName)
                           : nullptr;
    return name != nullptr && name->is_str() &&
           !program.rules_by_predicate().contains(name->as_str()) &&
           !rule_translate::is_constraint_predicate(name->as_str());
  });
}

// The rule of `predicate` when a table of it may be written as a semi-join (EXISTS over its body):
// its one rule is distinct, or only sets read it (`PemoraProgram::read_as_set`), so a row of the
// body stands for a row of the predicate as its readers see it; the
// annotations let it be inlined (no ordering, limit, ground table or @NoInject); its head names
// its columns (no value, no record passed on); it holds no combine, which inside EXISTS would
// read the rule around it two queries out; it reads stored tables only, a semi-join
// nested in it aside. Otherwise why it is none.
std::expected<const Json*, SemiJoinDecline> semi_join_source_rule(const PemoraProgram& program,
                                                                  const std::string& predicate,
                                                                  int depth, SourceMemo& memo) {
  using enum SemiJoinDecline;
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() || program.annotations().ground(predicate)) {
    return std::unexpected(StoredTable);
  }
  if (positions->second.size() != 1) return std::unexpected(SeveralRules);
  const Json& rule = *program.rules()[positions->second.front()].second;
  const Json* distinct = rule.find(keys::kDistinctDenoted);
  if ((distinct == nullptr || !distinct->is_bool() || !distinct->as_bool()) &&
      !program.read_as_set(predicate)) {
    return std::unexpected(CountedPredicate);
  }
  if (!program.annotations().ok_injection(predicate)) return std::unexpected(NotInlined);
  if (!rule_translate::rule_aggregates_outside(rule, program.aggregates()).empty()) {
    return std::unexpected(AggregatesOutsideHead);
  }
  if (rule_translate::holds_combine(rule)) return std::unexpected(HoldsCombine);
  if (!reads_stored_tables_only(program, rule, depth, memo)) {
    return std::unexpected(ReadsDerivedTable);
  }
  // A rule that aggregates every column has its one row over an empty body too, where EXISTS
  // finds none: it needs a column to group by.
  bool grouped = false;
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const std::string column = parser::field_name(field.at(keys::kField));
    if (column == "*" || parser::is_value_column(field.at(keys::kField))) {
      return std::unexpected(UnnamedColumns);
    }
    grouped = grouped || !field.at(keys::kValue).contains(keys::kAggregation);
    // An aggregate over a user's table may meet a column of a type it refuses (a sum of texts):
    // the join computes it and the engine refuses, where a test for rows would read no value.
    if (field.at(keys::kValue).contains(keys::kAggregation) &&
        reads_database_table(program, rule)) {
      return std::unexpected(UserTableAggregate);
    }
  }
  if (!grouped) return std::unexpected(AggregatesEveryColumn);
  return &rule;
}

// `semi_join_source_rule`, once per predicate.
std::expected<const Json*, SemiJoinDecline> source_or_reason(const PemoraProgram& program,
                                                             const std::string& predicate,
                                                             int depth, SourceMemo& memo) {
  if (auto found = memo.find(predicate); found != memo.end()) return found->second;
  // Not a source while it is looked at: a predicate that reaches itself is not one.
  memo.emplace(predicate, std::unexpected(SemiJoinDecline::ReachesItself));
  auto source = semi_join_source_rule(program, predicate, depth, memo);
  memo.insert_or_assign(predicate, source);
  return source;
}

const Json* semi_join_source(const PemoraProgram& program, const std::string& predicate, int depth,
                             SourceMemo& memo) {
  return source_or_reason(program, predicate, depth, memo).value_or(nullptr);
}

// The head fields of a rule by column: the expression of a plain column, null for an aggregated
// one.
std::map<std::string, const Json*, std::less<>> head_columns(const Json& rule) {
  std::map<std::string, const Json*, std::less<>> columns;
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const Json& value = field.at(keys::kValue);
    columns.emplace(parser::field_name(field.at(keys::kField)), value.find(keys::kExpression));
  }
  return columns;
}

// An equation of a variable of the table with what the rule gives it.
struct Binding {
  std::string first;   // the table's variable
  const Json* second;  // what the rule gives it
  bool given_first;    // the equation reads `given == variable`
};

// The variable of `variables` that one side of an equality condition is, and the other side, when
// that side mentions none of `variables` and no subquery.
std::optional<Binding> binding_equation(
    const Json& condition, const std::map<std::string, std::string, std::less<>>& variables) {
  auto equation = rule_translate::equality_sides(condition);
  if (!equation) return std::nullopt;
  const Json* sides[] = {equation->first, equation->second};
  // An element of a list the rule unnests stays out too: an engine may not let a subquery read
  // the unnesting around it.
  auto free_of_table = [&variables](const Json& expression) {
    return !parser::any_object(expression, [&variables](const Json& node) {
      if (node.contains(keys::kCombine) || node.contains(keys::kSemiJoin)) return true;
      if (const Json* call = node.find(keys::kCall); call != nullptr && call->is_object()) {
        const Json* name = call->find(keys::kPredicateName);
        if (name != nullptr && name->is_str() && name->as_str() == "ValueOfUnnested") return true;
      }
      auto name = rule_translate::extract_var_name(node);
      return name && variables.contains(*name);
    });
  };
  for (int i = 0; i < 2; ++i) {
    auto name = rule_translate::extract_var_name(*sides[i]);
    if (name && variables.contains(*name) && free_of_table(*sides[1 - i])) {
      return Binding{.first = std::move(*name), .second = sides[1 - i], .given_first = i == 1};
    }
  }
  return std::nullopt;
}

// The side of the equation that a column of the table of `source` (`predicate`'s) stands on: the
// variable of its body the column selects, typed by the columns that bind it there.
forms::Side source_side(const Json& source, std::string_view predicate, const std::string& column,
                        const forms::ProgramTables& tables) {
  const Json* own = head_columns(source).at(column);
  const std::optional<std::string> own_name =
      own != nullptr ? rule_translate::extract_var_name(*own) : std::nullopt;
  const Json* body = source.find(keys::kBody);
  const Json* conjunction = body != nullptr ? body->find(keys::kConjunction) : nullptr;
  const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  if (!own_name || conjuncts == nullptr || !conjuncts->is_array()) {
    return forms::Side{
        .kind = forms::Side::Kind::Column, .type = std::nullopt, .program_texts = false};
  }
  return forms::side_in_body(conjuncts->as_array(), *own_name, predicate, column, tables);
}

// Whether each equation that binds a column of the table of `source` (`variables`, column by
// variable) to what the rule gives it compares as the join (`forms::compare_as_join`): two rows
// of the predicate, distinct, then never equal one value of the rule.
bool equated_alike(const rule_translate::RuleStructure& structure, const Json& source,
                   std::string_view predicate,
                   const std::map<std::string, std::string, std::less<>>& variables,
                   const std::map<std::string, std::vector<std::size_t>, std::less<>>& equations,
                   const PemoraProgram& program) {
  const ProgramTablesOf tables(program);
  const forms::EngineEquality engine = forms::EngineEquality::of(program.dialect());
  return std::ranges::all_of(equations, [&](const auto& entry) {
    const auto& [variable, found] = entry;
    auto equation = binding_equation(structure.constraints[found.front()], variables);
    if (!equation) return false;
    return forms::compare_as_join(forms::side_of(*equation->second, structure, tables),
                                  source_side(source, predicate, variables.at(variable), tables),
                                  engine) == forms::Comparison::Alike;
  });
}

// Whether a semi-join nested in `body` (`nested_semi_joins`), or one nested in its body in turn,
// may be written as a list of values (`membership_tests.h`: a literal filters its body).
bool nested_lists(const PemoraProgram& program, const Json& body, int depth, SourceMemo& memo) {
  if (depth > kMaxStoredTablesDepth) return true;
  for (const Json* conjunct : nested_semi_joins(program, body, depth, memo)) {
    const Json* source = semi_join_source(
        program, called_predicate(*conjunct)->at(keys::kPredicateName).as_str(), depth + 1, memo);
    const Json* inner = source != nullptr ? source->find(keys::kBody) : nullptr;
    if (inner == nullptr) continue;
    if (parser::any_object(*inner,
                           [](const Json& node) { return node.contains(keys::kLiteral); }) ||
        nested_lists(program, *inner, depth + 1, memo)) {
      return true;
    }
  }
  return false;
}

// Whether the column `column` of `rule`'s head is a variable its body reads as it is, from a
// column of a stored table or an element of a list, through the single rules inlined into it.
// SQLite gives the predicate's own table's column the collation of the expression it selects
// (BINARY where that has none) and compares `l = r` by the collation of `l`, else of `r`: inlined,
// such a column keeps that collation on the left, where an expression of no column has none and
// would take that of the other side.
bool column_read_as_is(const PemoraProgram& program, const Json& rule, std::string_view column,
                       int depth, SourceMemo& memo) {
  if (depth > kMaxStoredTablesDepth) return false;
  const auto columns = head_columns(rule);
  auto found = columns.find(column);
  const Json* body = rule.find(keys::kBody);
  if (found == columns.end() || found->second == nullptr || body == nullptr) return false;
  const std::optional<std::string> variable = rule_translate::extract_var_name(*found->second);
  if (!variable) return false;
  const std::set<const Json*> nested = nested_semi_joins(program, *body, depth, memo);
  bool read = false;
  for (const Json& conjunct : parser::body_conjuncts(*body)) {
    if (const Json* inclusion = conjunct.find(keys::kInclusion)) {
      const Json* element = inclusion->find(keys::kElement);
      read = read || (element != nullptr && rule_translate::extract_var_name(*element) == variable);
      continue;
    }
    const Json* call = called_predicate(conjunct);
    if (call == nullptr || nested.contains(&conjunct)) continue;
    const std::string& predicate = call->at(keys::kPredicateName).as_str();
    if (rule_translate::is_constraint_predicate(predicate)) continue;
    const bool stored = !program.rules_by_predicate().contains(predicate) ||
                        program.annotations().ground(predicate);
    for (const Json& field : parser::field_entries(*call)) {
      if (field_variable(field) != variable) continue;
      if (!stored) {
        const Json* inlined = injectable_rule(program, predicate, /*in_combine=*/true,
                                              /*tests_existence=*/false);
        if (inlined == nullptr ||
            !column_read_as_is(program, *inlined, parser::field_name(field.at(keys::kField)),
                               depth + 1, memo)) {
          return false;
        }
      }
      read = true;
    }
  }
  return read;
}

// Whether the program proves that the column `column` of the table of `predicate` (`source`'s)
// and the column of another table that `given` reads hold the very same values where equal
// (`forms::equal_is_same_value`). A database table's column has no proven type, and its texts
// may compare by any collation ('a' equal to 'A' under NOCASE, 'a' to 'a  ' as PostgreSQL's
// char(3)).
bool proven_alike(const rule_translate::RuleStructure& structure, const Json& source,
                  std::string_view predicate, const std::string& column, const Json& given,
                  const PemoraProgram& program) {
  const ProgramTablesOf tables(program);
  return forms::equal_is_same_value(forms::side_of(given, structure, tables),
                                    source_side(source, predicate, column, tables));
}

// Whether the body of `rule` reads one table, a stored one (a database's or a ground table), and
// calls no other predicate.
bool reads_one_stored_table(const PemoraProgram& program, const Json& rule) {
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return false;
  std::size_t tables = 0;
  bool stored = true;
  for (const Json& conjunct : parser::body_conjuncts(*body)) {
    const Json* call = called_predicate(conjunct);
    if (call == nullptr) continue;
    const std::string& predicate = call->at(keys::kPredicateName).as_str();
    if (rule_translate::is_constraint_predicate(predicate)) continue;
    ++tables;
    stored = stored && (!program.rules_by_predicate().contains(predicate) ||
                        program.annotations().ground(predicate));
  }
  return tables == 1 && stored;
}

// Whether a condition of the rule may keep fewer rows than the join of its tables: anything but
// an equation of two variables (a join) or a test a semi-join left. A semi-join's test is no
// such condition, so that the decision does not hang on the order the tables are taken in.
bool filters_its_rows(const rule_translate::RuleStructure& structure) {
  if (!structure.unnestings.empty()) return true;
  return std::ranges::any_of(structure.constraints, [](const Json& condition) {
    if (condition.contains(keys::kSemiJoin)) return false;
    auto sides = rule_translate::equality_sides(condition);
    return !sides || !rule_translate::extract_var_name(*sides->first) ||
           !rule_translate::extract_var_name(*sides->second);
  });
}

// How many times the rule mentions `variable` outside the conditions numbered in `skipped`.
std::size_t uses_outside(const rule_translate::RuleStructure& structure,
                         const std::string& variable, const std::vector<std::size_t>& skipped) {
  std::size_t uses = 0;
  for (const auto& [_, expression] : structure.select) {
    uses += rule_translate::count_variable(expression, variable);
  }
  for (const auto& [_, list] : structure.unnestings) {
    uses += rule_translate::count_variable(list, variable);
  }
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    if (std::ranges::find(skipped, i) != skipped.end()) continue;
    uses += rule_translate::count_variable(structure.constraints[i], variable);
  }
  return uses;
}

// A column of the table equated with what the rule gives it, the two sides in the order the
// rule's equation reads them.
struct BoundColumn {
  std::string column;
  Json given;
  bool given_first = false;
};

// The rule tested for rows in place of a table of `source`'s predicate: `source` with every
// variable renamed apart from the reading rule's, selecting a constant, its body joined by the
// equations of its columns with what the reading rule gives them. With `rows`, the rule keeps
// its head and is a bag: its distinct rows are those of the table that the reading row meets
// (`Dialect::rows_as_list` makes them distinct).
Json semi_join_rule(const Json& source, const std::vector<BoundColumn>& bound,
                    rule_translate::NamesAllocator& names, bool rows) {
  Json rule = source.clone();
  NameSet mentioned;
  rule_translate::all_mentioned_variables_full(rule, mentioned, true, false);
  std::map<std::string, std::string, std::less<>> renamed;
  for (const std::string& name : mentioned) renamed.emplace(name, names.alloc_variable());
  parser::walk(rule, [&renamed](Json& node) {
    Json* variable = node.is_object() ? node.find_mut(keys::kVariable) : nullptr;
    if (variable == nullptr || !variable->is_object()) return;
    const Json* name = variable->find(keys::kVarName);
    if (name == nullptr) return;
    if (auto found = renamed.find(name->as_var_name()); found != renamed.end()) {
      variable->set(keys::kVarName, Json(found->second));
    }
  });
  const auto columns = head_columns(rule);
  Json::Array conjuncts;
  if (const Json* body = rule.find(keys::kBody)) {
    for (const Json& conjunct : body->at(keys::kConjunction).at(keys::kConjunct).as_array()) {
      conjuncts.push_back(conjunct.clone());
    }
  }
  for (const auto& [column, given, given_first] : bound) {
    Json own = columns.at(column)->clone();
    conjuncts.push_back(given_first ? parser::make_unification(given.clone(), std::move(own))
                                    : parser::make_unification(std::move(own), given.clone()));
  }
  if (rows) {
    rule.erase(keys::kBody);
    parser::body_conjuncts(rule) = Json(std::move(conjuncts));
    rule.erase(keys::kDistinctDenoted);
    // A bag aggregates nothing: its rows are the groups, made distinct around it.
    Json& fields = rule.at_mut(keys::kHead).at_mut(keys::kRecord).at_mut(keys::kFieldValue);
    Json::Array grouped;
    for (Json& field : fields.as_array_mut()) {
      if (!field.at(keys::kValue).contains(keys::kAggregation)) grouped.push_back(std::move(field));
    }
    fields = Json(std::move(grouped));
    return rule;
  }
  Json result = parser::make_existence_rule(std::move(conjuncts));
  if (const Json* text = rule.find(keys::kFullText)) result.set(keys::kFullText, text->clone());
  return result;
}

// How a table the step takes is written.
enum class SemiJoinShape {
  // EXISTS over the predicate's body.
  Exists,
  // The list of the predicate's rows the rule's row meets, unnested.
  RowsMet,
  // That list where the predicate's values may not all be numbers, a test standing for it
  // elsewhere (a semi-join is nested in its body).
  RowsWhereNumbers,
  // EXISTS, and beside it the rows met, read only where the values given are not of a type whose
  // equality the engine keeps (`Dialect::gated_rows_phrase`).
  GatedRows,
};

// What the step decided for one table of the rule: which, the equations it moves into the
// test, the variables read from another table's column, and the shape.
struct SemiJoinPlan {
  std::string alias;
  const Json* source = nullptr;
  // The table's variables, by name, with their columns.
  std::map<std::string, std::string, std::less<>> variables;
  // Each variable's equations with what the rest of the rule gives it, the first one binding.
  std::map<std::string, std::vector<std::size_t>, std::less<>> equations;
  // A variable read elsewhere, with the column of another table it equals.
  std::vector<std::pair<std::string, Json>> replaced;
  SemiJoinShape shape = SemiJoinShape::Exists;
};

// Whether the table `alias` of `predicate` may be written as a semi-join, and how; the first
// condition it fails otherwise, in the order they are stated in `semi_joins.h`.
std::expected<SemiJoinPlan, SemiJoinDecline> decide_semi_join(
    const rule_translate::RuleStructure& structure, const PemoraProgram& program,
    const std::string& alias, const std::string& predicate, bool counted, SourceMemo& memo) {
  using enum SemiJoinDecline;
  auto found_source = source_or_reason(program, predicate, 0, memo);
  if (!found_source) return std::unexpected(found_source.error());
  SemiJoinPlan plan;
  plan.alias = alias;
  plan.source = *found_source;
  const Json& source = *plan.source;
  if (std::ranges::any_of(structure.except_columns,
                          [&](const auto& entry) { return entry.second.first == alias; })) {
    return std::unexpected(ColumnsExcepted);
  }
  std::map<std::string, std::string, std::less<>>& variables = plan.variables;
  bool whole_row = false;
  for (const auto& [variable, bound] : structure.inv_vars_map) {
    if (bound.first != alias) continue;
    whole_row = whole_row || bound.second == "*";
    variables.emplace(variable, bound.second);
  }
  if (whole_row) return std::unexpected(WholeRowRead);
  const auto columns = head_columns(source);
  if (std::ranges::any_of(variables, [&columns](const auto& entry) {
        auto column = columns.find(entry.second);
        return column == columns.end() || column->second == nullptr;
      })) {
    return std::unexpected(AggregatedColumnRead);
  }
  auto& equations = plan.equations;
  for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
    if (auto binding = binding_equation(structure.constraints[i], variables)) {
      equations[binding->first].push_back(i);
    }
  }
  for (const auto& [variable, found] : equations) {
    const Json& given = *binding_equation(structure.constraints[found.front()], variables)->second;
    if (uses_outside(structure, variable, found) > 0 && rule_translate::extract_var_name(given)) {
      plan.replaced.emplace_back(variable, given.clone());
    }
  }
  const auto replaced = [&plan](const std::string& variable) {
    return std::ranges::any_of(plan.replaced,
                               [&variable](const auto& entry) { return entry.first == variable; });
  };
  // Uses outside the binding equations once replaced: the others stay with the rule.
  for (const auto& [variable, _] : variables) {
    auto found = equations.find(variable);
    const bool only_filters =
        found == equations.end()
            ? uses_outside(structure, variable, {}) == 0
            : replaced(variable) || uses_outside(structure, variable, found->second) == 0;
    if (!only_filters) return std::unexpected(ReadBeyondFilter);
  }
  // Grouped columns left free would let the join match a row of the rule more than once.
  std::set<std::string, std::less<>> bound_columns;
  for (const auto& [variable, _] : equations) bound_columns.insert(variables.at(variable));
  const bool all_grouped_bound = std::ranges::all_of(columns, [&](const auto& column) {
    return column.second == nullptr || bound_columns.contains(column.first);
  });
  // A rule that counts its rows (a bag, or an aggregate) meets a row of the table as often as
  // the join did where the engine's equality may make two of its rows equal one value.
  const bool counts = counted && !(structure.distinct_denoted && structure.aggregated_vars.empty());
  if (!all_grouped_bound && counts) return std::unexpected(GroupedColumnFree);
  // Each equation compares as the join's did. The semi-join keeps the sides in the join's
  // order; where the table's column stands first, on SQLite its collation decides, which the
  // column inlined keeps where it is read as it is (or where the other side has none). A value
  // the rule hands on from the other side (the table the first to bind the variable), or an
  // equation that now compares the other sides with each other, stands for the table's value
  // only where the program proves the two alike.
  const bool left_collation = forms::EngineEquality::of(program.dialect()).left_side_collates;
  for (const auto& [variable, found] : equations) {
    const Binding binding = *binding_equation(structure.constraints[found.front()], variables);
    const std::string& column = variables.at(variable);
    if ((found.size() > 1 || replaced(variable)) &&
        !proven_alike(structure, source, predicate, column, *binding.second, program)) {
      return std::unexpected(HandedOnUnproven);
    }
    if (left_collation && !binding.given_first && !forms::without_collation(*binding.second) &&
        !column_read_as_is(program, source, column, 0, memo)) {
      return std::unexpected(ColumnCollationFirst);
    }
  }
  const dialects::Dialect& dialect = program.dialect();
  if (counts && !dialect.rows_as_list() &&
      !equated_alike(structure, source, predicate, variables, equations, program)) {
    // The test stays; beside it the rows the join meets, read only where the engine's
    // equality for the values the rule gives may make two of them equal one value. Where the
    // engine reads such rows only as a table crossed with the rule (DuckDB plans a correlated
    // subquery whatever leaves it unread), the join costs less: five such tables over a
    // million rows ran 2-3x the join there, which DuckDB hashes as it would the test.
    if (!dialect.gated_rows_phrase()) return std::unexpected(RowsCountedApart);
    // Where the rule keeps every row of the join of its tables (no condition but the equations
    // that join them) and the predicate reads one stored table, the test meets every row of that
    // table, as the join does, and the engine plans both as one hash join of the same rows; the
    // gate then only adds a step for each row (PostgreSQL, customers with an urgent order per
    // nation: 1.4x the join).
    if (reads_one_stored_table(program, source) && !filters_its_rows(structure)) {
      return std::unexpected(GateOnEveryRow);
    }
    plan.shape = SemiJoinShape::GatedRows;
  } else if (counts && dialect.rows_as_list() &&
             !equated_alike(structure, source, predicate, variables, equations, program)) {
    // The rows are counted whole where EXISTS stops at the first. Over a semi-join nested in
    // the source, every row around would run the nested test for every row of the source it
    // meets: the list is read only where the source's values may make two of its rows equal
    // one value (not all numbers), the test stopping at the first row elsewhere. Where the
    // nested semi-join would be a list itself (a literal filters its body) it is computed
    // again for each row around (SQLite does so inside a correlated subquery): the join
    // costs less. A test without a nested one that would be the list of values one equation
    // looks up (`membership_tests.h`: a literal filters the body) is computed once: the join,
    // with the same short list, costs less than probing for each row.
    const Json* body = source.find(keys::kBody);
    plan.shape = SemiJoinShape::RowsMet;
    if (body != nullptr && !nested_semi_joins(program, *body, 0, memo).empty()) {
      if (nested_lists(program, *body, 0, memo)) return std::unexpected(NestedListPerRow);
      plan.shape = SemiJoinShape::RowsWhereNumbers;
    } else if (body != nullptr && equations.size() == 1 && dialect.forms().membership_tests &&
               parser::any_object(*body,
                                  [](const Json& node) { return node.contains(keys::kLiteral); })) {
      return std::unexpected(MembershipListCheaper);
    }
  }
  return plan;
}

// Carries out `plan`: the table leaves the rule, its binding equations move into the test, the
// variables read elsewhere are read from the column of the other table, and the test (and the
// rows beside it, by the plan's shape) joins the rule's conditions or its unnestings.
void rewrite_semi_join(rule_translate::RuleStructure& structure, SemiJoinPlan plan) {
  const Json& source = *plan.source;
  const auto& variables = plan.variables;
  const auto& equations = plan.equations;
  std::vector<std::size_t> moved;
  for (const auto& [_, found] : equations) moved.push_back(found.front());
  for (const auto& [variable, given] : plan.replaced) {
    for (std::size_t i = 0; i < structure.select.size(); ++i) {
      rule_translate::replace_variable(variable, given, structure.select.value_at(i));
    }
    for (auto& [_, list] : structure.unnestings) {
      rule_translate::replace_variable(variable, given, list);
    }
    for (std::size_t i = 0; i < structure.constraints.size(); ++i) {
      if (std::ranges::find(moved, i) != moved.end()) continue;
      rule_translate::replace_variable(variable, given, structure.constraints[i]);
    }
  }
  // A variable's other equations stay with the rule, where it no longer has a value: they
  // equate what the first gives it instead (y == g1, y == g2 holds where g1 == g2 does).
  for (const auto& [variable, found] : equations) {
    if (std::ranges::any_of(plan.replaced,
                            [&](const auto& entry) { return entry.first == variable; })) {
      continue;
    }
    const Json given =
        binding_equation(structure.constraints[found.front()], variables)->second->clone();
    for (std::size_t at = 1; at < found.size(); ++at) {
      rule_translate::replace_variable(variable, given, structure.constraints[found[at]]);
    }
  }
  std::vector<BoundColumn> bound;
  for (const auto& [variable, found] : equations) {
    const auto binding = binding_equation(structure.constraints[found.front()], variables);
    bound.push_back(BoundColumn{.column = variables.at(variable),
                                .given = binding->second->clone(),
                                .given_first = binding->given_first});
  }
  const bool as_rows =
      plan.shape == SemiJoinShape::RowsMet || plan.shape == SemiJoinShape::RowsWhereNumbers;
  Json rule = semi_join_rule(source, bound, structure.names_allocator, as_rows);
  std::optional<Json> test;
  std::optional<Json> values;
  if (plan.shape == SemiJoinShape::RowsWhereNumbers) {
    test = semi_join_rule(source, bound, structure.names_allocator, /*rows=*/false);
    values = semi_join_rule(source, {}, structure.names_allocator, /*rows=*/true);
  }
  std::ranges::sort(moved);
  for (auto i = moved.rbegin(); i != moved.rend(); ++i) {
    structure.constraints.erase(structure.constraints.begin() + static_cast<std::ptrdiff_t>(*i));
  }
  for (const auto& [variable, column] : variables) {
    structure.inv_vars_map.erase(variable);
    structure.vars_map.erase(rule_translate::TableColumn{plan.alias, column});
  }
  structure.tables.erase(plan.alias);
  if (as_rows) {
    // Unnested with no element read: each row of the rule once a row of the table it meets.
    Json::Object rows;
    rows.emplace(keys::kSemiJoin, std::move(rule));
    rows.emplace(keys::kSemiJoinMatches, Json(true));
    if (test && values) {
      rows.emplace(keys::kSemiJoinTest, std::move(*test));
      rows.emplace(keys::kSemiJoinValues, std::move(*values));
    }
    structure.unnestings.emplace_back(structure.names_allocator.alloc_variable(),
                                      Json(std::move(rows)));
    return;
  }
  if (plan.shape == SemiJoinShape::GatedRows) {
    // Unnested with no element read, as above, but only where the values given are not of a
    // type whose equality the engine keeps (`Dialect::gated_rows_phrase`): one list for all
    // the rule's semi-joins, the product of the rows each meets.
    auto gated = std::ranges::find_if(structure.unnestings, [](const auto& unnesting) {
      return unnesting.second.is_object() && unnesting.second.contains(keys::kSemiJoinGate);
    });
    if (gated == structure.unnestings.end()) {
      Json::Object rows;
      rows.emplace(keys::kSemiJoin, Json(Json::Array{}));
      rows.emplace(keys::kSemiJoinMatches, Json(true));
      rows.emplace(keys::kSemiJoinGate, Json(Json::Array{}));
      structure.unnestings.emplace_back(structure.names_allocator.alloc_variable(),
                                        Json(std::move(rows)));
      gated = std::prev(structure.unnestings.end());
    }
    Json& rows = gated->second;
    for (const BoundColumn& column : bound) {
      rows.at_mut(keys::kSemiJoinGate).push_back(column.given.clone());
    }
    rows.at_mut(keys::kSemiJoin)
        .push_back(semi_join_rule(source, bound, structure.names_allocator, /*rows=*/true));
  }
  Json::Object condition;
  condition.emplace(keys::kSemiJoin, std::move(rule));
  // Before the conditions that aggregate a subquery: an engine that tests the conditions in
  // the order written (SQLite does) then computes the aggregate only for the rows the
  // semi-join keeps, as it would after the join.
  auto first_combine = std::ranges::find_if(structure.constraints, rule_translate::holds_combine);
  structure.constraints.insert(first_combine, Json(std::move(condition)));
}

}  // namespace

std::vector<SemiJoinDeclined> write_semi_joins(rule_translate::RuleStructure& structure,
                                               const PemoraProgram& program, bool counted) {
  SourceMemo memo;
  std::vector<SemiJoinDeclined> declined;
  for (std::size_t position = 0; position < structure.tables.size();) {
    const std::string alias = structure.tables.key_at(position);
    const std::string predicate = structure.tables.value_at(position);
    auto plan = decide_semi_join(structure, program, alias, predicate, counted, memo);
    if (!plan) {
      ++position;
      if (plan.error() != SemiJoinDecline::StoredTable)
        declined.push_back({predicate, plan.error()});
      continue;
    }
    rewrite_semi_join(structure, std::move(*plan));
  }
  return declined;
}

void semi_joins_step(RuleRewrite& rewrite) {
  // A semi-join's own body, a source's that reads another source (`nested_semi_joins`), takes
  // the form too: its rows are only tested for, or made distinct around it, so inside it the bag
  // is no matter either.
  const RuleRole role = rewrite.options.role;
  const bool own_table = role == RuleRole::Table && rewrite.options.outer_vocabulary == nullptr;
  if (!rewrite.forms.semi_joins ||
      (!own_table && role != RuleRole::SemiJoin && role != RuleRole::SemiJoinRows)) {
    return;
  }
  for (const SemiJoinDeclined& declined :
       write_semi_joins(rewrite.structure, rewrite.program, /*counted=*/own_table)) {
    note_declined(rewrite, "semi_joins", declined.predicate, semi_join_decline_name(declined.why));
  }
}

std::string_view semi_join_decline_name(SemiJoinDecline why) {
  switch (why) {
    using enum SemiJoinDecline;
    case StoredTable: return "stored_table";
    case SeveralRules: return "several_rules";
    case CountedPredicate: return "counted_predicate";
    case NotInlined: return "not_inlined";
    case AggregatesOutsideHead: return "aggregates_outside_head";
    case HoldsCombine: return "holds_combine";
    case ReadsDerivedTable: return "reads_derived_table";
    case UnnamedColumns: return "unnamed_columns";
    case UserTableAggregate: return "user_table_aggregate";
    case AggregatesEveryColumn: return "aggregates_every_column";
    case ReachesItself: return "reaches_itself";
    case ColumnsExcepted: return "columns_excepted";
    case WholeRowRead: return "whole_row_read";
    case AggregatedColumnRead: return "aggregated_column_read";
    case ReadBeyondFilter: return "read_beyond_filter";
    case GroupedColumnFree: return "grouped_column_free";
    case HandedOnUnproven: return "handed_on_unproven";
    case ColumnCollationFirst: return "column_collation_first";
    case NestedListPerRow: return "nested_list_per_row";
    case MembershipListCheaper: return "membership_list_cheaper";
    case RowsCountedApart: return "rows_counted_apart";
    case GateOnEveryRow: return "gate_on_every_row";
  }
  return "unknown";
}

}  // namespace quorvel::compiler::universe

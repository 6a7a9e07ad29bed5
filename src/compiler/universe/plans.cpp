// The ground tables of a request as plan steps: each table after the tables it reads, and the
// tables of an iteration repeated in a loop, plain or semi-naive.
#include "compiler/universe/plans.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <span>
#include <string_view>

#include "compiler/universe/predicate_context.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

// An iteration the plan loops. A member the request made no statement for is a grounded
// predicate without rules, proven to have no rows: the loop runs without it, and where its table
// is another's too (a step's rows written where the next round reads them), the loop empties that
// table in its place, made with the columns of the table its rows would be added to.
struct Iteration {
  std::string name;
  annotations::IterationDef def;
  // The members without rows, and of those whose table must be emptied, the table to empty and
  // the predicate whose table's columns it takes.
  std::set<std::string, std::less<>> empty;
  std::vector<std::pair<std::string, std::string>> emptied;
};

std::expected<std::string, CompileError> ground_table(const annotations::Annotations& annotations,
                                                      const std::string& predicate) {
  auto ground = annotations.ground(predicate);
  if (!ground) return std::unexpected(annotations::iteration_table_not_grounded(predicate));
  return ground->table;
}

std::expected<std::string, CompileError> copy_statement(const annotations::Annotations& annotations,
                                                        const std::string& into,
                                                        const std::string& from) {
  QUORVEL_TRY(auto target, ground_table(annotations, into));
  QUORVEL_TRY(auto source, ground_table(annotations, from));
  return "INSERT INTO " + target + " SELECT * FROM " + source + ";";
}

// A loop's changed query sums a count per table. A few dozen are added in one expression; past
// that the counts are rows of a union, summed in groups small enough for every engine's limit on
// the arms of one union: thousands of subqueries in one expression pass DuckDB's expression depth
// and take it seconds to bind.
constexpr std::size_t kCountsInOneSum = 64;

std::string union_of_counts(std::span<const std::string> counts) {
  std::string text;
  if (counts.size() <= kCountsInOneSum) {
    for (const std::string& count : counts) text += (text.empty() ? "" : " UNION ALL ") + count;
    return text;
  }
  std::vector<std::string> groups;
  for (std::size_t at = 0; at < counts.size(); at += kCountsInOneSum) {
    groups.push_back(
        "SELECT SUM(changed) AS changed FROM (" +
        union_of_counts(counts.subspan(at, std::min(kCountsInOneSum, counts.size() - at))) +
        ") AS quorvel_changed_group");
  }
  return union_of_counts(groups);
}

// The changed query of a loop: the number of rows of each of `sources` (a table, or a
// subquery with its alias), added up.
std::string changed_query(std::span<const std::string> sources) {
  std::string query;
  if (sources.size() <= kCountsInOneSum) {
    for (const std::string& source : sources) {
      query += (query.empty() ? "SELECT " : " + ") + ("(SELECT COUNT(*) FROM " + source + ")");
    }
    return query + " AS changed";
  }
  std::vector<std::string> counts;
  for (const std::string& source : sources) {
    counts.push_back("SELECT COUNT(*) AS changed FROM " + source);
  }
  return "SELECT SUM(changed) AS changed FROM (" + union_of_counts(counts) + ") AS quorvel_changed";
}

std::expected<void, CompileError> plain_loop(const annotations::Annotations& annotations,
                                             const dialects::Dialect& dialect,
                                             const Iteration& looped,
                                             const TextMap& ground_statements,
                                             const std::vector<std::string>& body,
                                             std::vector<PlanStep>& steps) {
  const annotations::IterationDef& iteration = looped.def;
  std::string except(dialect.except_distinct());
  const std::vector<std::string>& members = iteration.predicates;
  std::size_t half = members.size() / 2;
  std::vector<std::string> differences;
  for (std::size_t i = 0; i < half; ++i) {
    const bool first_empty = looped.empty.contains(members[i]);
    const bool second_empty = looped.empty.contains(members[i + half]);
    if (first_empty && second_empty) continue;
    // A member without rows differs from the other by the other's rows.
    if (first_empty || second_empty) {
      QUORVEL_TRY(auto table, ground_table(annotations, members[first_empty ? i + half : i]));
      differences.push_back("(SELECT * FROM " + table + ") AS quorvel_changed_" +
                            std::to_string(differences.size()));
      continue;
    }
    QUORVEL_TRY(auto first, ground_table(annotations, members[i]));
    QUORVEL_TRY(auto second, ground_table(annotations, members[i + half]));
    for (const auto& [a, b] : {std::pair(first, second), std::pair(second, first)}) {
      differences.push_back("(SELECT * FROM " + a + " " + except + " SELECT * FROM " + b +
                            ") AS quorvel_changed_" + std::to_string(differences.size()));
    }
  }
  PlanLoop loop;
  loop.changed = changed_query(differences);
  for (const std::string& table : body) loop.body.push_back(ground_statements.at(table));
  // Each statement has run once on its own already.
  loop.repetitions = iteration.repetitions - 1;
  steps.emplace_back(std::move(loop));
  return {};
}

// The statement that leaves `table` without rows, with the columns of `columns`.
std::string emptying_statement(const dialects::Dialect& dialect, const std::string& table,
                               const std::string& columns) {
  const std::string query = "SELECT * FROM " + columns + " WHERE 1 = 0";
  if (dialect.supports_create_or_replace()) {
    return "CREATE OR REPLACE TABLE " + table + " AS " + query + ";";
  }
  return "DROP TABLE IF EXISTS " + table + std::string(dialect.cascading_deletion_word()) +
         ";\nCREATE TABLE " + table + " AS " + query + ";";
}

std::expected<void, CompileError> semi_naive_loop(const annotations::Annotations& annotations,
                                                  const dialects::Dialect& dialect,
                                                  const Iteration& looped,
                                                  const TextMap& ground_statements,
                                                  const std::vector<std::string>& body,
                                                  std::vector<PlanStep>& steps) {
  const annotations::IterationDef& iteration = looped.def;
  // Each accumulated predicate has two steps: the i-th of n takes the i-th and the (n + i)-th
  // predicate. A round runs every first step, then every second one, each after the tables
  // between it and the loop's tables and followed by the copy of its rows into its accumulated
  // table; the loop stops once no second step found a row. Reading the iteration made sure of
  // the steps.
  const std::vector<std::string>& accumulate = iteration.accumulate;
  const std::size_t count = accumulate.size();
  std::map<std::string_view, std::size_t> step_of;
  for (std::size_t i = 0; i < 2 * count; ++i) step_of.emplace(iteration.predicates[i], i);
  std::vector<std::string> statements;
  std::size_t first_half = 0;  // the statements of the first steps, and what they read
  // In lockstep the copies of a half wait until its last step has run. The first half ends with
  // its last first step: what follows is read by the second steps.
  std::size_t last_first = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    auto step = step_of.find(body[i]);
    if (step != step_of.end() && step->second < count) last_first = i;
  }
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const std::string& name = body[i];
    statements.push_back(ground_statements.at(name));
    auto step = step_of.find(name);
    if (step != step_of.end()) {
      QUORVEL_TRY(auto copy, copy_statement(annotations, accumulate[step->second % count], name));
      if (iteration.lockstep) {
        copies.push_back(std::move(copy));
      } else {
        statements.push_back(std::move(copy));
        if (step->second < count) first_half = statements.size();
      }
    }
    if (iteration.lockstep && (i == last_first || i + 1 == body.size())) {
      std::ranges::move(copies, std::back_inserter(statements));
      copies.clear();
      if (i == last_first) first_half = statements.size();
    }
  }
  // A second step without rows leaves the table the next round reads empty, once the round's
  // first steps have read it.
  for (const auto& [table, added_to] : looped.emptied) {
    QUORVEL_TRY(auto columns, ground_table(annotations, added_to));
    statements.push_back(emptying_statement(dialect, table, columns));
  }
  std::vector<std::string> tables;
  for (std::size_t i = 0; i < count; ++i) {
    if (looped.empty.contains(iteration.predicates[count + i])) continue;
    QUORVEL_TRY(auto table, ground_table(annotations, iteration.predicates[count + i]));
    tables.push_back(std::move(table));
  }
  std::string changed = tables.empty()       ? std::string("SELECT 0 AS changed")
                        : tables.size() == 1 ? "SELECT COUNT(*) AS changed FROM " + tables.front()
                                             : changed_query(tables);
  steps.emplace_back(PlanLoop{statements, std::move(changed), iteration.repetitions / 2});
  if (iteration.repetitions > 0 && iteration.repetitions % 2 == 1) {
    for (std::size_t i = 0; i < first_half; ++i) steps.emplace_back(PlanSql{statements[i]});
  }
  return {};
}

// The statements as they were made, where no iteration loops.
std::vector<PlanStep> one_step_per_statement(const Pemora& context) {
  std::vector<PlanStep> steps;
  for (const std::string& statement : context.plan_statements)
    steps.emplace_back(PlanSql{statement});
  return steps;
}

// The statements as groups, one per ground table.
struct StatementGroups {
  // The ground tables in the order their creation statements were made.
  std::vector<std::string> order;
  NameSet ordered;
  // The statements after each creation (its comment), which follow it wherever it is placed.
  std::map<std::string, std::vector<std::string>, std::less<>> groups;
  // The statements before the first creation, which come first.
  std::vector<std::string> free;
};

// Who reads whom among the ground tables, and what each iteration loops over.
struct ReadGraph {
  // A table's statement must come after the statements of the tables it reads.
  std::map<std::string, std::set<std::string>, std::less<>> reads;
  // Each member's iteration, by index (a later iteration claims a table named by two), and the
  // members of semi-naive iterations, whose loop places them all at once.
  std::map<std::string, std::size_t, std::less<>> iteration_of;
  std::set<std::string> semi_naive;
  // By iteration: the statements of the loop's body, and the tables between its members.
  std::vector<std::vector<std::string>> loop_bodies;
  std::vector<std::vector<std::string>> between;
};

// Stage 1. The iterations the request wrote a member of. A member without a statement is a
// grounded predicate without rules, which holds no rows; anything else missing would leave the
// loop's other members their first rows, and is refused. An iteration's index is its place in
// byte order of the names.
std::expected<std::vector<Iteration>, CompileError> looping_iterations(
    const Pemora& context, const annotations::Annotations& annotations) {
  QUORVEL_TRY(auto all, annotations.iterations());
  // The predicate whose statement writes each table.
  std::map<std::string, std::string, std::less<>> writer_of;
  for (const auto& [predicate, _] : context.ground_statements) {
    if (auto ground = annotations.ground(predicate)) writer_of.emplace(ground->table, predicate);
  }
  std::vector<Iteration> iterations;  // the map iterates in byte order of the names
  for (auto& [name, iteration] : all) {
    auto written = [&](const std::string& member) {
      return context.ground_statements.contains(member);
    };
    if (!std::ranges::all_of(iteration.predicates, written)) {
      if (auto error = context.iteration_errors.find(name);
          error != context.iteration_errors.end()) {
        return std::unexpected(error->second);
      }
    }
    // No member written: the request reads none of its rows, or every round finds none.
    if (!std::ranges::any_of(iteration.predicates, written)) continue;
    Iteration looped{.name = name, .def = std::move(iteration), .empty = {}, .emptied = {}};
    const annotations::IterationDef& def = looped.def;
    const std::size_t count = def.accumulate.size();
    const std::size_t taking_part = annotations::members_taking_part(def);
    for (std::size_t position = 0; position < taking_part; ++position) {
      const std::string& member = def.predicates[position];
      if (written(member)) continue;
      auto ground = annotations.ground(member);
      if (!ground) return std::unexpected(annotations::iteration_table_not_grounded(member));
      // A grounded predicate that the request met and gave no statement has no rules.
      if (!context.table_names.contains(member)) {
        return std::unexpected(
            CompileError("The iteration's table " + member + " was not written.", member));
      }
      looped.empty.insert(member);
      auto writer = writer_of.find(ground->table);
      if (writer == writer_of.end()) continue;
      // Its table is another's too: emptied where the member would write it. A second step of a
      // semi-naive loop has the columns of the table its rows are added to; no other can be
      // told.
      if (count == 0 || position < count || !written(def.accumulate[position - count])) {
        return std::unexpected(annotations::iteration_table_left_as_is(member, writer->second));
      }
      looped.emptied.emplace_back(ground->table, def.accumulate[position - count]);
    }
    iterations.push_back(std::move(looped));
  }
  return iterations;
}

// Stage 2. Each ground table's creation statement opens its group; the statements after it (its
// comment) follow it wherever it is placed, and those before the first creation come first.
// Two tables may have the same statement text: each occurrence goes to the first of them not
// yet seen. Looked up by name and by statement: an unfolded recursion has thousands of each.
StatementGroups group_statements(const Pemora& context) {
  StatementGroups grouped;
  std::map<std::string_view, std::vector<const std::string*>> creators;
  for (const auto& [predicate, creation] : context.ground_statements) {
    creators[creation].push_back(&predicate);
  }
  for (const std::string& statement : context.plan_statements) {
    const std::string* created = nullptr;
    if (auto found = creators.find(statement); found != creators.end()) {
      for (const std::string* predicate : found->second) {
        if (!grouped.ordered.contains(*predicate)) {
          created = predicate;
          break;
        }
      }
    }
    if (created != nullptr) {
      grouped.order.push_back(*created);
      grouped.ordered.insert(*created);
    } else if (grouped.order.empty()) {
      grouped.free.push_back(statement);
    } else {
      grouped.groups[grouped.order.back()].push_back(statement);
    }
  }
  return grouped;
}

// The body of the iteration's loop: each member after the tables between it and the members
// before it; `between` gets those tables. Tables that are no member of an iteration but lie
// between two of its members (a copy made for one step, that reads the step before and that the
// step reads) are repeated with them: computed once before the loop, such a table would feed
// every repetition its first rows.
std::vector<std::string> loop_body(
    const annotations::IterationDef& iteration, const annotations::Annotations& annotations,
    const StatementGroups& grouped, const ReadGraph& graph,
    const std::map<std::string, std::set<std::string>, std::less<>>& read_by,
    std::vector<std::string>& between) {
  auto plain_tables_from = [&](const std::vector<std::string>& members, const auto& edges) {
    std::set<std::string> reached;
    std::vector<std::string> pending(members.begin(), members.end());
    while (!pending.empty()) {
      std::string name = std::move(pending.back());
      pending.pop_back();
      auto next = edges.find(name);
      if (next == edges.end()) continue;
      for (const std::string& table : next->second) {
        if (!graph.iteration_of.contains(table) && reached.insert(table).second) {
          pending.push_back(table);
        }
      }
    }
    return reached;
  };
  // A repetition starts from the tables its members write (and a semi-naive one adds to),
  // which earlier steps made first.
  std::set<std::string> written_tables;
  for (const auto* names : {&iteration.predicates, &iteration.accumulate}) {
    for (const std::string& name : *names) {
      if (auto ground = annotations.ground(name)) written_tables.insert(ground->table);
    }
  }
  std::vector<std::string> starts;
  for (const std::string& name : grouped.order) {
    auto ground = annotations.ground(name);
    if (ground && written_tables.contains(ground->table)) starts.push_back(name);
  }
  const std::set<std::string> downstream = plain_tables_from(starts, read_by);
  const std::set<std::string> upstream = plain_tables_from(iteration.predicates, graph.reads);
  std::set<std::string> inside;
  std::ranges::set_intersection(downstream, upstream, std::inserter(inside, inside.end()));
  // A semi-naive round computes them again for its second steps, which read the rows the first
  // steps added.
  std::vector<std::string> body;
  std::set<std::string> written;
  for (std::size_t position = 0; position < iteration.predicates.size(); ++position) {
    const std::string& member = iteration.predicates[position];
    if (position == iteration.accumulate.size() && iteration.accumulate.size() > 0) {
      written.clear();
    }
    // A member without rows has no statement to repeat.
    if (!grouped.ordered.contains(member)) continue;
    std::vector<std::pair<std::string, bool>> stack{{member, false}};
    while (!stack.empty()) {
      auto [name, expanded] = std::move(stack.back());
      stack.pop_back();
      if (expanded) {
        body.push_back(name);
        continue;
      }
      if (name != member && (!inside.contains(name) || !written.insert(name).second)) continue;
      stack.emplace_back(name, true);
      if (auto needs = graph.reads.find(name); needs != graph.reads.end()) {
        for (const std::string& read : needs->second) stack.emplace_back(read, false);
      }
    }
  }
  between.assign(inside.begin(), inside.end());
  return body;
}

// A member of a plain loop grounded into the table of another predicate (an unfolded recursion's
// step that each repetition writes where the step two before lives) overwrites it: in the loop's
// first run it waits until that table is made and read by the other members, which the reads
// alone do not order. Along several chains of steps, it would otherwise run before the step
// whose table it takes, and the loop would end on that step's rows.
void wait_for_shared_tables(
    const annotations::Annotations& annotations, const std::vector<Iteration>& iterations,
    const StatementGroups& grouped,
    const std::map<std::string, std::set<std::string>, std::less<>>& read_by, ReadGraph& graph) {
  std::map<std::string, std::vector<std::string>, std::less<>> writers;
  for (const std::string& name : grouped.order) {
    if (auto ground = annotations.ground(name)) writers[ground->table].push_back(name);
  }
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    const annotations::IterationDef& iteration = iterations[index].def;
    if (!iteration.accumulate.empty()) continue;
    for (const std::string& member : iteration.predicates) {
      auto ground = annotations.ground(member);
      if (!ground || !grouped.ordered.contains(member)) continue;
      for (const std::string& owner : writers[ground->table]) {
        if (owner == member) continue;
        graph.reads[member].insert(owner);
        auto readers = read_by.find(owner);
        if (readers == read_by.end()) continue;
        for (const std::string& reader : readers->second) {
          auto theirs = graph.iteration_of.find(reader);
          if (reader == member || theirs == graph.iteration_of.end() || theirs->second != index ||
              graph.reads[reader].contains(member)) {
            continue;
          }
          graph.reads[member].insert(reader);
        }
      }
    }
  }
}

// Stage 3. Who reads whom, among the ground tables of the plan, which iteration each belongs to,
// and what each loop repeats.
ReadGraph note_reads(const Pemora& context, const annotations::Annotations& annotations,
                     const std::vector<Iteration>& iterations, const StatementGroups& grouped) {
  ReadGraph graph;
  auto in_order = [&](const std::string& name) { return grouped.ordered.contains(name); };
  for (const auto* list : {&context.ground_reads, &context.table_reads}) {
    for (const auto& [name, scope] : *list) {
      if (name != scope && in_order(name) && in_order(scope)) graph.reads[scope].insert(name);
    }
  }
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    const annotations::IterationDef& iteration = iterations[index].def;
    for (const std::string& member : iteration.predicates) {
      if (in_order(member)) graph.iteration_of.insert_or_assign(member, index);
    }
    for (const std::string& accumulated : iteration.accumulate) {
      if (in_order(accumulated)) graph.iteration_of.insert_or_assign(accumulated, index);
    }
    if (!iteration.accumulate.empty()) {
      for (const std::string& member : iteration.predicates) {
        if (in_order(member)) graph.semi_naive.insert(member);
      }
    }
    // The loop empties a table with the columns of another, made before it.
    for (const auto& [_, added_to] : iterations[index].emptied) {
      for (const std::string& member : iteration.predicates) {
        if (in_order(member) && in_order(added_to)) graph.reads[member].insert(added_to);
      }
    }
  }
  std::map<std::string, std::set<std::string>, std::less<>> read_by;
  for (const auto& [reader, read] : graph.reads) {
    for (const std::string& name : read) read_by[name].insert(reader);
  }
  wait_for_shared_tables(annotations, iterations, grouped, read_by, graph);
  read_by.clear();
  for (const auto& [reader, read] : graph.reads) {
    for (const std::string& name : read) read_by[name].insert(reader);
  }
  graph.loop_bodies.resize(iterations.size());
  graph.between.resize(iterations.size());
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    graph.loop_bodies[index] = loop_body(iterations[index].def, annotations, grouped, graph,
                                         read_by, graph.between[index]);
  }
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    for (const std::string& table : graph.between[index]) {
      graph.iteration_of.emplace(table, index);
      // A semi-naive loop holds the only statements of the tables between its members.
      if (!iterations[index].def.accumulate.empty()) graph.semi_naive.insert(table);
    }
  }
  return graph;
}

// What each table still waits for while the tables are placed, so that the first ready table is
// found without scanning: each table counts the tables it reads not yet placed and the loops of
// other iterations it reads not yet placed, and the tables that wait for nothing are kept by
// their place in `order`. An unfolded recursion has thousands of tables, most of them waiting for
// a loop.
class Placement {
 public:
  Placement(const std::vector<std::string>& order, const ReadGraph& graph,
            const std::vector<Iteration>& iterations)
      : order_(order),
        graph_(graph),
        waiting_(order.size(), 0),
        readers_(order.size()),
        loop_readers_(iterations.size()),
        waiting_outside_(order.size(), 0),
        members_waiting_(iterations.size(), 0),
        members_left_(iterations.size(), 0) {
    for (std::size_t index = 0; index < order.size(); ++index) {
      position_.emplace(order[index], index);
    }
    for (std::size_t index = 0; index < order.size(); ++index) {
      auto needs = graph.reads.find(order[index]);
      if (needs == graph.reads.end()) continue;
      auto own = graph.iteration_of.find(order[index]);
      std::set<std::size_t> loops;
      for (const std::string& needed : needs->second) {
        ++waiting_[index];
        if (!same_loop(order[index], needed)) ++waiting_outside_[index];
        readers_[position_.at(needed)].push_back(index);
        auto theirs = graph.iteration_of.find(needed);
        if (theirs != graph.iteration_of.end() &&
            (own == graph.iteration_of.end() || own->second != theirs->second)) {
          loops.insert(theirs->second);
        }
      }
      for (std::size_t loop : loops) {
        ++waiting_[index];
        ++waiting_outside_[index];
        loop_readers_[loop].push_back(index);
      }
      if (graph.semi_naive.contains(order[index]) && waiting_outside_[index] > 0) {
        ++members_waiting_[graph.iteration_of.at(order[index])];
      }
    }
    for (std::size_t index = 0; index < order.size(); ++index) {
      if (waiting_[index] == 0) ready_.push(index);
    }
    // A plain loop follows the last of its members to be placed: each iteration counts its
    // members placed, so that a loop of thousands of members is not scanned after each of them.
    for (std::size_t index = 0; index < iterations.size(); ++index) {
      // Members without rows have no statement to place.
      std::set<std::string_view> placed_before_loop;
      for (const std::string& member : iterations[index].def.predicates) {
        if (position_.contains(member)) placed_before_loop.insert(member);
      }
      placed_before_loop.insert(graph.between[index].begin(), graph.between[index].end());
      for (std::string_view member : placed_before_loop) {
        ++members_left_[index];
        iterations_naming_[member].push_back(index);
      }
    }
  }

  [[nodiscard]] bool all_placed() const { return done_.size() >= order_.size(); }
  // The first table, in the order the statements were made, that is ready; none when none is.
  [[nodiscard]] std::optional<std::size_t> next_ready() {
    while (!ready_.empty() && done_.contains(order_[ready_.top()])) ready_.pop();
    if (ready_.empty()) return std::nullopt;
    const std::size_t next = ready_.top();
    ready_.pop();
    return next;
  }
  // How many members of the semi-naive iteration still wait for a table outside its loop.
  [[nodiscard]] std::size_t members_waiting(std::size_t iteration) const {
    return members_waiting_[iteration];
  }
  [[nodiscard]] bool loop_placed(std::size_t iteration) const {
    return done_iterations_.contains(iteration);
  }
  // How many members of the iteration (and tables between them) are not placed yet.
  [[nodiscard]] std::size_t members_left(std::size_t iteration) const {
    return members_left_[iteration];
  }

  void place(const std::string& name) {
    if (!done_.insert(name).second) return;
    for (std::size_t reader : readers_[position_.at(name)]) {
      if (--waiting_[reader] == 0) ready_.push(reader);
      if (!same_loop(order_[reader], name)) outside_placed(reader);
    }
    if (auto named = iterations_naming_.find(name); named != iterations_naming_.end()) {
      for (std::size_t index : named->second) --members_left_[index];
    }
  }
  void close_loop(std::size_t iteration) {
    if (!done_iterations_.insert(iteration).second) return;
    for (std::size_t reader : loop_readers_[iteration]) {
      if (--waiting_[reader] == 0) ready_.push(reader);
      outside_placed(reader);
    }
  }

 private:
  // A semi-naive loop runs all its members at once, so it is placed as soon as none of them
  // waits for anything but the members of its own loop: each member counts what else it waits
  // for, and each loop its members that still wait.
  [[nodiscard]] bool same_loop(const std::string& reader, const std::string& read) const {
    return graph_.semi_naive.contains(reader) && graph_.semi_naive.contains(read) &&
           graph_.iteration_of.at(reader) == graph_.iteration_of.at(read);
  }
  // A member that waits no more for anything outside its loop is taken next if it was the last.
  void outside_placed(std::size_t reader) {
    if (!graph_.semi_naive.contains(order_[reader])) return;
    if (--waiting_outside_[reader] == 0 &&
        --members_waiting_[graph_.iteration_of.at(order_[reader])] == 0) {
      ready_.push(reader);
    }
  }

  const std::vector<std::string>& order_;
  const ReadGraph& graph_;
  std::map<std::string_view, std::size_t> position_;
  std::vector<std::size_t> waiting_;
  std::vector<std::vector<std::size_t>> readers_;
  std::vector<std::vector<std::size_t>> loop_readers_;
  std::vector<std::size_t> waiting_outside_;
  std::vector<std::size_t> members_waiting_;
  std::map<std::string_view, std::vector<std::size_t>> iterations_naming_;
  std::vector<std::size_t> members_left_;
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready_;
  std::set<std::string> done_;
  std::set<std::size_t> done_iterations_;
};

// Stage 4. Placing: repeatedly take the first table, in the order the statements were made, that
// is ready, so that the plan stays as close to that order as the loops allow. A table is ready
// when every table it reads is placed and, if that table belongs to another iteration, the loop
// of that iteration is placed too: reading a member before its loop ran would read its first step
// only. Members of the same iteration may read each other before the loop: their first
// statements are the loop's first run.
std::expected<std::vector<PlanStep>, CompileError> place_tables(
    const Pemora& context, const annotations::Annotations& annotations,
    const dialects::Dialect& dialect, const std::vector<Iteration>& iterations,
    const StatementGroups& grouped, const ReadGraph& graph) {
  std::vector<PlanStep> steps;
  for (const std::string& statement : grouped.free) steps.emplace_back(PlanSql{statement});
  Placement placement(grouped.order, graph, iterations);
  while (!placement.all_placed()) {
    std::optional<std::size_t> next = placement.next_ready();
    // Tables that wait for each other around a loop cannot be placed: without the loop the
    // members would keep their first rows.
    if (!next) {
      std::size_t stuck = 0;
      while (stuck + 1 < iterations.size() && placement.loop_placed(stuck)) ++stuck;
      return std::unexpected(annotations::iteration_cannot_loop(iterations[stuck].name));
    }
    const std::string& predicate = grouped.order[*next];
    // A member of a semi-naive iteration places the whole loop once no member waits for
    // anything outside it: its members have no statements of their own outside it.
    auto member = graph.iteration_of.find(predicate);
    if (graph.semi_naive.contains(predicate) && member != graph.iteration_of.end() &&
        !iterations[member->second].def.accumulate.empty()) {
      std::size_t index = member->second;
      // The member whose wait ends last brings the loop back.
      if (placement.members_waiting(index) > 0) continue;
      const annotations::IterationDef& iteration = iterations[index].def;
      QUORVEL_RETURN_IF_ERROR(semi_naive_loop(annotations, dialect, iterations[index],
                                              context.ground_statements, graph.loop_bodies[index],
                                              steps));
      for (const std::string& member : iteration.predicates) {
        if (grouped.ordered.contains(member)) placement.place(member);
      }
      for (const std::string& table : graph.between[index]) placement.place(table);
      placement.close_loop(index);
      continue;
    }
    // A plain table, or a member of a plain iteration: its statement and group run once, and
    // the loop that repeats the members follows the last of them to be placed.
    placement.place(predicate);
    steps.emplace_back(PlanSql{context.ground_statements.at(predicate)});
    if (auto group = grouped.groups.find(predicate); group != grouped.groups.end()) {
      for (const std::string& statement : group->second) steps.emplace_back(PlanSql{statement});
    }
    auto member_of = graph.iteration_of.find(predicate);
    if (member_of == graph.iteration_of.end()) continue;
    if (!iterations[member_of->second].def.accumulate.empty()) continue;
    if (placement.members_left(member_of->second) == 0) {
      QUORVEL_RETURN_IF_ERROR(plain_loop(annotations, dialect, iterations[member_of->second],
                                         context.ground_statements,
                                         graph.loop_bodies[member_of->second], steps));
      placement.close_loop(member_of->second);
    }
  }
  return steps;
}

}  // namespace

std::expected<std::vector<PlanStep>, CompileError> plan_statements(
    const Pemora& context, const annotations::Annotations& annotations,
    const dialects::Dialect& dialect) {
  // The statements were recorded in the order the tables were first read, which is an order
  // that respects reads for plain tables. Iterations break it: a group of tables must be
  // repeated as a whole, and whatever reads a member must wait for the loop. So the plan is a
  // schedule, in four stages: keep the iterations the request wrote, each whole; split
  // the statements into one group per ground table; note who reads whom; then place the tables
  // one by one, each as soon as what it reads is final, and each loop as soon as all its members
  // are placed.
  QUORVEL_TRY(std::vector<Iteration> iterations, looping_iterations(context, annotations));
  if (iterations.empty()) return one_step_per_statement(context);
  const StatementGroups grouped = group_statements(context);
  const ReadGraph graph = note_reads(context, annotations, iterations, grouped);
  return place_tables(context, annotations, dialect, iterations, grouped, graph);
}

}  // namespace quorvel::compiler::universe

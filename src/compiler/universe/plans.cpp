// The ground tables of a request as plan steps: each table after the tables it reads, and the
// tables of an iteration repeated in a loop, plain or semi-naive.
#include <algorithm>
#include <iterator>
#include <map>
#include <queue>
#include <set>
#include <span>
#include <string_view>

#include "compiler/universe/universe.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

using Iteration = std::pair<std::string, annotations::IterationDef>;

std::expected<std::string, CompileError> ground_table(const annotations::Annotations& annotations,
                                                      const std::string& predicate) {
  auto ground = annotations.ground(predicate);
  if (!ground) {
    return std::unexpected(
        CompileError("The iteration's table " + predicate + " is not grounded.", predicate));
  }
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
                                             const annotations::IterationDef& iteration,
                                             const TextMap& ground_statements,
                                             const std::vector<std::string>& body,
                                             std::vector<PlanStep>& steps) {
  std::string except(dialect.except_distinct());
  const std::vector<std::string>& members = iteration.predicates;
  std::size_t half = members.size() / 2;
  std::vector<std::string> differences;
  for (std::size_t i = 0; i < half; ++i) {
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

std::expected<void, CompileError> semi_naive_loop(const annotations::Annotations& annotations,
                                                  const annotations::IterationDef& iteration,
                                                  const TextMap& ground_statements,
                                                  const std::vector<std::string>& body,
                                                  std::vector<PlanStep>& steps) {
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
  for (const std::string& name : body) {
    statements.push_back(ground_statements.at(name));
    auto step = step_of.find(name);
    if (step == step_of.end()) continue;
    QUORVEL_TRY(auto copy, copy_statement(annotations, accumulate[step->second % count], name));
    statements.push_back(std::move(copy));
    if (step->second < count) first_half = statements.size();
  }
  std::vector<std::string> tables;
  for (std::size_t i = 0; i < count; ++i) {
    QUORVEL_TRY(auto table, ground_table(annotations, iteration.predicates[count + i]));
    tables.push_back(std::move(table));
  }
  std::string changed =
      count == 1 ? "SELECT COUNT(*) AS changed FROM " + tables.front() : changed_query(tables);
  steps.emplace_back(PlanLoop{statements, std::move(changed), iteration.repetitions / 2});
  if (iteration.repetitions > 0 && iteration.repetitions % 2 == 1) {
    for (std::size_t i = 0; i < first_half; ++i) steps.emplace_back(PlanSql{statements[i]});
  }
  return {};
}

std::vector<PlanStep> one_step_per_statement(const Pemora& request) {
  std::vector<PlanStep> steps;
  for (const std::string& statement : request.plan_statements)
    steps.emplace_back(PlanSql{statement});
  return steps;
}

}  // namespace

std::expected<std::vector<PlanStep>, CompileError> Request::plan_statements(
    const Pemora& request) const {
  // The statements were recorded in the order the tables were first read, which is an order
  // that respects reads for plain tables. Iterations break it: a group of tables must be
  // repeated as a whole, and whatever reads a member must wait for the loop. So the plan is a
  // schedule, in these stages: keep the iterations whose every member has a statement; split
  // the statements into one group per ground table; note who reads whom; then place the tables
  // one by one, each as soon as what it reads is final, and each loop as soon as all its members
  // are placed.

  // Only an iteration whose every member was written can loop; the others' members are plain
  // tables. An iteration's index is its place in byte order of the names.
  QUORVEL_TRY(auto all, program_.annotations().iterations());
  std::vector<Iteration> iterations;  // the map iterates in byte order of the names
  for (const auto& [name, iteration] : all) {
    if (std::ranges::all_of(iteration.predicates, [&](const std::string& member) {
          return request.ground_statements.contains(member);
        })) {
      iterations.emplace_back(name, iteration);
    } else if (auto error = request.iteration_errors.find(name);
               error != request.iteration_errors.end()) {
      // Without the loop the members would hold their first steps only: wrong rows.
      return std::unexpected(error->second);
    }
  }
  if (iterations.empty()) return one_step_per_statement(request);

  // Each ground table's creation statement opens its group; the statements after it (its
  // comment) follow it wherever it is placed, and those before the first creation come first.
  // Two tables may have the same statement text: each occurrence goes to the first of them not
  // yet seen. Looked up by name and by statement: an unfolded recursion has thousands of each.
  std::vector<std::string> order;
  NameSet ordered;
  std::map<std::string_view, std::vector<const std::string*>> creators;
  for (const auto& [predicate, creation] : request.ground_statements) {
    creators[creation].push_back(&predicate);
  }
  std::map<std::string, std::vector<std::string>, std::less<>> groups;
  std::vector<std::string> free;
  for (const std::string& statement : request.plan_statements) {
    const std::string* created = nullptr;
    if (auto found = creators.find(statement); found != creators.end()) {
      for (const std::string* predicate : found->second) {
        if (!ordered.contains(*predicate)) {
          created = predicate;
          break;
        }
      }
    }
    if (created != nullptr) {
      order.push_back(*created);
      ordered.insert(*created);
    } else if (order.empty()) {
      free.push_back(statement);
    } else {
      groups[order.back()].push_back(statement);
    }
  }
  auto in_order = [&](const std::string& name) { return ordered.contains(name); };

  // Who reads whom, among the ground tables of the plan: a table's statement must come after
  // the statements of the tables it reads.
  std::map<std::string, std::set<std::string>, std::less<>> reads;
  for (const auto* list : {&request.ground_reads, &request.table_reads}) {
    for (const auto& [name, scope] : *list) {
      if (name != scope && in_order(name) && in_order(scope)) reads[scope].insert(name);
    }
  }
  // Each member's iteration (a later iteration claims a table named by two), and the members
  // of semi-naive iterations, whose loop places them all at once.
  std::map<std::string, std::size_t, std::less<>> iteration_of;
  std::set<std::string> semi_naive;
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    const annotations::IterationDef& iteration = iterations[index].second;
    for (const std::string& member : iteration.predicates) {
      if (in_order(member)) iteration_of.insert_or_assign(member, index);
    }
    for (const std::string& accumulated : iteration.accumulate) {
      if (in_order(accumulated)) iteration_of.insert_or_assign(accumulated, index);
    }
    if (!iteration.accumulate.empty()) {
      for (const std::string& member : iteration.predicates) {
        if (in_order(member)) semi_naive.insert(member);
      }
    }
  }

  // Tables that are no member of an iteration but lie between two of its members (a copy made
  // for one step, that reads the step before and that the step reads) are repeated with them:
  // computed once before the loop, such a table would feed every repetition its first rows.
  std::map<std::string, std::set<std::string>, std::less<>> read_by;
  for (const auto& [reader, read] : reads) {
    for (const std::string& name : read) read_by[name].insert(reader);
  }
  auto plain_tables_from = [&](const std::vector<std::string>& members, const auto& edges) {
    std::set<std::string> reached;
    std::vector<std::string> pending(members.begin(), members.end());
    while (!pending.empty()) {
      std::string name = std::move(pending.back());
      pending.pop_back();
      auto next = edges.find(name);
      if (next == edges.end()) continue;
      for (const std::string& table : next->second) {
        if (!iteration_of.contains(table) && reached.insert(table).second) pending.push_back(table);
      }
    }
    return reached;
  };
  std::vector<std::vector<std::string>> loop_bodies(iterations.size());
  std::vector<std::vector<std::string>> between(iterations.size());
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    const annotations::IterationDef& iteration = iterations[index].second;
    // A repetition starts from the tables its members write (and a semi-naive one adds to),
    // which earlier steps made first.
    std::set<std::string> written_tables;
    for (const auto* names : {&iteration.predicates, &iteration.accumulate}) {
      for (const std::string& name : *names) {
        if (auto ground = program_.annotations().ground(name)) written_tables.insert(ground->table);
      }
    }
    std::vector<std::string> starts;
    for (const std::string& name : order) {
      auto ground = program_.annotations().ground(name);
      if (ground && written_tables.contains(ground->table)) starts.push_back(name);
    }
    const std::set<std::string> downstream = plain_tables_from(starts, read_by);
    const std::set<std::string> upstream = plain_tables_from(iteration.predicates, reads);
    std::set<std::string> inside;
    std::ranges::set_intersection(downstream, upstream, std::inserter(inside, inside.end()));
    // The body: each member after the tables between it and the members before it. A
    // semi-naive round computes them again for its second steps, which read the rows the first
    // steps added.
    std::set<std::string> written;
    for (std::size_t position = 0; position < iteration.predicates.size(); ++position) {
      const std::string& member = iteration.predicates[position];
      if (position == iteration.accumulate.size() && iteration.accumulate.size() > 0) {
        written.clear();
      }
      std::vector<std::pair<std::string, bool>> stack{{member, false}};
      while (!stack.empty()) {
        auto [name, expanded] = std::move(stack.back());
        stack.pop_back();
        if (expanded) {
          loop_bodies[index].push_back(name);
          continue;
        }
        if (name != member && (!inside.contains(name) || !written.insert(name).second)) continue;
        stack.emplace_back(name, true);
        if (auto needs = reads.find(name); needs != reads.end()) {
          for (const std::string& read : needs->second) stack.emplace_back(read, false);
        }
      }
    }
    between[index].assign(inside.begin(), inside.end());
  }
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    for (const std::string& table : between[index]) {
      iteration_of.emplace(table, index);
      // A semi-naive loop holds the only statements of the tables between its members.
      if (!iterations[index].second.accumulate.empty()) semi_naive.insert(table);
    }
  }

  // Placing: repeatedly take the first table, in the order the statements were made, that is
  // ready, so that the plan stays as close to that order as the loops allow. A table is ready
  // when every table it reads is placed and, if that table belongs to another iteration, the
  // loop of that iteration is placed too: reading a member before its loop ran would read its
  // first step only. Members of the same iteration may read each other before the loop: their
  // first statements are the loop's first run.
  std::vector<PlanStep> steps;
  for (const std::string& statement : free) steps.emplace_back(PlanSql{statement});
  // The first ready table is found without scanning: each table counts what it still waits for
  // (tables it reads not yet placed, and loops of other iterations it reads not yet placed), and
  // the tables that wait for nothing are kept by their place in `order`. An unfolded recursion
  // has thousands of tables, most of them waiting for a loop.
  std::map<std::string_view, std::size_t> position;
  for (std::size_t index = 0; index < order.size(); ++index) position.emplace(order[index], index);
  std::vector<std::size_t> waiting(order.size(), 0);
  std::vector<std::vector<std::size_t>> readers(order.size());
  std::vector<std::vector<std::size_t>> loop_readers(iterations.size());
  // A semi-naive loop runs all its members at once, so it is placed as soon as none of them
  // waits for anything but the members of its own loop: each member counts what else it waits
  // for, and each loop its members that still wait.
  auto same_loop = [&](const std::string& reader, const std::string& read) {
    return semi_naive.contains(reader) && semi_naive.contains(read) &&
           iteration_of.at(reader) == iteration_of.at(read);
  };
  std::vector<std::size_t> waiting_outside(order.size(), 0);
  std::vector<std::size_t> members_waiting(iterations.size(), 0);
  for (std::size_t index = 0; index < order.size(); ++index) {
    auto needs = reads.find(order[index]);
    if (needs == reads.end()) continue;
    auto own = iteration_of.find(order[index]);
    std::set<std::size_t> loops;
    for (const std::string& needed : needs->second) {
      ++waiting[index];
      if (!same_loop(order[index], needed)) ++waiting_outside[index];
      readers[position.at(needed)].push_back(index);
      auto theirs = iteration_of.find(needed);
      if (theirs != iteration_of.end() &&
          (own == iteration_of.end() || own->second != theirs->second)) {
        loops.insert(theirs->second);
      }
    }
    for (std::size_t loop : loops) {
      ++waiting[index];
      ++waiting_outside[index];
      loop_readers[loop].push_back(index);
    }
    if (semi_naive.contains(order[index]) && waiting_outside[index] > 0) {
      ++members_waiting[iteration_of.at(order[index])];
    }
  }
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t index = 0; index < order.size(); ++index) {
    if (waiting[index] == 0) ready.push(index);
  }
  // A member that waits no more for anything outside its loop is taken next if it was the last.
  auto outside_placed = [&](std::size_t reader) {
    if (!semi_naive.contains(order[reader])) return;
    if (--waiting_outside[reader] == 0 && --members_waiting[iteration_of.at(order[reader])] == 0) {
      ready.push(reader);
    }
  };
  // A plain loop follows the last of its members to be placed: each iteration counts its
  // members placed, so that a loop of thousands of members is not scanned after each of them.
  std::map<std::string_view, std::vector<std::size_t>> iterations_naming;
  std::vector<std::size_t> members_left(iterations.size(), 0);
  for (std::size_t index = 0; index < iterations.size(); ++index) {
    const std::vector<std::string>& members = iterations[index].second.predicates;
    std::set<std::string_view> placed_before_loop(members.begin(), members.end());
    placed_before_loop.insert(between[index].begin(), between[index].end());
    for (std::string_view member : placed_before_loop) {
      ++members_left[index];
      iterations_naming[member].push_back(index);
    }
  }
  std::set<std::string> done;
  std::set<std::size_t> done_iterations;
  auto place = [&](const std::string& name) {
    if (!done.insert(name).second) return;
    for (std::size_t reader : readers[position.at(name)]) {
      if (--waiting[reader] == 0) ready.push(reader);
      if (!same_loop(order[reader], name)) outside_placed(reader);
    }
    if (auto named = iterations_naming.find(name); named != iterations_naming.end()) {
      for (std::size_t index : named->second) --members_left[index];
    }
  };
  auto close_loop = [&](std::size_t iteration) {
    if (!done_iterations.insert(iteration).second) return;
    for (std::size_t reader : loop_readers[iteration]) {
      if (--waiting[reader] == 0) ready.push(reader);
      outside_placed(reader);
    }
  };
  while (done.size() < order.size()) {
    while (!ready.empty() && done.contains(order[ready.top()])) ready.pop();
    // An order that cannot be completed falls back to the statements as they were made.
    if (ready.empty()) return one_step_per_statement(request);
    const std::string& predicate = order[ready.top()];
    ready.pop();
    // A member of a semi-naive iteration places the whole loop once no member waits for
    // anything outside it: its members have no statements of their own outside it.
    auto member = iteration_of.find(predicate);
    if (semi_naive.contains(predicate) && member != iteration_of.end() &&
        !iterations[member->second].second.accumulate.empty()) {
      std::size_t index = member->second;
      // The member whose wait ends last brings the loop back.
      if (members_waiting[index] > 0) continue;
      const annotations::IterationDef& iteration = iterations[index].second;
      QUORVEL_RETURN_IF_ERROR(semi_naive_loop(
          program_.annotations(), iteration, request.ground_statements, loop_bodies[index], steps));
      for (const std::string& member : iteration.predicates) {
        if (in_order(member)) place(member);
      }
      for (const std::string& table : between[index]) place(table);
      close_loop(index);
      continue;
    }
    // A plain table, or a member of a plain iteration: its statement and group run once, and
    // the loop that repeats the members follows the last of them to be placed.
    place(predicate);
    steps.emplace_back(PlanSql{request.ground_statements.at(predicate)});
    for (const std::string& statement : groups[predicate]) steps.emplace_back(PlanSql{statement});
    auto member_of = iteration_of.find(predicate);
    if (member_of == iteration_of.end()) continue;
    const annotations::IterationDef& iteration = iterations[member_of->second].second;
    if (!iteration.accumulate.empty()) continue;
    // Only tables of the plan are placed, so a member without one keeps its loop from running.
    if (members_left[member_of->second] == 0) {
      QUORVEL_RETURN_IF_ERROR(plain_loop(program_.annotations(), program_.dialect(), iteration,
                                         request.ground_statements, loop_bodies[member_of->second],
                                         steps));
      close_loop(member_of->second);
    }
  }
  return steps;
}

}  // namespace quorvel::compiler::universe

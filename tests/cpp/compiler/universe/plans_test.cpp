// The schedule of a request's ground tables alone: from the statements a request recorded and
// the tables each read, the plan's steps, with the loops of the iterations in place.
#include "compiler/universe/plans.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/universe/universe.h"
#include "parser/program.h"

namespace quorvel::compiler::universe {
namespace {

// The steps as one line: each statement, a loop as its body and how often it runs (and, when
// asked, its changed query).
std::string shown(const std::vector<PlanStep>& steps, bool with_changed) {
  std::string text;
  for (const PlanStep& step : steps) {
    if (!text.empty()) text += " | ";
    if (const auto* sql = std::get_if<PlanSql>(&step)) {
      text += sql->statement;
    } else if (const auto* loop = std::get_if<PlanLoop>(&step)) {
      text += "loop(";
      for (std::size_t i = 0; i < loop->body.size(); ++i) {
        text += (i > 0 ? ", " : "") + loop->body[i];
      }
      text += ") x" + std::to_string(loop->repetitions);
      if (with_changed) text += " until " + loop->changed;
    }
  }
  return text;
}

struct PlanCase {
  std::string_view name;
  // The program's iterations (every table below is grounded).
  std::string_view iterations;
  // The tables in the order the request wrote them (each "make X", followed by "-- X" where the
  // name is marked with a "+"), and who read whom (reader, read).
  std::vector<std::string> written;
  std::vector<std::pair<std::string, std::string>> reads;
  std::string expected;
  // The iteration that failed to be written, with its error.
  std::string_view failed_iteration = {};
  // Grounded tables the request met that have no rules, and so no statement.
  std::vector<std::string> without_rows = {};
  bool with_changed = false;
};

TEST(Plans, ScheduleGroundTablesAndLoops) {
  const PlanCase cases[] = {
      {"no iteration: the statements as made",
       "",
       {"A+", "B"},
       {{"B", "A"}},
       "make A | -- A | make B"},
      {"a plain loop follows its last member, its readers after it",
       "@Iteration(L, predicates: [A, B], repetitions: 3);",
       {"A", "C", "B+"},
       {{"B", "A"}, {"C", "A"}},
       "make A | make B | -- B | loop(make A, make B) x2 | make C"},
      {"a table between two members is repeated with them",
       "@Iteration(L, predicates: [A, B], repetitions: 3);",
       {"A", "T", "B"},
       {{"T", "A"}, {"B", "T"}},
       "make A | make T | make B | loop(make A, make T, make B) x2"},
      {"a semi-naive loop copies each step's rows; an odd run left runs the first steps again",
       "@Iteration(L, predicates: [A, B], repetitions: 3, accumulate: D);",
       {"D", "A", "B"},
       {{"B", "A"}},
       "make D | loop(make A, INSERT INTO pemora_test.D SELECT * FROM pemora_test.A;, make B, "
       "INSERT INTO pemora_test.D SELECT * FROM pemora_test.B;) x1 | make A | INSERT INTO "
       "pemora_test.D SELECT * FROM pemora_test.A;"},
      {"in lockstep a half round's rows are added once all its steps have run",
       "@Iteration(L, predicates: [A, B, C, T], repetitions: 3, accumulate: [D, E], "
       "lockstep: true);",
       {"D", "E", "A", "B", "C", "T"},
       {{"B", "A"}},
       "make D | make E | loop(make A, make B, INSERT INTO pemora_test.D SELECT * FROM "
       "pemora_test.A;, INSERT INTO pemora_test.E SELECT * FROM pemora_test.B;, make C, make T, "
       "INSERT INTO pemora_test.D SELECT * FROM pemora_test.C;, INSERT INTO pemora_test.E SELECT "
       "* FROM pemora_test.T;) x1 | make A | make B | INSERT INTO pemora_test.D SELECT * FROM "
       "pemora_test.A; | INSERT INTO pemora_test.E SELECT * FROM pemora_test.B;"},
      // A member the request did not write would leave the others their first rows.
      {"an iteration with a member unwritten is refused",
       "@Iteration(L, predicates: [A, B, C], repetitions: 3);",
       {"B", "A"},
       {},
       "error: The iteration's table C was not written."},
      {"an iteration with a member not grounded is refused",
       "@Iteration(L, predicates: [A, U], repetitions: 3);",
       {"A"},
       {},
       "error: The iteration's table U is not grounded."},
      // A member without rules holds no rows: the loop runs without it.
      {"a plain loop runs without a member of no rows, which differs by the other's rows",
       "@Iteration(L, predicates: [A, B, C, T], repetitions: 3);",
       {"A", "B", "T"},
       {{"T", "B"}},
       "make A | make B | make T | loop(make A, make B, make T) x2 until SELECT (SELECT COUNT(*) "
       "FROM (SELECT * FROM pemora_test.A) AS quorvel_changed_0) + (SELECT COUNT(*) FROM (SELECT "
       "* FROM pemora_test.B EXCEPT SELECT * FROM pemora_test.T) AS quorvel_changed_1) + (SELECT "
       "COUNT(*) FROM (SELECT * FROM pemora_test.T EXCEPT SELECT * FROM pemora_test.B) AS "
       "quorvel_changed_2) AS changed",
       {},
       {"C"},
       true},
      {"a plain loop's member of no rows whose table another writes is refused",
       "@Iteration(L, predicates: [A, V], repetitions: 3); @Ground(V, X);",
       {"X", "A"},
       {},
       "error: The iteration's table V has no rows, but its table is also X's, which it would "
       "leave as is.",
       {},
       {"V"}},
      // A semi-naive member's second step without rows empties the table the next round reads
      // (here X's), with the columns of the table it adds to.
      {"a semi-naive second step of no rows empties its table at the end of each round",
       "@Iteration(L, predicates: [A, B, V, T], repetitions: 3, accumulate: [D, E]); "
       "@Ground(V, X);",
       {"X", "D", "E", "A", "B", "T"},
       {{"A", "X"}},
       "make X | make D | make E | loop(make A, INSERT INTO pemora_test.D SELECT * FROM "
       "pemora_test.A;, make B, INSERT INTO pemora_test.E SELECT * FROM pemora_test.B;, make T, "
       "INSERT INTO pemora_test.E SELECT * FROM pemora_test.T;, DROP TABLE IF EXISTS "
       "pemora_test.X;\nCREATE TABLE pemora_test.X AS SELECT * FROM pemora_test.D WHERE 1 = 0;) "
       "x1 until SELECT COUNT(*) AS changed FROM pemora_test.T | make A | INSERT INTO "
       "pemora_test.D SELECT * FROM pemora_test.A; | make B | INSERT INTO pemora_test.E SELECT * "
       "FROM pemora_test.B;",
       {},
       {"V"},
       true},
      {"a semi-naive loop whose every second step has no rows stops after a round",
       "@Iteration(L, predicates: [A, V], repetitions: 4, accumulate: D); @Ground(V, X);",
       {"X", "D", "A"},
       {{"A", "X"}},
       "make X | make D | loop(make A, INSERT INTO pemora_test.D SELECT * FROM pemora_test.A;, "
       "DROP TABLE IF EXISTS pemora_test.X;\nCREATE TABLE pemora_test.X AS SELECT * FROM "
       "pemora_test.D WHERE 1 = 0;) x2 until SELECT 0 AS changed",
       {},
       {"V"},
       true},
      {"a semi-naive first step of no rows whose table another writes is refused",
       "@Iteration(L, predicates: [V, A], repetitions: 3, accumulate: D); @Ground(V, X);",
       {"X", "D", "A"},
       {},
       "error: The iteration's table V has no rows, but its table is also X's, which it would "
       "leave as is.",
       {},
       {"V"}},
      // Each loop waits for the other's: placed as plain tables, the members would keep their
      // first rows.
      {"two loops that read each other's members are refused",
       "@Iteration(L, predicates: [A, B], repetitions: 3); "
       "@Iteration(M, predicates: [C, T], repetitions: 3);",
       {"A", "B", "C", "T"},
       {{"A", "C"}, {"T", "B"}},
       "error: Iteration L cannot run as a loop: its tables wait for tables that wait for a "
       "loop."},
      {"no member written: nothing to loop",
       "@Iteration(L, predicates: [V, U], repetitions: 3);",
       {"A"},
       {},
       "make A",
       {},
       {"V"}},
      {"an iteration whose member failed is that failure",
       "@Iteration(L, predicates: [A, B, C], repetitions: 3);",
       {"A", "B"},
       {},
       "error: C failed",
       "L"},
  };
  for (const PlanCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::string source(test.iterations);
    for (const char* table : {"A", "B", "C", "D", "E", "T", "X"}) {
      source += std::string("@Ground(") + table + "); " + table + "(1);";
    }
    auto parsed = parser::parse_file(source, std::nullopt, {});
    ASSERT_TRUE(parsed.has_value());
    auto program = PemoraProgram::new_with_engine(*parsed, {}, {}, "trino");
    ASSERT_TRUE(program.has_value()) << user_text(program.error());
    Pemora request;
    for (const std::string& written : test.written) {
      const bool commented = written.ends_with('+');
      const std::string table = commented ? written.substr(0, written.size() - 1) : written;
      request.ground_statements.emplace(table, "make " + table);
      request.plan_statements.push_back("make " + table);
      if (commented) request.plan_statements.push_back("-- " + table);
    }
    for (const auto& [reader, read] : test.reads) request.ground_reads.emplace_back(read, reader);
    for (const std::string& table : test.without_rows) {
      request.table_names.emplace(table, "pemora_test." + table);
    }
    if (!test.failed_iteration.empty()) {
      request.iteration_errors.emplace(test.failed_iteration, CompileError("C failed"));
    }
    auto steps = plan_statements(request, program->annotations(), program->dialect());
    EXPECT_EQ(steps ? shown(*steps, test.with_changed) : "error: " + steps.error().message,
              test.expected);
  }
}

}  // namespace
}  // namespace quorvel::compiler::universe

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

// The steps as one line: each statement, a loop as its body and how often it runs.
std::string shown(const std::vector<PlanStep>& steps) {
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
      {"an iteration with a member unwritten loops nothing",
       "@Iteration(L, predicates: [A, B, C], repetitions: 3);",
       {"B", "A"},
       {},
       "make B | make A"},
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
    for (const char* table : {"A", "B", "C", "D", "E", "T"}) {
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
    if (!test.failed_iteration.empty()) {
      request.iteration_errors.emplace(test.failed_iteration, CompileError("C failed"));
    }
    auto steps = plan_statements(request, program->annotations(), program->dialect());
    EXPECT_EQ(steps ? shown(*steps) : "error: " + steps.error().message, test.expected);
  }
}

}  // namespace
}  // namespace quorvel::compiler::universe

// The core's entry points called from many threads at once must give exactly the results of a
// single thread: calls share nothing but fixed tables built once. Run under ThreadSanitizer by
// `make sanitize`.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compiler/dialects/dialects.h"
#include "compiler/engines.h"
#include "compiler/expr_translate/function_tables.h"
#include "compiler/type_inference/inference.h"
#include "parser/program.h"

namespace quorvel {
namespace {

// Eight workers each run every program and every engine twenty times, so many calls to the same
// entry points overlap.
constexpr int kThreads = 8;
constexpr int kRounds = 20;

// The programs cover facts with a rule, disjunction and negation, distinct aggregation, front
// matter, functions with ordering and limits, and one text that fails to parse, so error paths are
// raced as well as successful ones.
const char* const kPrograms[] = {
    "Person(name: \"ann\", age: 34);\nAdult(name:) :- Person(name:, age:), age >= 18;",
    "Q(x) :- (A(x) | B(x)), (C(x) | D(x)), ~E(x);\nA(1); B(2); C(3); D(4); E(5);",
    "Count(x, n? += 1) distinct :- A(x);\nCount(x, n? += 1) distinct :- B(x);",
    "---\nname: R\n---\nR(x, y: [x], z: {a: x}) :- x in [1, 2, 3];",
    "F(x) --> x + 1;\nSq := Square(P);\nP(x) order_by x limit 3 :- x == 1;",
    "Bad(x :- ;",
};

// Everything one call of the core answers for a program, as text.
std::string answer(const char* source) {
  auto program = parser::parse_file(source, std::nullopt, {});
  // On a parse failure the answer is the error message alone.
  if (!program) return program.error().show_message();
  // The compact dump of the parsed program comes first, so any difference in parsing shows up in
  // the string.
  std::string text = program->to_string_fmt(false);
  // Inference reads only the program's rule array, and either its error text or one
  // "predicate.column:type;" entry per column is appended.
  auto types = compiler::type_inference::infer_predicate_types(program->at("rule").as_array());
  if (!types) {
    text += types.error().text();
  } else {
    for (const auto& [predicate, columns] : *types) {
      for (const auto& [column, type] : columns) {
        text += predicate + "." + column + ":" + type.text() + ";";
      }
    }
  }
  return text;
}

// Reduces an engine's tables to their three sizes, for example "3/2/5" for 3 functions, 2
// operators and 5 basis names.
std::string tables_answer(std::string_view engine) {
  auto dialect = compiler::dialects::get(engine);
  // An engine that has no dialect gives a fixed text, which still has to match the single-thread
  // answer.
  if (!dialect) return "no dialect";
  auto tables = compiler::expr_translate::dialect_tables(**dialect);
  auto basis = compiler::expr_translate::basis_function_names(**dialect);
  return std::to_string(tables.functions->size()) + "/" + std::to_string(tables.operators->size()) +
         "/" + std::to_string(basis->size());
}

TEST(Concurrency, ParallelCallsAnswerAsOneThreadDoes) {
  std::vector<std::string> expected;
  // The reference answers are computed on this thread before any worker starts.
  for (const char* source : kPrograms) expected.push_back(answer(source));
  std::vector<std::string> expected_tables;
  for (std::string_view engine : compiler::kSupportedEngines)
    expected_tables.push_back(tables_answer(engine));

  // Each worker counts only in its own slot, so the counters add no data race of their own.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable keeps changing. The reference vectors,
    // which only get read from here on, are captured by reference.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Threads start at different programs and engines so first builds race.
        for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
          // Example: worker 2 in round 1 starts at program (0 + 2 + 1) % 6 = 3, the front-matter
          // program.
          std::size_t index = (i + t + round) % std::size(kPrograms);
          if (answer(kPrograms[index]) != expected[index]) ++mismatches[t];
        }
        for (std::size_t i = 0; i < compiler::kSupportedEngines.size(); ++i) {
          // The engine offset depends only on the worker, so different workers still start on
          // different engines.
          std::size_t index = (i + t) % compiler::kSupportedEngines.size();
          if (tables_answer(compiler::kSupportedEngines[index]) != expected_tables[index])
            ++mismatches[t];
        }
      }
    });
  }
  // Every worker must be joined before its counter is read.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quorvel

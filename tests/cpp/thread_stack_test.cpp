// Deep programs compiled in place on threads with small stacks: every stage either answers as it
// does with stack to spare or refuses with the stack error, never running past the thread's end.
// Under AddressSanitizer the frames are larger and the margin with them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/universe/universe.h"
#include "parser/keys.h"
#include "parser/program.h"
#include "support/stack_guard.h"
#include "testing/deep_programs.h"
#include "verifier/assertions.h"
#include "verifier/verifier.h"

namespace quorvel {
namespace {

using testing::asserting;
using testing::negation_chain;
using testing::repeat;

std::string combines(int depth) {
  std::string value = "1";
  for (int i = 0; i < depth; ++i) {
    const std::string x = "x" + std::to_string(i);
    value = "Sum{" + x + " + " + value + " :- T(" + x + ")}";
  }
  return "T(1); Q(r: " + value + ");";
}

struct Case {
  std::string source;
  std::string predicate;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {negation_chain(133), "P133"},
      {negation_chain(200), "P200"},
      {combines(127), "Q"},
      {"T(1); Q(y) :- T(x), y == " + repeat("(x + ", 250) + "1" + repeat(")", 250) + ";", "Q"},
      {"Q(r: " + repeat("{a: ", 250) + "1" + repeat("}", 250) + ");", "Q"},
      {"Q(r: " + repeat("[", 250) + "1" + repeat("]", 250) + ");", "Q"},
      {asserting(repeat("\u2200 x, ", 250) + "P x"), "P"},
      {asserting(repeat("(", 250) + "P 1" + repeat(")", 250)), "P"},
      {asserting(repeat("P 1 \u2192 ", 250) + "P 1"), "P"},
      {asserting("\u2200 x, P x \u2192 " + repeat("(Q x \u2227 ", 40) + "Q x" + repeat(")", 40)),
       "P"},
  };
  return all;
}

// What the stages answer for one program, run in place: the parse, the check, the counterexample
// search and the predicate's script, or their errors.
std::string answer(const Case& program) {
  auto tree = parser::parse_file(program.source, std::nullopt, {});
  if (!tree) return tree.error().show_message();
  std::string text;
  const verifier::CheckResult checked = verifier::validate(*tree);
  for (const verifier::CheckError& error : checked.errors) text += error.text() + "\n";
  for (const std::string& warning : checked.warnings) text += warning + "\n";
  verifier::assertions::StatementList statements;
  for (const parser::Json& statement : tree->at(parser::keys::kRule).as_array()) {
    statements.push_back(&statement);
  }
  auto search = verifier::assertions::assertion_check(statements, "P", "deep");
  text += search ? search->rules : search.error();
  auto built = compiler::universe::PemoraProgram::new_with_engine(*tree, {}, {}, std::nullopt);
  if (!built) return text + compiler::user_text(built.error());
  compiler::universe::Request request(*built);
  auto script = request.formatted_predicate_sql_impl(program.predicate, {}, std::nullopt);
  return text + (script ? *script : compiler::user_text(script.error()));
}

TEST(ThreadStack, DeepProgramsAnswerOrRefuseOnSmallStacks) {
  std::vector<std::string> expected;
  for (const Case& program : cases()) expected.push_back(answer(program));
  for (std::size_t kilobytes : {256u, 512u, 1024u}) {
    std::size_t refused = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      std::function<void()> body = [&] {
        try {
          EXPECT_EQ(answer(cases()[i]), expected[i]) << kilobytes << " KB, case " << i;
        } catch (const support::StackExhausted& exhausted) {
          ++refused;
          EXPECT_NE(exhausted.text().find("nests too deeply"), std::string::npos);
        }
      };
      ASSERT_TRUE(support::run_on_thread(
          kilobytes << 10, [](void* context) { (*static_cast<std::function<void()>*>(context))(); },
          &body));
    }
    // The longest chains need more than a megabyte: the guard, not the thread's end, stops them.
    EXPECT_GT(refused, 0u) << kilobytes << " KB";
  }
}

}  // namespace
}  // namespace quorvel

// Measures the stack each stage uses on deep programs: every stage runs on a thread whose stack
// is painted first, and the deepest byte changed is its use. Two depths of each program give the
// bytes per level; the figures stand in docs/architecture.md's table of caps.
#include <sys/mman.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assertion/normal_form.h"
#include "assertion/parse.h"
#include "compiler/universe/universe.h"
#include "parser/keys.h"
#include "parser/program.h"
#include "testing/deep_programs.h"
#include "verifier/assertions.h"
#include "verifier/verifier.h"

namespace {

using quorvel::parser::Json;

// 64 << 20 bytes (64 MiB) is the whole stack given to each measured thread, so no figure reported
// by stack_use can exceed it.
constexpr std::size_t kStackBytes = std::size_t{64} << 20;
// Every byte of the stack is filled with this value before the thread starts; a byte still holding
// it after the join counts as untouched.
constexpr unsigned char kPaint = 0xA5;

// The bytes of stack `body` uses, measured on a fresh thread.
std::size_t stack_use(const std::function<void()>& body) {
  void* stack =
      mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A failed mapping reports 0 bytes for the stage, and main then computes the per-level figure
  // from that 0.
  if (stack == MAP_FAILED) return 0;
  // Painting the whole mapping up front also touches every page before the stage runs.
  std::memset(stack, kPaint, kStackBytes);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kStackBytes);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create needs; `body`
  // reaches it through the context pointer.
  auto trampoline = [](void* context) -> void* {
    (*static_cast<const std::function<void()>*>(context))();
    return nullptr;
  };
  // The const_cast only fits `body` to the void* parameter, since the trampoline calls it through
  // a const pointer.
  pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body));
  // Joining before the scan guarantees the thread has finished writing its stack.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  const auto* bytes = static_cast<const unsigned char*>(stack);
  std::size_t untouched = 0;
  while (untouched < kStackBytes && bytes[untouched] == kPaint) ++untouched;
  munmap(stack, kStackBytes);
  return kStackBytes - untouched;
}

using quorvel::testing::asserting;
using quorvel::testing::negation_chain;
using quorvel::testing::repeat;

// The statement of a program made by `asserting`.
std::string statement(const std::string& source) {
  // 7 is the length of `deep: "`, and the statement runs up to the last quote in the source. For
  // example, `deep: "P 1"` gives `P 1`.
  const std::size_t start = source.find("deep: \"") + 7;
  return source.substr(start, source.rfind('"') - start);
}

// One kind of deep program, generated from a depth and measured at two depths.
struct Family {
  const char* name;
  std::function<std::string(int)> source;
  std::string predicate;  // compiled when not empty
  // When set, the statement reader, normal forms and counterexample search are measured as well.
  bool assertion = false;
  // The two depths whose difference gives the per-level figure.
  int shallow;
  int deep;
};

// The stack use of each stage of one program: the parser, the verifier, the program's build
// (functors, type inference), the predicate's translation and the counterexample search.
std::vector<std::pair<const char*, std::size_t>> stage_use(const Family& family, int depth) {
  // Stages are appended in running order, and a failed stage ends the list early, so later stages
  // never run without their input.
  std::vector<std::pair<const char*, std::size_t>> uses;
  const std::string source = family.source(depth);
  std::optional<Json> tree;
  uses.emplace_back("parse", stack_use([&] {
                      auto parsed = quorvel::parser::parse_file(source, std::nullopt, {});
                      if (parsed) tree = std::move(*parsed);
                    }));
  if (!tree) return uses;
  uses.emplace_back("verify", stack_use([&] { (void)quorvel::verifier::validate(*tree); }));
  if (family.assertion) {
    // The statement alone: read, then in its normal forms.
    const std::string text = statement(source);
    std::optional<quorvel::assertion::parse::Expr> read;
    uses.emplace_back("statement reader", stack_use([&] {
                        auto parsed = quorvel::assertion::parse::parse_statement(text);
                        if (parsed) read = std::move(*parsed);
                      }));
    if (read) {
      uses.emplace_back("normal forms", stack_use([&] {
                          auto nnf = quorvel::assertion::translate::nnf(*read, false);
                          if (nnf) (void)quorvel::assertion::translate::dnf(*nnf);
                        }));
    }
    uses.emplace_back(
        "counterexample search", stack_use([&] {
          quorvel::verifier::assertions::StatementList statements;
          // The pointers refer into `tree`, which outlives the thread because stack_use joins it
          // before returning.
          for (const Json& statement : tree->at(quorvel::parser::keys::kRule).as_array()) {
            statements.push_back(&statement);
          }
          (void)quorvel::verifier::assertions::assertion_check(statements, "P", "deep");
        }));
  }
  // An empty predicate means the program is not built or translated.
  if (family.predicate.empty()) return uses;
  using quorvel::compiler::universe::PemoraProgram;
  std::optional<PemoraProgram> program;
  uses.emplace_back("build", stack_use([&] {
                      auto built = PemoraProgram::new_with_engine(*tree, {}, {}, std::nullopt);
                      if (built) program = std::move(*built);
                    }));
  if (!program) return uses;
  const std::string predicate =
      family.predicate == "last" ? "P" + std::to_string(depth) : family.predicate;
  uses.emplace_back("translate", stack_use([&] {
                      // The Request is built inside the measured thread, so its construction
                      // counts toward the translate figure.
                      quorvel::compiler::universe::Request request(*program);
                      (void)request.formatted_predicate_sql_impl(predicate, {}, std::nullopt);
                    }));
  return uses;
}

}  // namespace

int main() {
  const std::vector<Family> families = {
      {"parentheses", [](int d) { return "Q(r: " + repeat("(", d) + "1" + repeat(")", d) + ");"; },
       "Q", false, 100, 250},
      {"arithmetic",
       [](int d) {
         return "T(1); Q(y) :- T(x), y == " + repeat("(x + ", d) + "1" + repeat(")", d) + ";";
       },
       "Q", false, 100, 250},
      {"records", [](int d) { return "Q(r: " + repeat("{a: ", d) + "1" + repeat("}", d) + ");"; },
       "Q", false, 100, 250},
      {"lists", [](int d) { return "Q(r: " + repeat("[", d) + "1" + repeat("]", d) + ");"; }, "Q",
       false, 100, 250},
      {"negation chain", negation_chain, "last", false, 20, 133},
      {"injection chain",
       [](int d) {
         std::string source = "T(1);\nP0(x) :- T(x);\n";
         // Depth d gives predicates P0 to Pd, each reading the one before it.
         for (int i = 1; i <= d; ++i) {
           source += "P" + std::to_string(i) + "(x) :- P" + std::to_string(i - 1) + "(x);\n";
         }
         return source;
       },
       "last", false, 200, 900},
      {"nested combines",
       [](int d) {
         std::string value = "1";
         for (int i = 0; i < d; ++i) {
           const std::string x = "x" + std::to_string(i);
           // The value is built from the inside out. For example, depth 2 gives Sum{x1 + Sum{x0 +
           // 1 :- T(x0)} :- T(x1)}.
           value = "Sum{" + x + " + " + value + " :- T(" + x + ")}";
         }
         return "T(1); Q(r: " + value + ");";
       },
       "Q", false, 20, 127},
      {"forall chain", [](int d) { return asserting(repeat("\u2200 x, ", d) + "P x"); }, "", true,
       100, 250},
      {"parenthesised statement",
       [](int d) { return asserting(repeat("(", d) + "P 1" + repeat(")", d)); }, "", true, 100,
       250},
      {"implication chain", [](int d) { return asserting(repeat("P 1 \u2192 ", d) + "P 1"); }, "",
       true, 100, 250},
      {"nested sub-formulas",
       [](int d) {
         return asserting("\u2200 x, P x \u2192 " + repeat("(Q x \u2227 ", d) + "Q x" +
                          repeat(")", d));
       },
       "", true, 20, 40},
  };
  std::printf("%-24s %-22s %10s %10s %12s\n", "program", "stage", "shallow", "deep", "per level");
  for (const Family& family : families) {
    const auto shallow = stage_use(family, family.shallow);
    const auto deep = stage_use(family, family.deep);
    // The rows are paired by index and stop at the shorter list, so a stage that failed at either
    // depth is left out.
    for (std::size_t i = 0; i < shallow.size() && i < deep.size(); ++i) {
      // The cast to long lets a smaller deep figure give a negative difference instead of wrapping
      // around.
      const long difference =
          static_cast<long>(deep[i].second) - static_cast<long>(shallow[i].second);
      // The per-level figure uses integer division by the depth gap, which truncates. For example,
      // parentheses at 100 and 250 divide by 150.
      std::printf("%-24s %-22s %10zu %10zu %12ld\n", family.name, shallow[i].first,
                  shallow[i].second, deep[i].second, difference / (family.deep - family.shallow));
    }
  }
  return 0;
}

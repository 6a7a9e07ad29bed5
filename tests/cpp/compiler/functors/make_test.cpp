// Functor application from program text: the rules after every @Make statement is applied (one
// line per rule: its head and the predicates it names), the error texts and the diagnostics.
#include "compiler/functors/make_statements.h"

#include <gtest/gtest.h>

#include "compiler/functors/diagnostics.h"
#include "functors_test_support.h"

namespace quorvel::compiler::functors {
namespace {

using testing::joined;
using testing::rules_of;
using testing::summaries;

struct Applied {
  std::vector<std::string> added;  // the rules after those of the program
  std::string error;               // the text the user sees, or empty
  std::string diagnostics;
  std::vector<parser::Json> rules;
};

Applied apply(std::string_view program) {
  std::vector<parser::Json> rules = rules_of(program);
  Applied applied;
  DiagnosticCapture capture;
  auto result = run_makes(rules);
  applied.diagnostics = capture.text();
  if (!result) {
    applied.error = user_text(result.error());
    return applied;
  }
  std::vector<std::string> lines = summaries(*result);
  applied.added.assign(lines.begin() + static_cast<std::ptrdiff_t>(rules.size()), lines.end());
  applied.rules = std::move(*result);
  return applied;
}

using Lines = std::vector<std::string>;

TEST(FunctorApplication, CopiesTheFunctorWithItsArgumentsReplaced) {
  struct Case {
    const char* program;
    Lines added;
  };
  const Case cases[] = {
      {"G(x) :- A(x); A(x) :- T(x); F := G(A: B);", {"F <- B"}},
      {"G(x) :- P(x); P(x) :- A(x); F := G(A: B);", {"F <- P_f1", "P_f1 <- B"}},
      // The second application finds the copy of P in the memo and reads it as it is: its rule
      // is not added again, so P_f1 keeps its rows once.
      {"G(x) :- P(x); P(x) :- A(x); F := G(A: B); H := G(A: B);",
       {"F <- P_f1", "P_f1 <- B", "H <- P_f1"}},
      // Within one application every rule of a copied predicate is copied.
      {"G(x) :- P(x); P(x) :- A(x); P(x) :- A(x), C(x); F := G(A: B); H := G(A: B);",
       {"F <- P_f1", "P_f1 <- B, C", "P_f1 <- B", "H <- P_f1"}},
      {"G(x) :- P(x); P(x) :- A(x); F := G(A: B); H := G(A: C);",
       {"F <- P_f1", "P_f1 <- B", "H <- P_f2", "P_f2 <- C"}},
      // A dependency that uses no argument is called under its own name.
      {"G(x) :- Q(x), A(x); Q(x) :- T(x); F := G(A: B);", {"F <- B, Q"}},
      // Applications wait for the functors they use, whatever their names.
      {"G(x) :- A(x), K(x); F := H(A: B); H := G(K: C);", {"H <- A, C", "F <- B, C"}},
      // Only the first of two applications making one name is carried out.
      {"G(x) :- A(x); F := G(A: B); F := G(A: C);", {"F <- B"}},
      // Arguments are replaced all at once, so they may swap.
      {"G(x) :- A(x), B(x); F := G(A: B, B: A);", {"F <- A, B"}},
      // An argument replaced by a predicate that is itself copied keeps the original predicate.
      {"G(x) :- P(x), A(x); P(x) :- A(x); F := G(A: P);", {"F <- P, P_f1", "P_f1 <- P"}},
      // The name prefix of an imported functor's file is found for its arguments.
      {"lib_G(x) :- lib_A(x); F := lib_G(A: B);", {"F <- B"}},
      // Of several prefixes the smallest name that is a dependency wins, read directly or not.
      {"a_b_G(x) :- a_A(x), a_b_A(x); F := a_b_G(A: B);", {"F <- B, a_b_A"}},
      {"a_b_G(x) :- a_b_P(x); a_b_P(x) :- a_b_A(x); F := a_b_G(A: B);",
       {"F <- a_b_P_f1", "a_b_P_f1 <- B"}},
      {"F := G();", {}},
      {"G(x) :- A(x); @Make(5, G);", {}},
      {"G(x) :- A(x); @Make(F, G, {});", {"F <- A"}},
  };
  for (const Case& c : cases) {
    Applied applied = apply(c.program);
    EXPECT_EQ(applied.error, "") << c.program;
    EXPECT_EQ(applied.added, c.added) << c.program;
    EXPECT_EQ(applied.diagnostics, "") << c.program;
  }
}

TEST(FunctorApplication, CopiesKeepTheirSourceTextAndTheProgramKeepsItsStatements) {
  Applied applied = apply("G(x) :- P(x); P(x) :- A(x); F := G(A: B);");
  ASSERT_EQ(applied.rules.size(), 5u);
  EXPECT_EQ(summaries(applied.rules)[2], "@Make <- B, F, G");
  EXPECT_EQ(applied.rules[3].at("full_text").as_str(), "G(x) :- P(x)");
  EXPECT_EQ(applied.rules[4].at("full_text").as_str(), "P(x) :- A(x)");
  EXPECT_EQ(applied.rules[3].at("head"), rules_of("F(x) :- P_f1(x);")[0].at("head"));
  EXPECT_EQ(applied.rules[4].at("body"), rules_of("P_f1(x) :- B(x);")[0].at("body"));
}

TEST(FunctorApplication, ConstantsBecomeConstantPredicates) {
  struct Case {
    const char* program;
    Lines added;
    std::vector<std::string> constants;  // full texts of the constant rules
  };
  // The functor reads its arguments as values: a value has no columns.
  const Case cases[] = {
      {"G(x) :- x == A(); F := G(A: 3);",
       {"F <- PemoraCompilerConstant0", "PemoraCompilerConstant0 <- "},
       {"PemoraCompilerConstant0() = 3"}},
      // A number that is not whole keeps its text; 0 and 0.0 are different constants.
      {"G(x) :- x == A(), x == C(); F := G(A: 1.5, C: 0); H := G(A: \"t\", C: 0.0);",
       {"F <- PemoraCompilerConstant0, PemoraCompilerConstant1",
        "H <- PemoraCompilerConstant2, PemoraCompilerConstant3", "PemoraCompilerConstant0 <- ",
        "PemoraCompilerConstant1 <- ", "PemoraCompilerConstant2 <- ",
        "PemoraCompilerConstant3 <- "},
       {"PemoraCompilerConstant0() = 1.5", "PemoraCompilerConstant1() = 0",
        "PemoraCompilerConstant2() = \"t\"", "PemoraCompilerConstant3() = 0.0"}},
      {"G(x) :- x == A(), x == C(); F := G(A: 1e-3, C: +7);",
       {"F <- PemoraCompilerConstant0, PemoraCompilerConstant1", "PemoraCompilerConstant0 <- ",
        "PemoraCompilerConstant1 <- "},
       {"PemoraCompilerConstant0() = 1e-3", "PemoraCompilerConstant1() = 7"}},
      // Quotes and backslashes survive, and never turn into statements of their own.
      {R"(G(x) :- x == A(); F := G(A: 'a"; B() = "b\\');)",
       {"F <- PemoraCompilerConstant0", "PemoraCompilerConstant0 <- "},
       {R"(PemoraCompilerConstant0() = 'a"; B() = "b\\')"}},
      {R"(G(x) :- x == A(); F := G(A: "a\b");)",
       {"F <- PemoraCompilerConstant0", "PemoraCompilerConstant0 <- "},
       {R"(PemoraCompilerConstant0() = "a\b")"}},
      // Arguments that are neither predicates nor constants are left out.
      {"G(x) :- x == A(); F := G(A: x);", {"F <- A"}, {}},
  };
  for (const Case& c : cases) {
    Applied applied = apply(c.program);
    EXPECT_EQ(applied.error, "") << c.program;
    EXPECT_EQ(applied.added, c.added) << c.program;
    std::vector<std::string> constants;
    for (const parser::Json& rule : applied.rules) {
      if (parser::head_predicate_name(rule).starts_with("PemoraCompilerConstant")) {
        constants.push_back(rule.at("full_text").as_str());
      }
    }
    EXPECT_EQ(constants, c.constants) << c.program;
  }
}

TEST(FunctorApplication, ConstantTextReadsBackUnchanged) {
  Applied applied = apply(R"(G(x) :- x == A(); F := G(A: 'q"\\n\n\'x');)");
  ASSERT_EQ(applied.error, "");
  const parser::Json& constant = applied.rules.back();
  parser::Json value = rules_of(R"(C() = 'q"\\n\n\'x';)")[0].at("head");
  EXPECT_EQ(constant.at("head").at("record"), value.at("record"));
}

TEST(FunctorApplication, AnnotationsTravelWithCopiedPredicates) {
  struct Case {
    const char* program;
    Lines added;
  };
  const Case cases[] = {
      {"G(x) :- P(x); P(x) :- A(x); @Ground(P); @Limit(G, 3); F := G(A: B);",
       {"F <- P_f1", "P_f1 <- B", "@Ground <- P_f1", "@Limit <- F"}},
      {"@Iteration(P, predicates: [P, Q], repetitions: 3); P(x) :- A(x); Q(x) :- P(x);"
       "G(x) :- P(x); F := G(A: B);",
       {"F <- P_f1", "P_f1 <- B", "Q_f1 <- P_f1", "@Iteration <- P_f1, Q_f1"}},
  };
  for (const Case& c : cases) {
    Applied applied = apply(c.program);
    EXPECT_EQ(applied.error, "") << c.program;
    EXPECT_EQ(applied.added, c.added) << c.program;
  }
}

TEST(FunctorApplication, Errors) {
  struct Case {
    const char* program;
    const char* error;
    const char* diagnostics;
  };
  const Case cases[] = {
      {"G(x) :- A(x); F := G(A: B, C: D, Z: E);",
       "Compile error in rule: F\nFunctor G is applied to C, Z, which it does not depend on.", ""},
      {"F := G(A: B);",
       "Compile error in rule: F\nFunctor G is applied to A, which it does not depend on.", ""},
      {"@Make(F);", "Compile error: Bad @Make instruction for F", ""},
      {"G(x) :- A(x); @Make(F, 5, {A: B});", "Compile error: Bad @Make instruction for F", ""},
      {"G(x) :- A(x); @Make(F, x, {A: B});", "Compile error: Bad @Make instruction for F", ""},
      {"G(x) :- A(x); @Limit(\"G\", 3); F := G(A: B);",
       "Compile error in rule: @Limit(\"G\", 3)\n"
       "This annotation requires predicate symbol as the first positional argument.",
       ""},
      {"G(x) :- A(x); F := G(A: F);", "Compile error: Could not resolve Make order for: {\"F\"}",
       "[STUCK] F applicant=G app_in_nb=false app_args_inter=[] av_inter=[\"F\"]\n"},
      {"G(x) :- A(x); F := H(A: B); H := F(A: B);",
       "Compile error: Could not resolve Make order for: {\"F\", \"H\"}",
       "[STUCK] F applicant=H app_in_nb=true app_args_inter=[] av_inter=[]\n"
       "[STUCK] H applicant=F app_in_nb=true app_args_inter=[] av_inter=[]\n"},
      // A value has no columns: read by one, in the functor or a predicate it reads, it is
      // refused with the argument's name, not the constant predicate's.
      {"G(x) :- A(x); F := G(A: 3);",
       "Compile error in rule: G(x) :- A(x)\nFunctor F gives 'A' a value, but G reads the column "
       "'col0' of A, which a value has not. Give A a predicate, or read it as a value, as in A().",
       ""},
      {"G(x:) :- H(x:); H(x:) :- A(x:); F := G(A: \"s\");",
       "Compile error in rule: H(x:) :- A(x:)\nFunctor F gives 'A' a value, but H, which G "
       "reads, reads the column 'x' of A, which a value has not. Give A a predicate, or read it "
       "as a value, as in A().",
       ""},
      {"G(x) :- A(x), K(x); H := G(K: E); F := G(A: B, K: H); K(x) :- E(x); E(x) :- F(x);",
       "Compile error: Could not resolve Make order for: {\"F\", \"H\"}",
       "[STUCK] F applicant=G app_in_nb=false app_args_inter=[\"F\"] av_inter=[\"H\"]\n"
       "[STUCK] H applicant=G app_in_nb=false app_args_inter=[\"F\"] av_inter=[]\n"},
  };
  for (const Case& c : cases) {
    Applied applied = apply(c.program);
    EXPECT_EQ(applied.error, c.error) << c.program;
    EXPECT_EQ(applied.diagnostics, c.diagnostics) << c.program;
  }
}

TEST(FunctorApplication, RecursiveFunctorIsWarnedAbout) {
  Applied applied = apply("G(x) :- A(x); G(x) :- G(x); F := G(A: B);");
  EXPECT_EQ(applied.error, "");
  EXPECT_EQ(applied.added, (Lines{"F <- B", "F <- F"}));
  EXPECT_EQ(applied.diagnostics, "[WARNING] Failed to eliminate recursion of G.\n");
}

TEST(FunctorApplication, RunawayGrowthIsRefused) {
  // Each application copies every predicate made before it that still uses A. Without a cycle
  // the rules copied reach their bound; a cycle that every functor reads (recursion left in
  // place) makes the dependency sets be built, and they reach theirs first.
  const struct {
    std::string_view first_rule;
    std::string_view message;
  } cases[] = {
      {"G0(x) :- A(x);\n",
       "\nFunctor application makes more than 50000 rules: each application copies the functor "
       "and every predicate it reads that uses an argument. Apply functors to fewer predicates, "
       "or to predicates that read fewer applications made before."},
      {"G0(x) :- A(x), Q(x);\nQ(x) :- Q(x);\n",
       "\nFunctor application makes more than 1000000 dependencies between predicates: with a "
       "recursion left in place, or an iterated predicate that uses an argument, each "
       "application tracks every predicate its functor reads. Apply functors to fewer "
       "predicates, or to predicates that read fewer applications made before."},
  };
  for (const auto& [first_rule, message] : cases) {
    const int levels = 700;
    std::string program(first_rule);
    for (int i = 0; i < levels; ++i) {
      const std::string g = "G" + std::to_string(i);
      const std::string h = "H" + std::to_string(i);
      program += h + " := " + g + "(A: C" + std::to_string(i) + ");\n";
      program += "G" + std::to_string(i + 1) + "(x) :- " + g + "(x), " + h + "(x), A(x);\n";
    }
    Applied applied = apply(program);
    EXPECT_TRUE(applied.error.starts_with("Compile error in rule: H")) << applied.error;
    EXPECT_TRUE(applied.error.ends_with(message)) << applied.error;
  }
}

TEST(MakeStatements, RecordsAreReadAndSortedByName) {
  auto rules = rules_of("F2 := G(A: B, C: 5); F1 := G(); @Make(F0, G, {}, 7);");
  std::vector<MakeRecord> records;
  for (const parser::Json& rule : rules) {
    if (auto record = make_record_of(rule)) records.push_back(std::move(*record));
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "F2");
  std::string text;
  records[0].instruction.dump(text, false);
  EXPECT_TRUE(
      text.starts_with(R"({"1":{"predicate_name":"G"},"2":{"A":{"predicate_name":"B"},"C":{)"))
      << text;
  EXPECT_TRUE(records[0].instruction.at("2").at("C").contains("literal"));
  text.clear();
  records[1].instruction.dump(text, false);
  EXPECT_EQ(text, R"({"1":{"predicate_name":"G"}})");
  EXPECT_EQ(records[2].name, "F0");
  EXPECT_EQ(records[2].instruction.as_object().size(), 1u);
}

TEST(MakeStatements, DependencyMapIsComputedOverTheFinalRules) {
  auto without = run_makes_with_deps(rules_of("P(x) :- Q(x); Q(x) :- T(x);"));
  ASSERT_TRUE(without);
  EXPECT_EQ(summaries(without->first), (Lines{"P <- Q", "Q <- T"}));
  EXPECT_EQ(joined(without->second.at("P")), "Q, T");

  auto with = run_makes_with_deps(rules_of("G(x) :- P(x); P(x) :- A(x); F := G(A: B);"));
  ASSERT_TRUE(with);
  EXPECT_EQ(joined(with->second.at("F")), "B, P_f1");
  EXPECT_EQ(joined(with->second.at("@Make")), "A, B, F, G, P, P_f1");
  EXPECT_EQ(with->second.size(), 5u);

  auto failed = run_makes_with_deps(rules_of("@Make(F);"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Bad @Make instruction for F");
}

}  // namespace
}  // namespace quorvel::compiler::functors

namespace quorvel::compiler::functors {
namespace {

TEST(MakeStatements, StatementsUsersMayWriteNeverStopTheCall) {
  const char* programs[] = {
      "G(x) :- A(x); @Make(F, G, 5);",
      "G(x) :- A(x); @Make(F, G, H);",
      "G(x) :- A(x); @Make(F, G, {A: x + 1, B: [1], C: true});",
      "G(x) :- A(x); @Make(F, \"G\");",
      "G(x) :- A(x); @Make(\"F\", G); @Make(); @Make(x);",
      "G(x) :- A(x); @Make(F, G, {A: B}, {C: D}, e: 1);",
      "G(x) :- A(x); @Ground(); @Limit(x); @OrderBy(G + 1); F := G(A: B);",
      "G(x) :- A(x); @Iteration(); @Iteration(x, predicates: [G]); F := G(A: B);",
      "G(x) :- A(x); @Recursive(); @Recursive(G, x); F := G(A: B);",
  };
  for (const char* program : programs) {
    auto rules = testing::rules_of(program);
    DiagnosticCapture capture;
    EXPECT_NO_THROW({
      auto result = run_makes_with_deps(rules);
      (void)result;
    }) << program;
  }
}

}  // namespace
}  // namespace quorvel::compiler::functors

// Removal of predicates proven empty, from program text: the rules after removal (head and the
// predicates each names) and the error for an empty predicate that is no generated one.
#include <gtest/gtest.h>

#include "compiler/functors/functors.h"
#include "functors_test_support.h"

namespace quorvel::compiler::functors {
namespace {

using testing::rules_of;
using testing::summaries;
using Lines = std::vector<std::string>;

TEST(NilRemoval, RulesAfterRemoval) {
  struct Case {
    const char* program;
    Lines rules;
  };
  const Case cases[] = {
      {"P(x) :- Q(x); Q(x) :- T(x);", {"P <- Q", "Q <- T"}},
      {"Q(x) :- nil(x); Q(x) :- R(x); R(x) :- T(x);", {"Q <- nil", "Q <- R", "R <- T"}},
      {"P_r0(x) :- nil(x); P_r1(x) :- P_r0(x); P_final(x) :- P_r1(x); U(x) :- P_final(x), T(x);"
       "U(x) :- T(x); @Ground(P_r0);",
       {"NullifiedP_r0 <- nil", "NullifiedP_r1 <- nil", "NullifiedP_final <- nil", "U <- T, nil",
        "U <- T", "@Ground <- P_r0"}},
      // Uses as a value or inside a combine do not make a rule empty, but are replaced.
      {"P_r0(x) :- nil(x); V(x) :- T(x), y == P_r0; W(x) :- T(x), y == (combine += 1 :- P_r0());",
       {"NullifiedP_r0 <- nil", "V <- T, nil", "W <- Agg+, Combine, T, nil"}},
      {"Q_x(x) :- Q_x(x), nil(x);", {"NullifiedQ_x <- Q_x, nil"}},
  };
  for (const Case& c : cases) {
    Functors functors(rules_of(c.program));
    auto removed = functors.remove_rules_proven_to_be_nil();
    ASSERT_TRUE(removed) << c.program << " -> " << removed.error().message;
    EXPECT_EQ(summaries(functors.rules()), c.rules) << c.program;
  }
}

TEST(NilRemoval, IndexIsRebuilt) {
  Functors functors(
      rules_of("P_r0(x) :- nil(x); P_r1(x) :- P_r0(x); U(x) :- P_r1(x), T(x);"
               "U(x) :- T(x);"));
  ASSERT_TRUE(functors.remove_rules_proven_to_be_nil());
  EXPECT_EQ(testing::joined(functors.defined_predicates()), "NullifiedP_r0, NullifiedP_r1, U");
  EXPECT_EQ(testing::joined(functors.args_of("U")), "T, nil");
  EXPECT_EQ(summaries(functors.all_rules_of("U")), (Lines{"U <- T, nil", "U <- T"}));
}

TEST(NilRemoval, EmptyPredicateWithoutUnderscoreIsAnError) {
  Functors functors(rules_of("P_r0(x) :- nil(x); P_r1(x) :- P_r0(x); P(x) :- P_r1(x);"));
  auto removed = functors.remove_rules_proven_to_be_nil();
  ASSERT_FALSE(removed);
  EXPECT_EQ(user_text(removed.error()),
            "Compile error in rule: P\nPredicate P was proven to be empty. Most likely initial "
            "base condition of recursion is missing, or flat recursion is not given enough "
            "steps.");
}

}  // namespace
}  // namespace quorvel::compiler::functors

// The names unfolding and the multi-body aggregation make, read back as the user's predicates.
#include "compiler/functors/generated_names.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quorvel::compiler::functors {
namespace {

TEST(GeneratedNames, UserPredicateOfStripsEverySuffixUnfoldingWrites) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"P_ROne", "P"},
      {"P_RZero", "P"},
      {"Q_recursive_head", "Q"},
      {"Q_recursive", "Q"},
      {"P_sn_delta", "P"},
      {"P_sn_t12", "P"},
      {"Q_r0", "Q"},
      {"Q_fr3", "Q"},
      {"Q_ifr10", "Q"},
      {"R_MultBodyAggAux", "R"},
      {"R_MultBodyAggAux_recursive_head_f2", "R"},
      // Names of the program's own shape are left as they are.
      {"Edge", "Edge"},
      {"My_rule", "My_rule"},
      {"T_r", "T_r"},
      {"_r1", "_r1"},
  };
  for (const auto& [name, user] : cases) EXPECT_EQ(user_predicate_of(name), user) << name;
}

TEST(GeneratedNames, ErrorsNameOnlyPredicatesTheRulesShowWereMadeFrom) {
  const std::vector<std::string_view> heads = {"Q", "Q_ROne", "Q_r0", "R_MultBodyAggAux", "E"};
  struct Case {
    CompileError error;
    std::string_view asked;
    CompileError named;
  };
  const Case cases[] = {
      {{"Predicate 'Q_ROne' violates it; All disjuncts are nil for predicate 'Q_r0'.", "Q_r0"},
       {},
       {"Predicate 'Q' violates it; All disjuncts are nil for predicate 'Q'.", "Q"}},
      // R has no gathering rule among the heads: the name is the user's own.
      {{"Predicate 'R_MultBodyAggAux' reads itself", ""},
       {},
       {"Predicate 'R_MultBodyAggAux' reads itself", ""}},
      // The name asked for, and a rule's own text, stay as written.
      {{"No rules are defining 'Q_r0'", "Q_r0(x) :- Q_ROne(x)"},
       "Q_r0",
       {"No rules are defining 'Q_r0'", "Q_r0(x) :- Q_ROne(x)"}},
      // Variables and words of other shapes are left alone.
      {{"Variable x_r0 of E_r1 is not bound", ""}, {}, {"Variable x_r0 of E_r1 is not bound", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(named_as_written(c.error, heads, c.asked), c.named) << c.error.message;
  }
}

}  // namespace
}  // namespace quorvel::compiler::functors

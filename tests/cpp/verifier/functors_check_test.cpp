#include "verifier/functors.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

using functors::functor_names;
using functors::FunctorNames;

std::optional<FunctorNames> names_of(std::string_view statement) {
  return functor_names(testing::first_rule(statement));
}

TEST(FunctorCheck, NamesOfAnApplication) {
  std::optional<FunctorNames> names = names_of("F := G(A: B, C: 5, D: \"s\", E: e, H: I);");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->made, "F");
  EXPECT_EQ(names->functor, "G");
  // Only predicate literals, in field order.
  EXPECT_EQ(names->replacements, (std::vector<std::string>{"B", "I"}));

  names = names_of("@Make(F, G);");
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->replacements.empty());
  // A third argument that is no record names nothing.
  names = names_of("@Make(F, G, 7);");
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->replacements.empty());

  for (const char* statement : {"@Make(f, G);", "@Make(F, g);", "@Make(F, 5);", "@Make(F);",
                                "@Make();", "@Make(\"F\", G);"}) {
    EXPECT_FALSE(names_of(statement)) << statement;
  }
}

TEST(FunctorCheck, MalformedApplicationsKeepTheStageFromRunning) {
  // Each of these would fault or fail inside the functor stage; the check reports the
  // application itself, and no message of the stage follows.
  testing::expect_errors(
      testing::only<FunctorError>,
      {
          {"P(a: 1);\n@Make(F, g);", {"Bad @Make instruction for F"}},
          {"@Make(F, \"G\");\n@Make(H, 5);",
           {"Bad @Make instruction for F", "Bad @Make instruction for H"}},
          {"G(a: x) :- A(a: x);\nA(a: 1);\nB(a: 2);\n@Make(F);\nH := G(B: A);",
           {"Bad @Make instruction for F"}},
          // Without a predicate to make, the stage passes over the statement too.
          {"@Make(f, 5);\n@Make();", {}},
      });
}

}  // namespace
}  // namespace quorvel::verifier

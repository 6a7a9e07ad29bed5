#include "verifier/directives.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

TEST(Directives, FlagsReadAtAnyDepth) {
  NameSet flags;
  directives::flags_read(
      testing::first_rule("Q(a: Upper(FlagValue(\"b\")), c: FlagValue(\"a\")) :- "
                          "P(x:), x == (combine Sum= y :- y == FlagValue(\"c\"));"),
      flags);
  EXPECT_EQ(flags, (NameSet{"a", "b", "c"}));
  // A flag named otherwise than by a string is no flag read; the set only grows.
  directives::flags_read(
      testing::first_rule("Q(a: FlagValue(b), c: FlagValue(1), d: FlagValue());"), flags);
  EXPECT_EQ(flags, (NameSet{"a", "b", "c"}));
}

TEST(Directives, EveryStatementIsReadAsWritten) {
  // After the undefined flags, the statements in program order; a statement's own errors stop
  // at a bad subject.
  testing::expect_errors(
      testing::only<DirectiveError>,
      {
          {"@OrderBy(Q, \"b\");\nQ(a: FlagValue(\"f\"));\n@Limit(Q, \"ten\");\n@Recursive(R, 2);",
           {"Undefined flag 'f': define it with @DefineFlag(\"f\", value)",
            "@OrderBy(Q): 'Q' has no column 'b' (its columns: a)",
            "@Limit(Q): the limit must be a whole number of rows, 0 or more",
            "@Recursive(R) is about 'R', which the program does not define"}},
          // A variable names a predicate as a literal does; the missing-subject error ends there.
          {"Q(a: 1);\n@Limit(q, 1);\n@OrderBy(\"Q\", x);",
           {"@Limit(q) is about 'q', which the program does not define",
            "@OrderBy needs the predicate it is about as its first argument"}},
          // Item by item, at most one error each.
          {"Q(a: 1);\n@OrderBy(Q, 1, \"a b\", \"z\", \"a\");",
           {"@OrderBy(Q): each argument is a column name, as a string",
            "@OrderBy(Q): 'a b' is not a column to order by: write a column name, optionally "
            "followed by ASC or DESC",
            "@OrderBy(Q): 'Q' has no column 'z' (its columns: a)"}},
          // A depth written with blanks around its sign, and a made predicate as subject.
          {"Q(a: 1);\n@Recursive(Q, - 1);\nF := Q();\n@Limit(F, 1);", {}},
      });
}

}  // namespace
}  // namespace quorvel::verifier

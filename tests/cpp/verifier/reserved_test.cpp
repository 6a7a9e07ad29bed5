#include "verifier/reserved.h"

#include <algorithm>
#include <thread>

#include "verifier/positional.h"
#include "verifier/undefined.h"
#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

TEST(Reserved, RedefinitionsAreReportedOnceAtTheFirstRule) {
  testing::expect_errors(
      testing::only<ReservedError>,
      {
          {"Today(x: 1);\nArgMin(a: 1);\nToday(y: 2);",
           {"Reserved predicate name 'Today': it is a built-in library predicate and cannot be "
            "redefined",
            "Reserved predicate name 'ArgMin': it is a built-in library predicate and cannot be "
            "redefined"}},
          // A built-in function only counts when a functional rule defines it.
          {"Cast(x) = x;\nCast(a: 1);",
           {"Reserved predicate name 'Cast': it is a built-in function and cannot be redefined"}},
          {"Cast(a: 1);", {}},
          // A reserved name is a library predicate even when a functional rule defines it.
          {"Now() = 1;",
           {"Reserved predicate name 'Now': it is a built-in library predicate and cannot be "
            "redefined"}},
          // Names are compared as written; lower-case built-ins are not judged.
          {"today(x: 1);\ncount(x) = x;\nnow(y: 1);", {}},
          {"@OrderBy(Today, \"x\");", {}},
      });
}

TEST(Reserved, NameSets) {
  const NameSet& reserved = reserved::reserved_predicate_names();
  for (const char* name :
       {"Today", "Now", "ArgMin", "ArgMax", "Fingerprint", "NaturalHash", "UniqueNumber"}) {
    EXPECT_TRUE(reserved.contains(name)) << name;
  }
  EXPECT_FALSE(reserved.contains("today"));
  const NameSet& builtins = undefined::builtin_function_names();
  for (const char* name : {"Cast", "SqlExpr", "Substr", "ToString", "Like", "IsNull", "+", "&&"}) {
    EXPECT_TRUE(builtins.contains(name)) << name;
  }
  EXPECT_EQ(positional::builtin_predicate_names(), builtins);
  // Built once: every call answers the same set.
  EXPECT_EQ(&reserved::reserved_predicate_names(), &reserved);
  EXPECT_EQ(&undefined::builtin_function_names(), &builtins);
}

}  // namespace
}  // namespace quorvel::verifier

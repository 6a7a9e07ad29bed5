#include "verifier/undefined.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

std::string undefined(std::string_view kind, std::string_view name,
                      std::string_view suggestion = {}) {
  std::string text = "Undefined " + std::string(kind) + " '" + std::string(name) +
                     "': not defined and not a built-in";
  if (!suggestion.empty()) text += " \u2014 did you mean '" + std::string(suggestion) + "'?";
  return text;
}

std::string predicate(std::string_view name, std::string_view suggestion = {}) {
  return undefined("predicate", name, suggestion);
}

std::string function(std::string_view name, std::string_view suggestion = {}) {
  return undefined("function", name, suggestion);
}

void expect_undefined(const std::vector<testing::Case>& cases) {
  testing::expect_errors(testing::only<UndefinedError>, cases);
}

TEST(Undefined, NamesAreReportedOnceAtTheirFirstStatement) {
  expect_undefined({
      {"Pp(a: 1);\nR(a:) :- Pp(a:), P(a:);", {predicate("P", "Pp")}},
      {"Rule1(a: 1) :- Missing(a: 1);\nRule2(a: 1) :- Missing(a: 1);\nRule3(a: 1) :- "
       "Missing(a: 2);",
       {predicate("Missing")}},
      // First met as a predicate, it stays a predicate error.
      {"Abcdefgh(a: 1) :- Undef(a: 1);\nAbcdefgi(a: 1) :- a == Undef(1);", {predicate("Undef")}},
      // Predicates of a statement in byte order, then its functions.
      {"Abcdefgh(a:) :- Zed(a:), Yak(a:), a == Qux(1);",
       {predicate("Yak"), predicate("Zed"), function("Qux")}},
      // Only names that begin with an ASCII capital are judged.
      {"Abcdefgh(a:) :- a == lower(1), _Hidden(a:), a == 1 + 2;", {}},
      // Built-in functions and reserved predicates pass.
      {"Abcdefgh(a:) :- a == Substr(\"x\", 1, 1), ArgMin(a:), Today(a:);", {}},
  });
}

TEST(Undefined, WhatCountsAsDefinedAndWhereNamesAreLooked) {
  expect_undefined({
      // A predicate that @Make makes is defined; an annotation name is not.
      {"Abcdefgh(a: 1);\n@Make(Made, Abcdefgh, {});\nUser(a:) :- Made(a:);", {}},
      {"Abcdefgh(a:) :- OrderBy(a:);\n@OrderBy(Abcdefgh, \"a\");", {predicate("OrderBy")}},
      // Calls in annotations are not judged, their bodies' atoms are.
      {"Abcdefgh(a: 1);\n@With(Zzzzzz(1)) :- Yyyyyy(a: 1);", {predicate("Yyyyyy")}},
      // Combines in a head value count; those inside an inclusion do not.
      {"Abcdefgh(a: (combine Sum= x :- Hidden(x:)));", {predicate("Hidden")}},
      {"Abcdefgh(a:) :- a in (combine List= x :- Hidden(x:));", {}},
      // Inside a negation a disjunction stays; an alternative of one atom is that atom alone.
      {"Abcdefgh(a: 1);\nR(a:) :- Abcdefgh(a:), ~(Uuuu(a:) | Vvvv(a: 2), Wwww(b: 1));",
       {predicate("Uuuu"), predicate("Vvvv"), predicate("Wwww")}},
  });
}

TEST(Undefined, Suggestions) {
  expect_undefined({
      // Up to five characters: distance 1 only.
      {"Abcde(a: 1);\nQ(a:) :- Abxyz(a:), Abcdx(a:);",
       {predicate("Abcdx", "Abcde"), predicate("Abxyz")}},
      // Six to eight characters accept distance 2.
      {"Abcdef(a: 1);\nQ(a:) :- Abcdxy(a:);", {predicate("Abcdxy", "Abcdef")}},
      // Nine to eleven accept distance 3.
      {"Abcdefghi(a: 1);\nQ(a:) :- Abcdefxyz(a:);", {predicate("Abcdefxyz", "Abcdefghi")}},
      // Functions may be told a known function; predicates never.
      {"Q(a:) :- a == Lenght(\"x\");", {function("Lenght", "Length")}},
      {"Q(a:) :- Lenght(a:);", {predicate("Lenght")}},
      // Reserved predicates are suggested for predicates.
      {"Q(a:) :- Fingerprrint(a:);", {predicate("Fingerprrint", "Fingerprint")}},
  });
}

}  // namespace
}  // namespace quorvel::verifier

/*
 * Checks PredicateNames, built from the object under a program's "predicate_names" key. written
 * swaps each internal name in a text for its written form, internal maps a written name back, and
 * pairs lists the entries whose value is text.
 */
#include "parser/names.h"

#include <gtest/gtest.h>

namespace quorvel::parser {
namespace {

PredicateNames names_of(Json::Object entries) {
  Json::Object program;
  program.emplace("predicate_names", Json(std::move(entries)));
  return PredicateNames::of(Json(std::move(program)));
}

TEST(PredicateNames, NoPairsChangeNothing) {
  PredicateNames none = PredicateNames::of(Json::empty_object());
  EXPECT_EQ(none.written("Lib_P 'Lib_P'"), "Lib_P 'Lib_P'");
  EXPECT_EQ(none.internal("P"), "P");
  EXPECT_TRUE(names_of({}).pairs().empty());
}

TEST(PredicateNames, NonTextValuesAreIgnored) {
  PredicateNames names = names_of({{"Lib_P", Json("P")}, {"Lib_Q", Json(std::int64_t{3})}});
  ASSERT_EQ(names.pairs().size(), 1u);
  EXPECT_EQ(names.written("Lib_Q"), "Lib_Q");
}

TEST(PredicateNames, WrittenReplacesWholeRunsOnly) {
  PredicateNames names = names_of({{"Lib_Parent", Json("Parent")}, {"Lib_X", Json("Lib_Parent")}});
  struct Case {
    const char* message;
    const char* expected;
  };
  // A run is replaced only when no letter or digit of any script touches it. So ä or a non-ASCII
  // digit blocks the swap, while é behind a space or € right after the name does not.
  const Case cases[] = {
      {"Lib_Parent", "Parent"},
      {"Predicate 'Lib_Parent' fails.", "Predicate 'Parent' fails."},
      {"(Lib_Parent).col0 [Lib_Parent]", "(Parent).col0 [Parent]"},
      {"Lib_Parent_MultBodyAggAux Lib_Parentx", "Lib_Parent_MultBodyAggAux Lib_Parentx"},
      {"Lib_Parentä Lib_Parent٣ äLib_Parent", "Lib_Parentä Lib_Parent٣ äLib_Parent"},
      // A written name put in is not looked at again.
      {"Lib_X", "Lib_Parent"},
      {"é Lib_Parent€", "é Parent€"},
  };
  for (const Case& c : cases) EXPECT_EQ(names.written(c.message), c.expected) << c.message;
}

TEST(PredicateNames, InternalFindsTheFirstPairByWrittenName) {
  // Both A_P and B_P are written as P, and the first pair wins; a name with no pair comes back
  // unchanged.
  PredicateNames names = names_of({{"A_P", Json("P")}, {"B_P", Json("P")}, {"P", Json("Q")}});
  EXPECT_EQ(names.internal("P"), "A_P");
  EXPECT_EQ(names.internal("Q"), "P");
  EXPECT_EQ(names.internal("Zed"), "Zed");
}

}  // namespace
}  // namespace quorvel::parser

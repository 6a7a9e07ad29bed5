/*
 * Tests the checks tied to a file's front matter: it needs a name and a non-blank description, and
 * the predicate it names needs an @OrderBy. Each expected message is kept in a constant so that
 * cases can be listed in the order validate reports them. A second test builds the program JSON by
 * hand to show when these checks run at all.
 */
#include "verifier/front_matter.h"
#include "verifier/orderby.h"

#include "verifier_test_support.h"

namespace quorvel::verifier {
namespace {

// Reported when the named predicate has no @OrderBy whose first argument is that predicate as a
// literal.
const std::string kMissingOrderBy =
    "Missing @OrderBy for 'Report', the predicate this file is about: without it its rows come "
    "back in no stable order and pages differ between runs; add @OrderBy(Report, \"column\"); "
    "before its rules";
const std::string kMissingName =
    "The front matter has no name: give the predicate this file is about, the one that runs "
    "(name: ...)";
// Used when a name is given; kMissingDescription is used when there is no name either.
const std::string kMissingDescriptionForReport =
    "The front matter has no description for 'Report': say what its rows are \u2014 in the "
    "words someone would search for (description: ...)";
const std::string kMissingDescription =
    "The front matter has no description: say what this file is about \u2014 in the words "
    "someone would search for (description: ...)";

// A file with no front matter gets none of these errors, and a description of blanks only counts
// as missing.
TEST(FrontMatterChecks, NameDescriptionAndOrdering) {
  testing::expect_errors(
      testing::only<OrderByError, NameError, DescriptionError>,
      {
          {"Report(a: 1);", {}},
          {"---\nname: Report\ndescription: The rows\n---\n@OrderBy(Report, \"a\");\nReport(a: 1);",
           {}},
          {"---\nname: Report\ndescription: The rows\n---\nReport(a: 1);", {kMissingOrderBy}},
          {"---\nname: Report\n---\nReport(a: 1);",
           {kMissingOrderBy, kMissingDescriptionForReport}},
          {"---\nname: Report\ndescription:   \n---\n@OrderBy(Report, \"a\");\nReport(a: 1);",
           {kMissingDescriptionForReport}},
          {"---\ndescription: The rows\n---\nReport(a: 1);", {kMissingName}},
          {"---\nother: 1\n---\nReport(a: 1);", {kMissingName, kMissingDescription}},
          // Only a predicate literal in the first argument counts.
          {"---\nname: Report\ndescription: d\n---\n@OrderBy(\"Report\", \"a\");\nReport(a: 1);",
           {kMissingOrderBy}},
          {"---\nname: Report\ndescription: d\n---\n@OrderBy(Other, \"a\");\n"
           "@OrderBy(Report, \"a\");\nReport(a: 1);\nOther(a: 1);",
           {}},
      });
}

// An empty "rule" array is enough for the front matter checks to run, so an empty front matter
// object gives both missing messages.
TEST(FrontMatterChecks, RunEvenWithoutStatements) {
  parser::Json program = parser::Json::empty_object();
  program.set("rule", parser::Json::empty_array());
  program.set("front_matter", parser::Json::empty_object());
  std::vector<std::string> texts;
  for (const CheckError& error : validate(program).errors) texts.push_back(error.text());
  EXPECT_EQ(texts, (std::vector<std::string>{kMissingName, kMissingDescription}));
  // Without "rule" no check runs.
  program.erase("rule");
  EXPECT_TRUE(validate(program).errors.empty());
}

}  // namespace
}  // namespace quorvel::verifier

#include "parser/program.h"

#include <gtest/gtest.h>

namespace quorvel::parser {
namespace {

TEST(LineBounds, LinesWithoutTheirEnds) {
  EXPECT_EQ(line_bounds("ab\r\ncd", 1), std::make_pair(std::size_t{0}, std::size_t{2}));
  EXPECT_EQ(line_bounds("ab\r\ncd", 2), std::make_pair(std::size_t{4}, std::size_t{6}));
  EXPECT_EQ(line_bounds("ab\ncd", 3), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(line_bounds("ab\n", 2), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(line_bounds("", 1), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(line_bounds("ab", 0), std::make_pair(std::size_t{0}, std::size_t{0}));
}

std::string located_text(std::string_view source) {
  auto program = parse_file(source, std::nullopt, {});
  EXPECT_FALSE(program.has_value());
  if (program) return "";
  return std::string(program.error().location.view());
}

TEST(ParseFile, FrontMatterErrorsAreLocatedAtTheirLine) {
  EXPECT_EQ(located_text("---\nname: P\nbad: [1, 2\n---\nP(1);"), "---");
  EXPECT_EQ(located_text("---\ntitle: t\nname: Nope\n---\nP(1);"), "name: Nope");
  EXPECT_EQ(located_text("---\r\nname: x"), "---");
  EXPECT_EQ(located_text("---\nk: v\n- bad\n---\n"), "- bad");
}

TEST(ParseFile, HandWrittenMakeOfAnyShapeIsTolerated) {
  for (const char* source : {"@Make();", "@Make(1);", "@Make(x: 1);", "@Make(\"P\", Q);"}) {
    auto program = parse_file(source, std::nullopt, {});
    ASSERT_TRUE(program.has_value()) << source;
    EXPECT_TRUE(made_predicates(program->at("rule")).empty()) << source;
  }
  auto program = parse_file("Sq := Square(P);", std::nullopt, {});
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(made_predicates(program->at("rule")), std::set<std::string>{"Sq"});
}

TEST(ParseFile, AbsentFileNameIsMain) {
  auto program = parse_file("P(1);", std::nullopt, {});
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->at("file_name").as_str(), "main");
  auto imported = parse_file("P(1);", std::string_view(""), {});
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(imported->at("predicates_prefix").as_str(), "_");
}

}  // namespace
}  // namespace quorvel::parser

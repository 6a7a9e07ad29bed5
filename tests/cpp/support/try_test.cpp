// The error-propagation macros: a value goes on, an error returns at once, converted where asked.
#include "support/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Narrow {
  std::string text;
};
struct Wide {
  Wide(Narrow narrow) : text("wide: " + narrow.text) {}  // NOLINT: converts implicitly
  std::string text;
};

std::expected<std::unique_ptr<int>, Narrow> made(bool ok) {
  if (!ok) return std::unexpected(Narrow{"no value"});
  return std::make_unique<int>(7);
}

std::expected<void, Narrow> checked(bool ok) {
  if (!ok) return std::unexpected(Narrow{"refused"});
  return {};
}

// Counts the steps it passes, so that a test sees where an error stopped it.
std::expected<int, Wide> steps(bool first, bool second, int& passed) {
  QUORVEL_TRY(auto value, made(first));  // a move-only value is moved out
  ++passed;
  QUORVEL_RETURN_IF_ERROR(checked(second));
  ++passed;
  return *value;
}

std::expected<std::string, Narrow> text_or_error(bool ok) {
  if (!ok) return std::unexpected(Narrow{"bad"});
  return "new";
}

std::expected<std::string, std::string> mapped(bool ok) {
  auto shown = [](const Narrow& error) { return "shown " + error.text; };
  std::string text = "kept";
  QUORVEL_TRY_MAPPING_ERROR(text, shown, text_or_error(ok));
  return text;
}

TEST(Try, ValuesGoOnAndErrorsReturnConverted) {
  struct Case {
    bool first, second;
    int passed;
    std::string result;
  };
  for (const Case& c : {Case{true, true, 2, "7"}, Case{false, true, 0, "wide: no value"},
                        Case{true, false, 1, "wide: refused"}}) {
    int passed = 0;
    auto result = steps(c.first, c.second, passed);
    EXPECT_EQ(result ? std::to_string(*result) : result.error().text, c.result);
    EXPECT_EQ(passed, c.passed);
  }
}

TEST(Try, AssignsAnExistingVariableAndMapsTheError) {
  EXPECT_EQ(mapped(true).value(), "new");
  EXPECT_EQ(mapped(false).error(), "shown bad");
}

}  // namespace

// The front matter block that may open a program file ("---", YAML, "---"): finding it,
// validating it, reading its name and description, and blanking it out with lines kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::parser {

struct FrontMatter {
  std::string text;   // the lines between the opening and closing line, with their line ends
  std::size_t lines;  // content lines + 2; also the 1-based number of the closing line
};

// The YAML reader's complaint and the source line it points at.
struct FrontMatterProblem {
  std::string message;
  std::size_t line;
};

struct FrontMatterName {
  std::string name;
  std::size_t line;  // the source line of the "name:" key, or 1 when none is found
};

// True when the first line (after a byte-order mark) is "---" up to trailing white space, also
// when that line has no line feed.
[[nodiscard]] bool opens_front_matter(std::string_view source);

// The closed block, or nothing when the source opens none or never closes it.
[[nodiscard]] std::optional<FrontMatter> front_matter(std::string_view source);

// Nothing when the block's text loads as a YAML stream.
[[nodiscard]] std::optional<FrontMatterProblem> check_front_matter(const FrontMatter& block);

// The trimmed string under "name" in the first document, when there is a non-empty one.
[[nodiscard]] std::optional<FrontMatterName> front_matter_name(const FrontMatter& block);

// The trimmed string under "description" ("" for a null value), or nothing.
[[nodiscard]] std::optional<std::string> front_matter_description(const FrontMatter& block);

// The source with the block replaced by as many empty lines and its byte-order mark dropped;
// unchanged when there is no block.
[[nodiscard]] std::string blank_front_matter(std::string_view source);

}  // namespace quorvel::parser

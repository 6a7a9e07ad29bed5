// Each engine's own function and operator templates and its value templates (number and boolean
// as text, text as integer, boolean minimum and maximum, value binding), read from the data files.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvel::compiler::dialects {

// Name (a function of the language or an operator) to SQL template, both views into the embedded
// data, which lives as long as the process. Sorted, so a walk over a table is in byte order.
using TemplateTable = std::map<std::string_view, std::string_view>;

// The engine's templates that turn values into values; absent where the engine has no form.
struct ValueTemplates {
  std::string_view bind_value;                    // "{0}" bound to quorvel_v inside "{body}"
  std::string_view number_to_string;              // "{0}"
  std::optional<std::string_view> int64_of_text;  // "{0}"
  // "{0}" a value, "{text}" the SQL of int64_of_text: a faster cast of some texts (digit_casts)
  std::optional<std::string_view> int64_of_digits;
  // "{0}" a value, "{text}" the SQL of ToInt64(Substr(ToString({0}), 1, 4))
  std::optional<std::string_view> year_of_date_text;
  std::optional<std::string_view> boolean_to_string;  // "{0}"
  // "{0}" in the list "{1}", where "{0}" is a record or a list
  std::optional<std::string_view> composite_membership;
  std::optional<std::pair<std::string_view, std::string_view>> boolean_min_max;  // "%s" each
};

// `engine` is one of kSupportedEngines; any other name is an internal fault. Each call builds a
// new table.
[[nodiscard]] TemplateTable engine_functions(std::string_view engine);
[[nodiscard]] TemplateTable engine_operators(std::string_view engine);
[[nodiscard]] ValueTemplates engine_value_templates(std::string_view engine);

// A data file of "name<TAB>template" lines (the last line ends with a line feed), as views into
// `text`. Empty lines are skipped; a line without a tab is a fault of the data.
[[nodiscard]] TemplateTable parse_template_lines(std::string_view text);

// The embedded data file at `path`; a missing file is a fault of the build.
[[nodiscard]] std::string_view data_file(std::string_view path);

}  // namespace quorvel::compiler::dialects

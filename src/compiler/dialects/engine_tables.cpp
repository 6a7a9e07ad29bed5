// Reads the engines' template tables from the embedded data files under functions/, operators/
// and values/, one file per engine.
#include "compiler/dialects/engine_tables.h"

#include "compiler/engines.h"
#include "support/embedded.h"
#include "support/fault.h"

namespace quorvel::compiler::dialects {
namespace {

// Builds a path such as "functions/duckdb.tsv" for directory "functions" and engine "duckdb"; an
// unsupported name faults before any path is built.
std::string engine_file(std::string_view directory, std::string_view engine) {
  if (!is_supported_engine(engine))
    support::fault("no tables for engine '" + std::string(engine) + "'");
  return std::string(directory) + "/" + std::string(engine) + ".tsv";
}

}  // namespace

std::string_view data_file(std::string_view path) {
  std::optional<std::string_view> content = support::embedded_file(path);
  if (!content) support::fault("missing data file " + std::string(path));
  return *content;
}

// Keys and templates are views into `text`, so the table is only valid while `text` lives; a name
// that appears twice keeps its last line's template, since insert_or_assign overwrites.
TemplateTable parse_template_lines(std::string_view text) {
  TemplateTable table;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no line feed left, `end` is npos: the line is the rest of the text and the loop ends
    // after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
      support::fault("data line without a tab: " + std::string(line));
    // Only the first tab splits, so a template may hold tabs: "a\tb\tc" maps "a" to "b\tc".
    table.insert_or_assign(line.substr(0, tab), line.substr(tab + 1));
  }
  return table;
}

TemplateTable engine_functions(std::string_view engine) {
  return parse_template_lines(data_file(engine_file("functions", engine)));
}

TemplateTable engine_operators(std::string_view engine) {
  return parse_template_lines(data_file(engine_file("operators", engine)));
}

ValueTemplates engine_value_templates(std::string_view engine) {
  TemplateTable lines = parse_template_lines(data_file(engine_file("values", engine)));
  // Gives nullopt for a key the file lacks, so the engine simply has no such form.
  auto optional = [&](std::string_view key) -> std::optional<std::string_view> {
    auto found = lines.find(key);
    if (found == lines.end()) return std::nullopt;
    return found->second;
  };
  // bind_value and number_to_string are required: the data file must give them, or this faults
  // naming the key and the engine.
  auto required = [&](std::string_view key) {
    std::optional<std::string_view> value = optional(key);
    if (!value)
      support::fault("value template " + std::string(key) + " missing for " + std::string(engine));
    return *value;
  };
  ValueTemplates templates{.bind_value = required("bind_value"),
                           .number_to_string = required("number_to_string"),
                           .int64_of_text = optional("int64_of_text"),
                           .int64_of_digits = optional("int64_of_digits"),
                           .year_of_date_text = optional("year_of_date_text"),
                           .boolean_to_string = optional("boolean_to_string"),
                           .composite_membership = optional("composite_membership"),
                           .boolean_min_max = std::nullopt};
  std::optional<std::string_view> minimum = optional("boolean_min");
  std::optional<std::string_view> maximum = optional("boolean_max");
  // boolean_min and boolean_max come both or neither; exactly one of them is a data fault.
  if (minimum.has_value() != maximum.has_value()) {
    support::fault("boolean minimum and maximum come as a pair for " + std::string(engine));
  }
  if (minimum) templates.boolean_min_max.emplace(*minimum, *maximum);
  return templates;
}

}  // namespace quorvel::compiler::dialects

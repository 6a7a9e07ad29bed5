// The restriction table, read once from its data file.
#include "compiler/type_inference/built_in.h"

#include <map>
#include <string>

#include "support/embedded.h"
#include "support/fault.h"

namespace quorvel::compiler::type_inference {
namespace {

// The data file's path, used both to read its lines and to name the file in fault messages.
constexpr std::string_view kTableFile = "type_inference/built_in_restrictions.tsv";

using ColumnTypes = std::map<std::string, Type, std::less<>>;
using Table = std::map<std::string, ColumnTypes, std::less<>>;

// A type as the table writes it: a scalar's text, or one in brackets for a list.
Type parse_type(std::string_view text) {
  // Brackets nest one level per call: "[[number]]" strips the outer pair, then the inner one,
  // giving a list of a list of number.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return Type::list(parse_type(text.substr(1, text.size() - 2)));
  }
  // Matches against each scalar's own text, so the table must spell scalars exactly as Type::text
  // writes them.
  for (Type scalar :
       {Type::any(), Type::atomic(), Type::number(), Type::string(), Type::boolean()}) {
    if (scalar.text() == text) return scalar;
  }
  support::fault("unknown type '" + std::string(text) + "' in " + std::string(kTableFile));
}

Table read_table() {
  Table table;
  for (std::string_view line : support::embedded_data_lines(kTableFile)) {
    // Each line is name, tab, column, tab, type; everything after the second tab, further tabs
    // included, is handed to parse_type as the type's text.
    std::size_t first_tab = line.find('\t');
    std::size_t second_tab =
        first_tab == std::string_view::npos ? first_tab : line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) {
      support::fault("malformed line '" + std::string(line) + "' in " + std::string(kTableFile));
    }
    std::string name(line.substr(0, first_tab));
    std::string column(line.substr(first_tab + 1, second_tab - first_tab - 1));
    // A name and column that appear twice keep the type of the later line.
    table[name].insert_or_assign(std::move(column), parse_type(line.substr(second_tab + 1)));
  }
  return table;
}

const Table& table() {
  // A function-local static is initialized once, on first use, even when first calls come from
  // several threads.
  static const Table table = read_table();
  return table;
}

}  // namespace

bool has_built_in_restrictions(std::string_view name) { return table().contains(name); }

std::optional<Type> built_in_restrictions(std::string_view name, std::string_view column) {
  auto by_name = table().find(name);
  // A missing name and a missing column both give nothing; callers cannot tell the two apart.
  if (by_name == table().end()) return std::nullopt;
  auto by_column = by_name->second.find(column);
  if (by_column == by_name->second.end()) return std::nullopt;
  return by_column->second;
}

}  // namespace quorvel::compiler::type_inference

// Builds the bulk, base and merged function tables from the embedded data; the merged tables of
// each engine are kept under one lock for the life of the process.
#include "compiler/expr_translate/function_tables.h"

#include "compiler/dialects/dialects.h"

#include <map>
#include <mutex>

namespace quorvel::compiler::expr_translate {

// Each piece is cut at '_'. Empty pieces from doubled, leading or trailing underscores are
// skipped. Only the first character of a piece changes; the rest is kept as written.
std::string to_camel_case(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    std::size_t cut = name.find('_');
    std::string_view piece = name.substr(0, cut);
    // With no '_' left, the name becomes empty, and that ends the loop after this piece.
    name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
    if (piece.empty()) continue;
    // The bulk names are ASCII; a piece beginning with another character keeps it unchanged.
    char first = piece.front();
    out += (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    out += piece.substr(1);
  }
  return out;
}

// For example, "net.host,NET_HOST" gives the key "NetHost" and the template "NET_HOST(%s)".
// Everything after the first comma is the SQL name. A later line for the same key replaces an
// earlier one.
FunctionTable build_bulk_built_in_functions(std::string_view text) {
  FunctionTable table;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // CRLF line endings are accepted. A last line without a newline is still read.
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string name(line.substr(0, comma));
    for (char& c : name) {
      if (c == '.') c = '_';
    }
    table.insert_or_assign(to_camel_case(name), std::string(line.substr(comma + 1)) + "(%s)");
  }
  return table;
}

const FunctionTable& bulk_built_in_functions() {
  // A function-local static is built once, on first use, and that first use is thread-safe.
  static const FunctionTable bulk =
      build_bulk_built_in_functions(dialects::data_file("functions/bulk.csv"));
  return bulk;
}

namespace {

template <typename Table>
void lay_over(FunctionTable& table, const Table& entries) {
  // Each entry replaces any entry of the same name, so the order of the calls decides which
  // template wins.
  for (const auto& [name, sql_template] : entries) {
    table.insert_or_assign(std::string(name), std::string(sql_template));
  }
}

FunctionTable owned_table(std::string_view path) {
  FunctionTable table;
  lay_over(table, dialects::parse_template_lines(dialects::data_file(path)));
  return table;
}

void drop_empty(FunctionTable& table) {
  // An empty template removes the name from the merged table, even when an earlier layer had a
  // template for it.
  std::erase_if(table, [](const auto& entry) { return entry.second.empty(); });
}

// The names of the "engine<TAB>name" lines of the engine.
NameSet no_form_of(std::string_view engine) {
  NameSet names;
  std::string_view text = dialects::data_file("functions/no_form.tsv");
  // The file is read again on every call. Lines without a tab, and lines of other engines, are
  // skipped.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos && line.substr(0, tab) == engine) {
      names.emplace(line.substr(tab + 1));
    }
  }
  return names;
}

}  // namespace

std::optional<BulkCounts> bulk_counts(std::string_view name) {
  static const std::map<std::string, BulkCounts, std::less<>> counts = [] {
    std::map<std::string, BulkCounts, std::less<>> read;
    std::string_view text = dialects::data_file("functions/bulk_counts.tsv");
    auto number = [](std::string_view digits) {
      std::size_t value = 0;
      // Each character is taken as a decimal digit, with no checking, so each field must be plain
      // digits.
      for (char digit : digits) value = value * 10 + static_cast<std::size_t>(digit - '0');
      return value;
    };
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      const std::size_t first = line.find('\t');
      const std::size_t second =
          first == std::string_view::npos ? first : line.find('\t', first + 1);
      // A line needs two tabs: name, least and most. For example, "Foo\t1\t*" gives {1, no upper
      // bound}, and "Foo\t1\t3" gives {1, 3}.
      if (second == std::string_view::npos) continue;
      const std::string_view most = line.substr(second + 1);
      // emplace keeps the first line of a repeated name.
      read.emplace(std::string(line.substr(0, first)),
                   BulkCounts{number(line.substr(first + 1, second - first - 1)),
                              most == "*" ? std::nullopt : std::optional(number(most))});
    }
    return read;
  }();
  auto found = counts.find(name);
  if (found == counts.end()) return std::nullopt;
  return found->second;
}

// Each call parses the data again and returns a new table that the caller owns.
FunctionTable base_built_in_functions() { return owned_table("functions/base.tsv"); }

FunctionTable base_infix_operators() { return owned_table("operators/base.tsv"); }

DialectTables dialect_tables(std::string_view engine, const OwnTable& own_functions,
                             const OwnTable& own_operators) {
  static std::mutex lock;
  static std::map<std::string, DialectTables, std::less<>> tables;
  // Built while the lock is held, so each engine's tables are built once.
  std::lock_guard guard(lock);
  // A cached engine returns at once: the own-table callbacks given now are never called, and the
  // cached result is a copy that shares the same pointers.
  if (auto found = tables.find(engine); found != tables.end()) return found->second;
  FunctionTable functions = bulk_built_in_functions();
  NameSet tabled;
  const FunctionTable base = base_built_in_functions();
  const dialects::TemplateTable own = own_functions();
  // `tabled` is gathered before the empty templates are dropped, so it also holds names whose
  // template is empty.
  for (const auto& entry : base) tabled.emplace(entry.first);
  for (const auto& entry : own) tabled.emplace(std::string(entry.first));
  // The layer order is bulk, then base, then the engine's own table; the engine's own entries win.
  lay_over(functions, base);
  lay_over(functions, own);
  FunctionTable operators = base_infix_operators();
  lay_over(operators, own_operators());
  drop_empty(functions);
  drop_empty(operators);
  DialectTables built{std::make_shared<const FunctionTable>(std::move(functions)),
                      std::make_shared<const FunctionTable>(std::move(operators)),
                      std::make_shared<const NameSet>(no_form_of(engine)),
                      std::make_shared<const NameSet>(std::move(tabled))};
  tables.emplace(std::string(engine), built);
  return built;
}

DialectTables dialect_tables(const dialects::Dialect& dialect) {
  return dialect_tables(
      dialect.name(), [&dialect] { return dialect.built_in_functions(); },
      [&dialect] { return dialect.infix_operators(); });
}

std::optional<std::string> translator_form(const dialects::Dialect& dialect, std::string_view name,
                                           std::size_t arguments) {
  // These forms depend on the argument count; any other count falls back to the tables' form.
  if (name == "Round" && arguments == 2) return dialects::round_to_digits_template(dialect);
  if (name == "If" && arguments == 3) return std::string(kIfForm);
  if (name == "ToString" && arguments == 1) return std::string(dialect.number_to_string());
  return std::nullopt;
}

std::shared_ptr<const NameSet> basis_function_names(std::string_view engine,
                                                    const OwnTable& own_functions,
                                                    const OwnTable& own_operators) {
  // Written by the translator's own rules, or read specially by it; Container, ValueOfUnnested
  // and MagicalEntangle are base functions as well.
  static constexpr std::string_view kTranslatorForms[] = {"CumulativeSum",
                                                          "CumulativeMax",
                                                          "CumulativeMin",
                                                          "WindowSum",
                                                          "WindowMax",
                                                          "WindowMin",
                                                          "SqlExpr",
                                                          "Cast",
                                                          "TryCast",
                                                          "FlagValue",
                                                          "If",
                                                          "Container",
                                                          "In",
                                                          "ValueOfUnnested",
                                                          "MagicalEntangle"};
  // Its own lock, never held together with the lock of the merged tables.
  static std::mutex lock;
  // Values are shared pointers, so every caller for an engine shares one set.
  static std::map<std::string, std::shared_ptr<const NameSet>, std::less<>> basis;
  std::lock_guard guard(lock);
  if (auto found = basis.find(engine); found != basis.end()) return found->second;
  NameSet names;
  auto add_keys = [&names](const auto& table) {
    for (const auto& entry : table) names.emplace(entry.first);
  };
  // Empty templates are not dropped here, so names removed from the merged tables still count as
  // known.
  add_keys(bulk_built_in_functions());
  add_keys(base_built_in_functions());
  add_keys(own_functions());
  add_keys(base_infix_operators());
  add_keys(own_operators());
  for (std::string_view name : kTranslatorForms) names.emplace(name);
  auto shared = std::make_shared<const NameSet>(std::move(names));
  basis.emplace(std::string(engine), shared);
  return shared;
}

std::shared_ptr<const NameSet> basis_function_names(const dialects::Dialect& dialect) {
  return basis_function_names(
      dialect.name(), [&dialect] { return dialect.built_in_functions(); },
      [&dialect] { return dialect.infix_operators(); });
}

}  // namespace quorvel::compiler::expr_translate

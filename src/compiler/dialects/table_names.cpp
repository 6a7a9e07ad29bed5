// Names of database tables, read and written; the verifier and the driver share them.
#include "compiler/dialects/table_names.h"

#include <vector>

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Backquoted means at least two characters that open and close with a backquote; both public
// functions then work on the text between them.
bool is_backquoted(std::string_view name) {
  return name.size() >= 2 && name.front() == '`' && name.back() == '`';
}

// Each dot ends a part, so `a..b` gives an empty middle part and a trailing dot an empty last one.
std::vector<std::string_view> split_at_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

bool is_table_name(std::string_view name) {
  if (is_backquoted(name)) {
    // Inside backquotes a part may hold '-' and start with a digit, as in `my-project.d.t`; only
    // an empty part or another character fails.
    for (std::string_view part : split_at_dots(name.substr(1, name.size() - 2))) {
      if (part.empty()) return false;
      for (char c : part) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '_') return false;
      }
    }
    return true;
  }
  for (std::string_view part : split_at_dots(name)) {
    // Unquoted, each part must start with a letter or '_'.
    if (part.empty() || !(is_ascii_letter(part.front()) || part.front() == '_')) return false;
    for (char c : part) {
      if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
    }
  }
  return true;
}

std::string table_reference(std::string_view name, const Dialect& dialect) {
  if (!is_backquoted(name)) return std::string(name);
  std::string_view inner = name.substr(1, name.size() - 2);
  // BigQuery takes the whole dotted path in one pair of backquotes; other dialects quote each part
  // through quote_identifier and rejoin them with dots.
  if (dialect.name() == "bigquery") return "`" + std::string(inner) + "`";
  std::string reference;
  for (std::string_view part : split_at_dots(inner)) {
    if (!reference.empty()) reference += ".";
    reference += dialect.quote_identifier(part);
  }
  return reference;
}

}  // namespace quorvel::compiler::dialects

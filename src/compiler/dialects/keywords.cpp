// SQL keywords and the names that may stand in SQL without quotes.
#include <string>
#include <unordered_set>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/engine_tables.h"

namespace quorvel::compiler::dialects {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The keyword list, upper case, one per line in its data file; built once per process.
const std::unordered_set<std::string_view>& keywords() {
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> words;
    std::string_view text = data_file("dialects/sql_keywords.txt");
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view word = text.substr(0, end);
      if (!word.empty()) words.insert(word);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return words;
  }();
  return set;
}

}  // namespace

bool is_plain_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name.front()) || name.front() == '_')) return false;
  for (char c : name) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

bool is_sql_keyword(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) c = ascii_upper(c);
  return keywords().contains(upper);
}

std::string sql_column(std::string_view name, const Dialect& dialect) {
  if (is_plain_identifier(name) && !is_sql_keyword(name)) return std::string(name);
  return dialect.quote_identifier(name);
}

}  // namespace quorvel::compiler::dialects

// SQL keywords and the names that may stand in SQL without quotes.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/engine_tables.h"
#include "compiler/engines.h"
#include "support/embedded.h"

namespace quorvel::compiler::dialects {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A keyword list, upper case, one per line in its data file ("#" opens a comment line).
std::unordered_set<std::string_view> read_words(std::string_view text) {
  std::unordered_set<std::string_view> words;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view word = text.substr(0, end);
    if (!word.empty() && word.front() != '#') words.insert(word);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return words;
}

// The words every engine's statements quote; built once per process.
const std::unordered_set<std::string_view>& keywords() {
  static const std::unordered_set<std::string_view> set =
      read_words(data_file("dialects/sql_keywords.txt"));
  return set;
}

// Those and the words of every engine's own list: the test for a name made before the engine is
// known (a table's alias, a table's name), which must stand unquoted on every engine.
const std::unordered_set<std::string_view>& any_engine_keywords() {
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> words = keywords();
    for (std::string_view engine : kSupportedEngines) {
      if (auto text = support::embedded_file("dialects/keywords/" + std::string(engine) + ".txt")) {
        words.merge(read_words(*text));
      }
    }
    return words;
  }();
  return set;
}

// The words one engine reads as its own syntax besides (none for an engine without a list);
// built per engine on first use, kept under a lock.
const std::unordered_set<std::string_view>& engine_keywords(std::string_view engine) {
  static std::mutex lock;
  static std::map<std::string, std::unordered_set<std::string_view>, std::less<>> lists;
  const std::scoped_lock held(lock);
  auto found = lists.find(engine);
  if (found == lists.end()) {
    std::optional<std::string_view> text =
        support::embedded_file("dialects/keywords/" + std::string(engine) + ".txt");
    found = lists
                .emplace(std::string(engine),
                         text ? read_words(*text) : std::unordered_set<std::string_view>())
                .first;
  }
  return found->second;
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
  return any_engine_keywords().contains(upper);
}

bool is_sql_keyword(std::string_view word, const Dialect& dialect) {
  std::string upper(word);
  for (char& c : upper) c = ascii_upper(c);
  return keywords().contains(upper) || engine_keywords(dialect.name()).contains(upper);
}

std::string sql_column(std::string_view name, const Dialect& dialect) {
  if (is_plain_identifier(name) && !is_sql_keyword(name, dialect)) return std::string(name);
  return dialect.quote_identifier(name);
}

}  // namespace quorvel::compiler::dialects

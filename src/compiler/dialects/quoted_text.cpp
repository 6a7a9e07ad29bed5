// The end of a quoted text of SQL by each engine's rules for literals and quoted names.
#include "compiler/dialects/quoted_text.h"

#include "compiler/dialects/dialect.h"

namespace quorvel::compiler::dialects {
namespace {

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the dollar-quote delimiter ($$ or $tag$) that starts at `at`, or 0.
std::size_t dollar_delimiter(std::string_view sql, std::size_t at) {
  if (at > 0 && (is_identifier_char(sql[at - 1]) || sql[at - 1] == '$')) return 0;  // a$b, $1
  std::size_t end = at + 1;
  if (end < sql.size() && !(sql[end] >= '0' && sql[end] <= '9')) {
    while (end < sql.size() && is_identifier_char(sql[end])) ++end;
  }
  return end < sql.size() && sql[end] == '$' ? end + 1 - at : 0;
}

}  // namespace

std::size_t quoted_text_end(std::string_view sql, std::size_t at, const Dialect& dialect) {
  const std::size_t size = sql.size();
  const char c = sql[at];
  if (c == '$' && dialect.is_postgresqlish()) {
    // PostgreSQL's and DuckDB's dollar-quoted texts end at the same delimiter, nothing escaped.
    const std::size_t length = dollar_delimiter(sql, at);
    if (length == 0) return at;
    std::size_t end = sql.find(sql.substr(at, length), at + length);
    return end == std::string_view::npos ? size : end + length;
  }
  if (c != '\'' && c != '"' && c != '`') return at;
  // PostgreSQL and DuckDB read backslash escapes only in the E'...' form.
  const bool escape_prefix = c == '\'' && dialect.is_postgresqlish() && at > 0 &&
                             (sql[at - 1] == 'E' || sql[at - 1] == 'e') &&
                             (at < 2 || !is_identifier_char(sql[at - 2]));
  const bool backslashes = c != '`' && (dialect.backslash_escapes() || escape_prefix);
  std::size_t i = at + 1;
  for (; i < size; ++i) {
    if (backslashes && sql[i] == '\\') {
      ++i;
    } else if (sql[i] == c) {
      if (i + 1 < size && sql[i + 1] == c) {
        ++i;  // a doubled quote stands for itself
      } else {
        break;
      }
    }
  }
  return i < size ? i + 1 : size;
}

}  // namespace quorvel::compiler::dialects

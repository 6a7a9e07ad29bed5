// Two blanks before every line of SQL, line breaks inside quoted texts left alone.
#include "compiler/dialects/indent.h"

#include <vector>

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

// The offsets of the line breaks of `sql` that separate lines: those outside string literals
// and quoted names. A line comment may hold a lone quote, so comments are skipped as such.
std::vector<std::size_t> line_breaks(std::string_view sql, const Dialect& dialect) {
  const bool backslashes_everywhere = dialect.backslash_escapes();
  std::vector<std::size_t> breaks;
  const std::size_t size = sql.size();
  std::size_t i = 0;
  while (i < size) {
    const char c = sql[i];
    if (c == '\n') {
      breaks.push_back(i++);
    } else if (c == '-' && i + 1 < size && sql[i + 1] == '-') {
      std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? size : end;
    } else if (c == '/' && i + 1 < size && sql[i + 1] == '*') {
      for (i += 2; i < size && !(sql[i] == '*' && i + 1 < size && sql[i + 1] == '/'); ++i) {
        if (sql[i] == '\n') breaks.push_back(i);
      }
      i = i < size ? i + 2 : size;
    } else if (c == '$' && dialect.is_postgresqlish() && dollar_delimiter(sql, i) > 0) {
      // PostgreSQL's and DuckDB's dollar-quoted texts end at the same delimiter, nothing escaped.
      const std::size_t length = dollar_delimiter(sql, i);
      std::size_t end = sql.find(sql.substr(i, length), i + length);
      i = end == std::string_view::npos ? size : end + length;
    } else if (c == '\'' || c == '"' || c == '`') {
      // PostgreSQL and DuckDB read backslash escapes only in the E'...' form.
      const bool escape_prefix = c == '\'' && dialect.is_postgresqlish() && i > 0 &&
                                 (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i < 2 || !is_identifier_char(sql[i - 2]));
      const bool backslashes = c != '`' && (backslashes_everywhere || escape_prefix);
      for (++i; i < size; ++i) {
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
      i = i < size ? i + 1 : size;
    } else {
      ++i;
    }
  }
  return breaks;
}

}  // namespace

std::string indent2(std::string_view sql, const Dialect& dialect, LineCut cut) {
  if (cut == LineCut::Trimmed && sql.empty()) return {};
  std::string out;
  out.reserve(sql.size() + 2);
  out += "  ";
  std::size_t start = 0;
  for (std::size_t at : line_breaks(sql, dialect)) {
    std::size_t stop = at;
    if (cut == LineCut::Trimmed && at > start && sql[at - 1] == '\r') --stop;
    out.append(sql.substr(start, stop - start));
    start = at + 1;
    if (cut == LineCut::Trimmed && start == sql.size()) return out;
    out += "\n  ";
  }
  out.append(sql.substr(start));
  return out;
}

}  // namespace quorvel::compiler::dialects

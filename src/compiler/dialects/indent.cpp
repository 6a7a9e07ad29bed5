// Two blanks before every line of SQL, line breaks inside quoted texts left alone.
#include "compiler/dialects/indent.h"

#include <vector>

#include "compiler/dialects/quoted_text.h"

namespace quorvel::compiler::dialects {
namespace {

// The offsets of the line breaks of `sql` that separate lines: those outside string literals
// and quoted names. A line comment may hold a lone quote, so comments are skipped as such.
std::vector<std::size_t> line_breaks(std::string_view sql, const Dialect& dialect) {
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
    } else if (std::size_t end = quoted_text_end(sql, i, dialect); end != i) {
      i = end;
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

// Facts written plainly, Name(literal, ...): programs hold them by the ten thousand, and their
// tree is known from one pass over the text, without the cuts that every other statement needs.
#include <algorithm>
#include <string_view>

#include "parser/keys.h"
#include "parser/parse_internal.h"

namespace quorvel::parser {
namespace {

using tree::object;

bool is_blank(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

bool is_name_byte(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

bool is_number_byte(char byte) {
  return (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '+' || byte == 'e' ||
         byte == 'E' || byte == 'u';
}

// Names that the rule parser would cut as a denotation or as "distinct".
bool is_plain_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (char byte : name) {
    if (!is_name_byte(byte)) return false;
  }
  return name.find("order_by") == std::string_view::npos && name != "couldbe" && name != "cantbe" &&
         name != "shouldbe" && name != "limit" && name != "distinct";
}

// The end of the argument that begins at `at`: a double-quoted string that holds no line feed, a
// run of number bytes, or a word (true, false, null); npos when it is none of these.
std::size_t argument_end(std::string_view text, std::size_t at) {
  if (text[at] == '"') {
    for (std::size_t end = at + 1; end < text.size(); ++end) {
      if (text[end] == '"') return end + 1;
      if (text[end] == '\n') return std::string_view::npos;
    }
    return std::string_view::npos;
  }
  std::size_t end = at;
  if (is_number_byte(text[at])) {
    while (end < text.size() && is_number_byte(text[end])) ++end;
  } else {
    while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
    const std::string_view word = text.substr(at, end - at);
    if (word != "true" && word != "false" && word != "null") return std::string_view::npos;
  }
  return end;
}

}  // namespace

std::optional<Json> parse_plain_fact(std::string_view statement) {
  const std::size_t open = statement.find('(');
  if (open == std::string_view::npos || statement.back() != ')') return std::nullopt;  // or empty
  const std::string_view name = statement.substr(0, open);
  if (!is_plain_name(name)) return std::nullopt;

  const std::size_t close = statement.size() - 1;
  Json::Array fields;
  // At most one argument more than the commas (some may stand inside strings).
  fields.reserve(
      1 + static_cast<std::size_t>(std::count(statement.begin() + open, statement.end(), ',')));
  std::size_t at = open + 1;
  while (at < close && is_blank(statement[at])) ++at;
  while (at < close) {
    const std::size_t end = argument_end(statement, at);
    if (end == std::string_view::npos || end > close) return std::nullopt;
    const std::string_view argument = statement.substr(at, end - at);
    // Each argument is a literal to the expression parser: a string, or a number, boolean or null
    // of the bytes checked above (a sign alone or a word like "e" is not, and goes the long way).
    std::optional<Json> literal = parse_scalar_literal(argument);
    if (!literal || (argument.front() != '"' && !literal->contains(keys::kTheNumber) &&
                     !literal->contains(keys::kTheBool) && !literal->contains(keys::kTheNull))) {
      return std::nullopt;
    }
    at = end;
    while (at < close && is_blank(statement[at])) ++at;
    if (at < close) {
      if (statement[at] != ',') return std::nullopt;
      ++at;
      while (at < close && is_blank(statement[at])) ++at;
      if (at == close) return std::nullopt;  // a trailing comma leaves an empty argument
    }
    Json expression =
        object(keys::kLiteral, std::move(*literal), keys::kExpressionHeritage, Json(argument));
    fields.push_back(tree::field(Json(fields.size()), keys::kExpression, std::move(expression)));
  }
  Json head = object(keys::kPredicateName, Json(name), keys::kRecord,
                     object(keys::kFieldValue, Json(std::move(fields))));
  return object(keys::kHead, std::move(head), keys::kFullText, Json(statement));
}

}  // namespace quorvel::parser

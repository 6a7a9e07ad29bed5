// The leaves of expressions: number, string, list, boolean, null and predicate literals, and
// variable names.
#include <string>
#include <string_view>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/traverse.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace quorvel::parser {
namespace {

using support::equals_ignoring_case;
using tree::array;
using tree::object;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(char c) { return is_digit(c) || is_upper(c) || is_lower(c); }

}  // namespace

bool is_number(std::string_view text) {
  std::size_t at = 0;
  // An optional sign comes first; the rest is then compared as a whole and in any case with inf,
  // infinity and nan, so "-NaN" and "+Infinity" are numbers while "infin" is not.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::string_view rest = text.substr(at);
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") ||
      equals_ignoring_case(rest, "nan")) {
    return true;
  }
  // Moves the shared `at` past a run of digits and answers how many it took, so each call carries
  // on where the last one stopped.
  auto digits = [&] {
    std::size_t begin = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at - begin;
  };
  // Either digits with an optional fraction ("12", "12." and "12.5" all pass) or a dot with at
  // least one digit after it (".5"); a lone "." or an empty text fails.
  if (digits() > 0) {
    if (at < text.size() && text[at] == '.') {
      ++at;
      digits();
    }
  } else if (at < text.size() && text[at] == '.') {
    ++at;
    if (digits() == 0) return false;
  } else {
    return false;
  }
  // The exponent needs a digit after the e and its optional sign: "1e" and "1e+" fail, "1e-3"
  // passes.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  // Any byte left over fails the whole text, so "12abc" is no number.
  return at == text.size();
}

namespace {

// Whether the bytes between single quotes hold no unescaped single quote.
bool is_single_quoted_inside(std::string_view inside) {
  for (std::size_t i = 0; i < inside.size(); ++i) {
    // A backslash skips the byte after it, so an escaped \' never ends the string early.
    if (inside[i] == '\\') {
      ++i;
    } else if (inside[i] == '\'') {
      return false;
    }
  }
  return true;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hexadecimal digits at `at`, or nothing when they do not all lie in `text`
// or one of them is no hexadecimal digit.
std::optional<char32_t> hex_digits(std::string_view text, std::size_t at, std::size_t count) {
  // The digits must all lie in the text: at 3 with count 4 in a text of 6 bytes, 3 + 4 > 6 gives
  // nothing.
  if (at + count > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int digit = hex_value(text[at + i]);
    if (digit < 0) return std::nullopt;
    // Digits are read most significant first: "4F" gives 4 * 16 + 15 = 79.
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// Decodes the escapes of a single-quoted string; invalid UTF-8 (from \x escapes) is repaired.
std::string decode_single_quoted(std::string_view inside) {
  std::string bytes;
  bytes.reserve(inside.size());
  std::size_t i = 0;
  while (i < inside.size()) {
    const char c = inside[i];
    if (c != '\\') {
      bytes += c;
      ++i;
      continue;
    }
    if (i + 1 == inside.size()) {  // a backslash just before the closing quote stays
      bytes += '\\';
      break;
    }
    const char escaped = inside[i + 1];
    switch (escaped) {
      case 'n':
        bytes += '\n';
        i += 2;
        continue;
      case 'r':
        bytes += '\r';
        i += 2;
        continue;
      case 't':
        bytes += '\t';
        i += 2;
        continue;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t count = escaped == 'x' ? 2 : escaped == 'u' ? 4 : 8;
        std::optional<char32_t> value = hex_digits(inside, i + 2, count);
        if (!value) {  // drop the backslash and the letter; the rest is ordinary text
          i += 2;
          continue;
        }
        i += 2 + count;
        // A \x escape adds its byte as it is, which may leave the bytes as invalid UTF-8; the
        // check and repair at the end handle that.
        if (escaped == 'x') {
          bytes += static_cast<char>(*value);
        } else if (!(*value >= 0xD800 && *value <= 0xDFFF) && *value <= 0x10FFFF) {
          support::utf8::append(bytes, *value);
        }
        continue;
      }
      default:  // quotes, the backslash and every other byte stand for themselves
        bytes += escaped;
        i += 2;
        continue;
    }
  }
  return support::utf8::is_valid(bytes) ? bytes : support::utf8::repair(bytes);
}

Json string_literal(std::string value) {
  // The same key wraps the value twice: {kTheString: {kTheString: value}}.
  return object(keys::kTheString, object(keys::kTheString, Json(std::move(value))));
}

bool is_predicate_literal(std::string_view text) {
  // "++?" and "nil" are taken as they are; otherwise the text is a capital followed by letters,
  // digits or underscores, so "Foo_2" passes and "foo" or "Foo-2" fails.
  if (text.empty()) return false;
  if (text == "++?" || text == "nil") return true;
  if (!is_upper(text.front())) return false;
  for (char c : text) {
    if (!is_alnum(c) && c != '_') return false;
  }
  return true;
}

}  // namespace

std::optional<Json> parse_scalar_literal(std::string_view v) {
  std::string_view number = v;
  // A trailing "u" is dropped before the number test, so "12u" gives the number text "12".
  if (!number.empty() && number.back() == 'u') number.remove_suffix(1);
  if (number == "\xE2\x88\x9E") return object(keys::kTheNumber, object(keys::kNumber, "-1"));
  if (is_number(number)) return object(keys::kTheNumber, object(keys::kNumber, Json(number)));

  if (v.size() >= 2) {
    const std::string_view inside = v.substr(1, v.size() - 2);
    // A double-quoted string takes no escapes and may hold no double quote inside; its bytes are
    // kept as written.
    if (v.front() == '"' && v.back() == '"' && inside.find('"') == std::string_view::npos) {
      return string_literal(std::string(inside));
    }
    if (v.front() == '\'' && v.back() == '\'' && is_single_quoted_inside(inside)) {
      return string_literal(decode_single_quoted(inside));
    }
    // A triple-quoted string fails the test above because of its inner quotes and is caught here;
    // six bytes at least keep the two triples apart, so six quotes alone give the empty string.
    if (v.size() >= 6 && v.starts_with("\"\"\"") && v.ends_with("\"\"\"")) {
      const std::string_view triple_inside = v.substr(3, v.size() - 6);
      if (triple_inside.find("\"\"\"") == std::string_view::npos) {
        return string_literal(std::string(triple_inside));
      }
    }
  }

  // The boolean keeps its text ("true" or "false"), not a boolean value.
  if (v == "true" || v == "false") return object(keys::kTheBool, object(keys::kTheBool, Json(v)));
  if (v == "null") return object(keys::kTheNull, object(keys::kTheNull, "null"));
  if (is_predicate_literal(v)) {
    return object(keys::kThePredicate, object(keys::kPredicateName, Json(v)));
  }
  return std::nullopt;
}

Match parse_literal(const SpanString& text, int depth) {
  const std::string_view v = text.view();
  // A list begins with "[", which no other literal does: the order of the forms is kept.
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return parse_scalar_literal(v);
  {
    if (is_whole(text.slice(1, v.size() - 1))) {
      // The elements are split at commas and each parsed as an expression at the same depth; "[]"
      // and "[ ]" give an empty element list.
      const SpanString elements_text = strip(text.slice(1, v.size() - 1));
      Json::Array elements;
      if (!elements_text.empty()) {
        QUORVEL_TRY(auto pieces, split(elements_text, ","));
        elements.reserve(pieces.size());
        for (const SpanString& piece : pieces) {
          QUORVEL_TRY(auto element, parse_expression(piece, depth));
          elements.push_back(std::move(element));
        }
      }
      return object(keys::kTheList, object(keys::kElement, Json(std::move(elements))));
    }
  }
  // A bracketed text that is_whole rejects is no list literal: nothing is matched, and no error is
  // given.
  return std::nullopt;
}

Match parse_variable(const SpanString& text) {
  const std::string_view v = text.view();
  if (v.empty()) return std::nullopt;
  // A variable starts with a lowercase letter or an underscore and holds only lowercase letters,
  // digits and underscores: "x1" passes, "xY" and "1x" give nothing.
  if (!is_lower(v.front()) && v.front() != '_') return std::nullopt;
  for (char c : v) {
    if (!is_lower(c) && !is_digit(c) && c != '_') return std::nullopt;
  }
  // An x_ name is an error rather than nothing, so a caller that tries forms in turn stops at it.
  if (v.starts_with("x_")) {
    return std::unexpected(ParsingException(
        "Variables starting with x_ are reserved to be Pemora compiler internal. Please use a "
        "different name.",
        text));
  }
  return object(keys::kVarName, Json(v));
}

}  // namespace quorvel::parser

// Format compiled by the translator, for engines that emulate it: parsing the format string into
// pieces and writing each piece as SQL.
#include "compiler/expr_translate/format.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/task_machine.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace quorvel::compiler::expr_translate {

namespace {

// Only the ASCII digits 0 to 9 count; any other byte, including a multibyte UTF-8 byte, is not a
// digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits from `at` on, without leading zeros ("0" for none); `at` moves past them.
std::string read_number(std::string_view text, std::size_t& at) {
  // `at` moves past every digit, skipped zeros included, so "007" leaves `at` after the 7 and
  // gives "7", and "000" gives "0".
  std::string digits;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    // A zero is dropped only while nothing has been kept, so zeros after the first nonzero digit
    // stay: "0100" gives "100".
    if (digits.empty() && text[at] == '0') continue;
    digits += text[at];
  }
  return digits.empty() ? "0" : digits;
}

// A decimal text above zero, less one.
std::string decremented(std::string digits) {
  // Trailing zeros turn to nines, then the first nonzero digit from the right drops by one. For
  // "100": "199", then "099", then the leading zero is erased and the result is "99". For "1":
  // "0".
  std::size_t at = digits.size();
  while (at > 0 && digits[at - 1] == '0') digits[--at] = '9';
  if (at > 0) --digits[at - 1];
  // Only the first digit can turn to zero, and only when it was a 1, so erasing one character is
  // enough.
  if (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);
  return digits;
}

// `conversion` is empty when the format ends inside a placeholder, so the message ends at "%".
CompileError unsupported(std::string_view conversion) {
  return CompileError(
      "Format on this engine supports %s, %d and %f placeholders (with a width, 0 or - padding "
      "and a precision), not %" +
      std::string(conversion));
}

}  // namespace

// Text is gathered into `literal` until a placeholder starts. The literal is then pushed as its
// own piece, so literals and placeholders alternate and no two literals are ever adjacent.
std::expected<std::vector<FormatPiece>, CompileError> parse_format_string(std::string_view format) {
  std::vector<FormatPiece> pieces;
  std::string literal;
  for (std::size_t at = 0; at < format.size();) {
    if (format[at] != '%') {
      literal += format[at++];
      continue;
    }
    // `at` now points just past the '%'; a second '%' right after it is literal text.
    ++at;
    if (at < format.size() && format[at] == '%') {
      literal += '%';
      ++at;
      continue;
    }
    FormatPlaceholder placeholder;
    bool zero = false;
    // '-' and '0' may come in any order and be repeated. Each sets its own flag.
    for (; at < format.size() && (format[at] == '-' || format[at] == '0'); ++at) {
      (format[at] == '-' ? placeholder.left_align : zero) = true;
    }
    // '-' wins over '0', as in printf: "%-05d" pads with spaces on the right.
    placeholder.zero_pad = zero && !placeholder.left_align;
    // A missing width reads as "0", which means no padding when the SQL is written.
    placeholder.width = read_number(format, at);
    if (at < format.size() && format[at] == '.') {
      ++at;
      placeholder.has_precision = true;
      placeholder.precision = read_number(format, at);
    }
    // For example "abc%5" or a trailing "%" end here, with an empty conversion in the message.
    if (at >= format.size()) return std::unexpected(unsupported(""));
    const char conversion = format[at];
    if (conversion != 'd' && conversion != 'f' && conversion != 's') {
      // The whole character, also when it takes several bytes.
      std::size_t length = support::utf8::decode(format, at).length;
      return std::unexpected(unsupported(format.substr(at, length)));
    }
    ++at;
    placeholder.conversion = conversion;
    // `literal` is cleared after the move because a moved-from string is valid but its value is
    // unspecified.
    if (!literal.empty()) pieces.emplace_back(std::move(literal));
    literal.clear();
    pieces.emplace_back(std::move(placeholder));
  }
  // Text after the last placeholder (or a format with no placeholder at all) becomes the last
  // piece.
  if (!literal.empty()) pieces.emplace_back(std::move(literal));
  return pieces;
}

namespace {

constexpr std::string_view kLiteralRequired =
    "Format on this engine requires a literal format string";

std::string count_refusal(std::size_t placeholders, std::size_t values) {
  return "Format expects " + std::to_string(placeholders) +
         " argument(s) for its placeholders, got " + std::to_string(values);
}

std::size_t placeholder_count(const std::vector<FormatPiece>& pieces) {
  return static_cast<std::size_t>(std::ranges::count_if(pieces, [](const FormatPiece& piece) {
    return std::holds_alternative<FormatPlaceholder>(piece);
  }));
}

}  // namespace

// `total` counts the format string as well. For example, "%d-%s" with total 3 has 2 placeholders
// for 2 values, so there is no refusal. A null `format` leaves the count unjudged here.
std::optional<std::string> written_format_refusal(std::size_t total, const std::string* format) {
  if (total == 0) return std::string(kLiteralRequired);
  if (format == nullptr) return std::nullopt;
  auto pieces = parse_format_string(*format);
  if (!pieces) return std::move(pieces.error().message);
  const std::size_t placeholders = placeholder_count(*pieces);
  // `total` is above zero here, so `total - 1` cannot wrap.
  if (placeholders != total - 1) return count_refusal(placeholders, total - 1);
  return std::nullopt;
}

namespace {

// The values the printf placeholders of `format` take, when every one is of the common forms
// (flags, a width, a precision, and one of the conversions every engine's printf knows).
std::optional<std::size_t> printf_placeholders(std::string_view format) {
  // These are the flags and conversions of the common printf forms. Any placeholder outside them
  // makes the whole count unknown instead of giving a wrong count.
  constexpr std::string_view kFlags = "-+ #0";
  constexpr std::string_view kConversions = "diouxXeEfFgGcs";
  std::size_t count = 0;
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    // After "%%", `at` sits on the second '%', and the loop's ++at steps over it. A lone '%' at
    // the end reaches the range test below and gives no count.
    if (++at < format.size() && format[at] == '%') continue;
    while (at < format.size() && kFlags.find(format[at]) != std::string_view::npos) ++at;
    while (at < format.size() && is_digit(format[at])) ++at;
    if (at < format.size() && format[at] == '.') {
      for (++at; at < format.size() && is_digit(format[at]);) ++at;
    }
    if (at >= format.size() || kConversions.find(format[at]) == std::string_view::npos) {
      return std::nullopt;
    }
    ++count;
  }
  return count;
}

}  // namespace

std::optional<std::string> native_format_refusal(std::size_t total, const std::string* format) {
  if (total == 0) {
    return std::string(
        "Format expects a format string, then a value for each of its placeholders, got no "
        "argument");
  }
  if (format == nullptr) return std::nullopt;
  const std::optional<std::size_t> placeholders = printf_placeholders(*format);
  // When the count is unknown (nullopt), no refusal is given, and the engine checks the call
  // itself.
  if (placeholders && *placeholders != total - 1) return count_refusal(*placeholders, total - 1);
  return std::nullopt;
}

namespace translation {

// `results[0]` is the format argument already written as SQL, and `results[1..]` are the values,
// in placeholder order.
std::expected<std::string, CompileError> combine_format(const dialects::Dialect& dialect,
                                                        std::span<std::string> results) {
  const std::string literal_required(kLiteralRequired);
  if (results.empty()) return std::unexpected(CompileError(literal_required));
  // A literal holding a NUL is its quoted pieces joined by the engine's NUL character.
  std::vector<std::string_view> pieces_of_literal;
  std::string_view literal = results[0];
  const std::optional<std::string_view> nul = dialect.nul_character();
  // A literal with a NUL is written as "('a' || NUL || 'b')". It is split at the joints, and each
  // quoted part is read back.
  if (nul && literal.size() >= 2 && literal.front() == '(' && literal.back() == ')') {
    const std::string joint = " || " + std::string(*nul) + " || ";
    std::string_view rest = literal.substr(1, literal.size() - 2);
    for (std::size_t at = rest.find(joint); at != std::string_view::npos; at = rest.find(joint)) {
      pieces_of_literal.push_back(rest.substr(0, at));
      rest.remove_prefix(at + joint.size());
    }
    pieces_of_literal.push_back(rest);
  } else {
    pieces_of_literal.push_back(literal);
  }
  std::string format;
  for (std::size_t piece = 0; piece < pieces_of_literal.size(); ++piece) {
    std::string_view quoted = pieces_of_literal[piece];
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') {
      return std::unexpected(CompileError(literal_required));
    }
    // The parts are joined with a NUL byte, which stands where the engine's NUL character stood.
    if (piece > 0) format += '\0';
    // Doubled quotes inside an SQL literal are unescaped back to one quote.
    format += support::replace_all(quoted.substr(1, quoted.size() - 2), "''", "'");
  }

  QUORVEL_TRY(auto pieces, parse_format_string(format));
  if (const std::size_t placeholders = placeholder_count(pieces);
      placeholders != results.size() - 1) {
    return std::unexpected(CompileError(count_refusal(placeholders, results.size() - 1)));
  }
  // An empty format gives no pieces, and the result is the empty text literal rather than an empty
  // SQL string.
  if (pieces.empty()) return dialect.str_literal("");

  std::string out;
  // `next` starts at 1 because `results[0]` is the format string itself.
  std::size_t next = 1;
  for (const FormatPiece& piece : pieces) {
    if (&piece != &pieces.front()) out += " || ";
    if (const auto* text = std::get_if<std::string>(&piece)) {
      out += dialect.str_literal(*text);
      continue;
    }
    const auto& placeholder = std::get<FormatPlaceholder>(piece);
    const std::string& value = results[next++];
    std::string base;
    if (placeholder.conversion == 'd') {
      base = apply_template("CAST(CAST({0} AS BIGINT) AS VARCHAR)", std::span(&value, 1));
    } else if (placeholder.conversion == 'f') {
      // Without a precision, %f uses six decimals, as printf does.
      const std::string arguments[] = {value,
                                       placeholder.has_precision ? placeholder.precision : "6"};
      base = apply_template("CAST(CAST({0} AS DECIMAL(38, {1})) AS VARCHAR)", arguments);
    } else {
      base = value;
    }
    // A width of "0" means no width was given, so nothing is padded.
    if (placeholder.width == "0") {
      out += base;
      continue;
    }
    const std::string& width = placeholder.width;
    std::string padded;
    if (placeholder.left_align) {
      const std::string arguments[] = {base, width, dialect.str_literal(" ")};
      padded = apply_template("RPAD({0}, {1}, {2})", arguments);
    } else if (placeholder.zero_pad && placeholder.conversion != 's') {
      // A negative number keeps its sign in front of the zeros.
      const std::string arguments[] = {
          value, dialect.str_literal("-"), base, decremented(width), dialect.str_literal("0"),
          width};
      // For example, width "5" and value -42: `base` is "-42", SUBSTR gives "42", LPAD to "4"
      // gives "0042", and the minus sign in front gives "-0042". The test reads the value, not its
      // text. For %s the zero flag is ignored, and the text is padded with spaces.
      padded = apply_template(
          "(CASE WHEN {0} < 0 THEN {1} || LPAD(SUBSTR({2}, 2), {3}, {4}) ELSE LPAD({2}, {5}, {4}) "
          "END)",
          arguments);
    } else {
      const std::string arguments[] = {base, width, dialect.str_literal(" ")};
      padded = apply_template("LPAD({0}, {1}, {2})", arguments);
    }
    // A text already as wide as the width is kept whole.
    const std::string arguments[] = {base, width, padded};
    // LPAD and RPAD cut a longer text down to the width, so texts of at least that length skip the
    // padding.
    out += apply_template("(CASE WHEN LENGTH({0}) >= {1} THEN {0} ELSE {2} END)", arguments);
  }
  return out;
}

}  // namespace translation

}  // namespace quorvel::compiler::expr_translate

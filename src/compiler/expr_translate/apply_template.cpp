// One-scan template filling for positional ("{0}"), joined and sequential ("%s") templates.
#include "compiler/expr_translate/apply_template.h"

#include <cstddef>
#include <optional>

#include "support/text.h"

namespace quorvel::compiler::expr_translate {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The argument index of a placeholder "{i}" starting at `at`, written as the decimal text of i
// (no sign, no leading zero), and the placeholder's length; nothing when `at` starts none.
struct Placeholder {
  std::size_t index;
  std::size_t length;
};

// The caller keeps `at` inside `text`. "{", "{}", "{01}" and an unclosed "{12" give nothing;
// "{12}" gives index 12 and length 4.
std::optional<Placeholder> positional_at(std::string_view text, std::size_t at) {
  if (text[at] != '{') return std::nullopt;
  std::size_t digits_end = at + 1;
  while (digits_end < text.size() && is_digit(text[digits_end])) ++digits_end;
  std::size_t digit_count = digits_end - at - 1;
  if (digit_count == 0 || digits_end >= text.size() || text[digits_end] != '}') return std::nullopt;
  // A leading zero rules the placeholder out, so "{07}" is copied as text while "{0}" still
  // counts.
  if (digit_count > 1 && text[at + 1] == '0') return std::nullopt;
  // Nine digits keep the index below one billion, so the accumulation below cannot overflow.
  if (digit_count > 9) return std::nullopt;  // beyond any argument list
  std::size_t index = 0;
  for (std::size_t i = at + 1; i < digits_end; ++i) index = index * 10 + (text[i] - '0');
  return Placeholder{index, digit_count + 2};
}

// Appends rather than returns, so a caller can fill one slice of a template after text already in
// `out`. A placeholder with no argument is copied one character at a time, and its digits are then
// read again as plain text.
void fill_positional_into(std::string& out, std::string_view sql_template,
                          std::span<const std::string> arguments) {
  for (std::size_t at = 0; at < sql_template.size();) {
    std::optional<Placeholder> placeholder = positional_at(sql_template, at);
    if (placeholder && placeholder->index < arguments.size()) {
      out += arguments[placeholder->index];
      at += placeholder->length;
    } else {
      out += sql_template[at++];
    }
  }
}

std::string fill_positional(std::string_view sql_template, std::span<const std::string> arguments) {
  std::string out;
  out.reserve(sql_template.size());
  fill_positional_into(out, sql_template, arguments);
  return out;
}

// Matches do not overlap, because the search resumes past each one: "%s%s" gives 2.
std::size_t count_percent_s(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("%s"); at != std::string_view::npos;
       at = text.find("%s", at + 2)) {
    ++count;
  }
  return count;
}

// `next` is the first argument to use, so filling can resume at argument 1 once the caller has
// placed argument 0.
void fill_sequential_into(std::string& out, std::string_view sql_template,
                          std::span<const std::string> arguments, std::size_t next) {
  for (std::size_t at = 0; at < sql_template.size();) {
    char c = sql_template[at];
    if (c == '%' && at + 1 < sql_template.size() && sql_template[at + 1] == 's') {
      if (next < arguments.size()) {
        out += arguments[next++];
      } else {
        // With one argument, "f(%s, %s)" gives "f(a, %s)".
        out += "%s";
      }
      at += 2;
    } else {
      // A "%" before anything else is copied and the next character is read afresh, so "%%s"
      // gives "%" and then an argument.
      out += c;
      ++at;
    }
  }
}

std::string fill_sequential(std::string_view sql_template, std::span<const std::string> arguments) {
  std::string out;
  out.reserve(sql_template.size());
  fill_sequential_into(out, sql_template, arguments, 0);
  return out;
}

// Only these three select the positional mode. A template holding only "{3}" goes on to the "%s"
// modes, and its "{3}" is copied as written.
bool is_positional(std::string_view sql_template) {
  return sql_template.find("{0}") != std::string_view::npos ||
         sql_template.find("{1}") != std::string_view::npos ||
         sql_template.find("{2}") != std::string_view::npos;
}

}  // namespace

std::string apply_template(std::string_view sql_template, std::span<const std::string> arguments) {
  if (is_positional(sql_template)) return fill_positional(sql_template, arguments);
  // For "IN (%s)" with arguments a, b and c, the joined mode gives "IN (a, b, c)". With one
  // argument the sequential mode gives the same text.
  if (arguments.size() >= 2 && count_percent_s(sql_template) == 1) {
    const std::string joined = support::join(arguments, ", ");
    std::size_t at = sql_template.find("%s");
    return std::string(sql_template.substr(0, at)) + joined +
           std::string(sql_template.substr(at + 2));
  }
  return fill_sequential(sql_template, arguments);
}

std::optional<ArgumentPlace> leading_argument(std::string_view sql_template,
                                              std::size_t argument_count) {
  if (argument_count == 0) return std::nullopt;
  if (is_positional(sql_template)) {
    // The first placeholder filled must be the first argument's, and the only one of it.
    std::optional<ArgumentPlace> leading;
    for (std::size_t at = 0; at < sql_template.size();) {
      std::optional<Placeholder> placeholder = positional_at(sql_template, at);
      if (!placeholder || placeholder->index >= argument_count) {
        ++at;
        continue;
      }
      // For "{0} < {1}", {0} comes first and is kept. "{1} + {0}" gives nothing because {1} is
      // filled first. A later second {0} also gives nothing.
      if (leading ? placeholder->index == 0 : placeholder->index != 0) return std::nullopt;
      if (!leading) leading = ArgumentPlace{at, placeholder->length, false};
      at += placeholder->length;
    }
    return leading;
  }
  // The joined mode puts every argument in at once.
  if (argument_count >= 2 && count_percent_s(sql_template) == 1) return std::nullopt;
  // In the sequential mode the first "%s" always takes argument 0, so its place alone is the
  // answer.
  const std::size_t at = sql_template.find("%s");
  if (at == std::string_view::npos) return std::nullopt;
  return ArgumentPlace{at, 2, true};
}

void append_after_leading(std::string& out, std::string_view sql_template, ArgumentPlace leading,
                          std::span<const std::string> arguments) {
  // Positional filling still gets every argument, since the leading place is the only {0}.
  const std::string_view rest = sql_template.substr(leading.at + leading.length);
  if (leading.sequential) {
    fill_sequential_into(out, rest, arguments, 1);
  } else {
    fill_positional_into(out, rest, arguments);
  }
}

std::optional<ArgumentPlace> trailing_argument(std::string_view sql_template,
                                               std::size_t argument_count) {
  if (argument_count == 0) return std::nullopt;
  const std::size_t last = argument_count - 1;
  std::optional<ArgumentPlace> trailing;
  if (is_positional(sql_template)) {
    // The last placeholder filled must be the last argument's, and the only one of it.
    for (std::size_t at = 0; at < sql_template.size();) {
      std::optional<Placeholder> placeholder = positional_at(sql_template, at);
      if (!placeholder || placeholder->index >= argument_count) {
        ++at;
        continue;
      }
      // A placeholder after the last argument's one means that argument is not put in last. With
      // two arguments, "{1} || {0}" sets the place at {1} and then gives nothing at {0}.
      if (trailing) return std::nullopt;
      if (placeholder->index == last) trailing = ArgumentPlace{at, placeholder->length, false};
      at += placeholder->length;
    }
    return trailing;
  }
  if (argument_count >= 2 && count_percent_s(sql_template) == 1) return std::nullopt;
  // The "%s" that takes the last argument; the ones after it stay as written.
  std::size_t at = std::string_view::npos;
  // This walks to the n-th "%s", the one that sequential filling gives the last argument. With two
  // arguments, "f(%s, %s, %s)" gives the second "%s", and the third stays as written.
  for (std::size_t taken = 0; taken < argument_count; ++taken) {
    at = sql_template.find("%s", at == std::string_view::npos ? 0 : at + 2);
    if (at == std::string_view::npos) return std::nullopt;
  }
  return ArgumentPlace{at, 2, true};
}

void append_before_trailing(std::string& out, std::string_view sql_template, ArgumentPlace trailing,
                            std::span<const std::string> arguments) {
  // Only the head is filled here. The caller appends the last argument and then the rest of the
  // template unchanged, whose "%s" would find no argument left anyway.
  const std::string_view head = sql_template.substr(0, trailing.at);
  if (trailing.sequential) {
    fill_sequential_into(out, head, arguments, 0);
  } else {
    fill_positional_into(out, head, arguments);
  }
}

}  // namespace quorvel::compiler::expr_translate

// Readers and judges of annotation arguments, shared by extraction, the annotation queries and
// the verifier's directive check.
#include "compiler/annotations/annotation_arguments.h"

#include <charconv>

#include "compiler/annotations/annotation_messages.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/text.h"
#include "support/white_space.h"

namespace quorvel::compiler::annotations {

using parser::Json;
using support::equals_ignoring_case;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A column word starts with an ASCII letter or "_" and goes on with letters, digits or "_":
// "total_2" passes, while "2total" and the empty word fail.
bool is_column_word(std::string_view word) {
  if (word.empty() || !(is_ascii_letter(word[0]) || word[0] == '_')) return false;
  for (char c : word) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

}  // namespace

bool is_direction(std::string_view word) {
  return equals_ignoring_case(word, "asc") || equals_ignoring_case(word, "desc");
}

namespace {

// The words are one ordering item split on white space. Three shapes pass: a column alone, a
// column then ASC or DESC, or a column, an optional direction and then NULLS FIRST or NULLS LAST.
// For example, ["price","desc","nulls","last"] gives next = 2 and size 4 == 2 + 2, so it is valid;
// ["price","nulls"] fails because a two-word item needs a direction.
bool is_valid_order_item(const std::vector<std::string_view>& words) {
  if (words.empty() || !is_column_word(words[0])) return false;
  if (words.size() == 1) return true;
  // A lone "desc" is accepted at the line above, since order_by_clause reads a lone DESC item as
  // marking the item before it; with more words, a direction cannot stand where the column goes.
  if (is_direction(words[0])) return false;
  if (words.size() == 2) return is_direction(words[1]);
  std::size_t next = is_direction(words[1]) ? 2 : 1;
  return words.size() == next + 2 && equals_ignoring_case(words[next], "nulls") &&
         (equals_ignoring_case(words[next + 1], "first") ||
          equals_ignoring_case(words[next + 1], "last"));
}

}  // namespace

// Each field of the head's record becomes one Argument, in the order written. The value pointers
// borrow from `head`, so the head must outlive the returned vector.
std::vector<Argument> field_values(const Json& head) {
  std::vector<Argument> arguments;
  const Json* record = head.find(keys::kRecord);
  if (record == nullptr) return arguments;
  const Json* fields = record->find(keys::kFieldValue);
  if (fields == nullptr) return arguments;
  for (const Json& field : fields->as_array()) {
    const Json& name = field.at(keys::kField);
    const Json& value = field.at(keys::kValue);
    const Json* expression = value.find(keys::kExpression);
    // The argument's expression is used when it has one, else the whole value.
    arguments.push_back({name.as_var_name(), expression != nullptr ? expression : &value});
  }
  return arguments;
}

// This is a linear scan in which the first argument with that name wins, so a later argument with
// the same name is never found.
const Json* find_argument(const std::vector<Argument>& arguments, std::string_view name) {
  for (const Argument& argument : arguments) {
    if (argument.name == name) return argument.value;
  }
  return nullptr;
}

// A variable gives its variable name and a predicate literal gives its predicate name; a
// non-object, a string literal or a number literal gives nothing.
std::optional<std::string> extract_predicate_name(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  if (const Json* variable = value.find(keys::kVariable)) {
    return variable->at(keys::kVarName).as_var_name();
  }
  if (const Json* literal = value.find(keys::kLiteral)) {
    if (const Json* predicate = literal->find(keys::kThePredicate)) {
      return predicate->at(keys::kPredicateName).as_str();
    }
  }
  return std::nullopt;
}

std::vector<std::string> iteration_tables(const Json& statement) {
  std::vector<std::string> tables;
  const std::vector<Argument> arguments = field_values(statement.at(keys::kHead));
  // Starting at 1 skips argument 0. Every object nested anywhere in the later arguments whose
  // the_predicate has a string name adds that name, so a name can appear more than once, in
  // argument and walk order.
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    parser::walk_objects(*arguments[at].value, [&tables](const Json& node) {
      const Json* predicate = node.find(keys::kThePredicate);
      const Json* name = predicate != nullptr && predicate->is_object()
                             ? predicate->find(keys::kPredicateName)
                             : nullptr;
      if (name != nullptr && name->is_str()) tables.push_back(name->as_str());
    });
  }
  return tables;
}

// This is true for an object literal without the_predicate, such as a string, number or list
// literal, and false for a predicate literal or a variable.
bool is_literal_of_no_predicate(const Json& value) {
  if (!value.is_object()) return false;
  const Json* literal = value.find(keys::kLiteral);
  return literal != nullptr && literal->is_object() && !literal->contains(keys::kThePredicate);
}

// Two shapes are read: the_string as a plain string, or as an object that wraps another
// the_string.
std::optional<std::string> extract_string_literal(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* literal = value.find(keys::kLiteral);
  if (literal == nullptr) return std::nullopt;
  const Json* text = literal->find(keys::kTheString);
  if (text == nullptr) return std::nullopt;
  if (text->is_str()) return text->as_str();
  if (text->is_object()) {
    const Json* inner = text->find(keys::kTheString);
    if (inner != nullptr) return inner->as_str();
  }
  return std::nullopt;
}

// The sign is taken off first, so the digit loop refuses "+-5", " 5", "1.0", "1e3", "" and a lone
// "-".
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  // Read with the sign so that the most negative value is in range.
  std::string signed_digits = negative ? "-" + std::string(digits) : std::string(digits);
  std::int64_t number = 0;
  // from_chars reports result_out_of_range for "9223372036854775808", which gives nothing, while
  // "-9223372036854775808" still fits.
  auto [end, error] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), number);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) {
    return std::nullopt;
  }
  return number;
}

// This accepts a stored JSON boolean, or a literal's the_bool held as a string or inside an
// object; only the exact lowercase "true" and "false" are read.
std::optional<bool> bool_literal(const Json& value) {
  if (value.is_bool()) return value.as_bool();
  if (!value.is_object()) return std::nullopt;
  const Json* literal = value.find(keys::kLiteral);
  const Json* the_bool = literal != nullptr ? literal->find(keys::kTheBool) : nullptr;
  if (the_bool == nullptr) return std::nullopt;
  if (the_bool->is_object()) the_bool = the_bool->find(keys::kTheBool);
  if (the_bool == nullptr || !the_bool->is_str()) return std::nullopt;
  if (the_bool->as_str() == "true") return true;
  if (the_bool->as_str() == "false") return false;
  return std::nullopt;
}

// The number is either stored as an integer or held as text inside an object and read again: "12"
// gives 12, "-3" gives -3 (callers judge the sign), and "1.5" gives nothing.
std::optional<std::int64_t> limit_number(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* literal = value.find(keys::kLiteral);
  if (literal == nullptr) return std::nullopt;
  const Json* number = literal->find(keys::kTheNumber);
  if (number == nullptr) return std::nullopt;
  if (number->is_int()) return number->as_int();
  if (number->is_object()) {
    const Json* text = number->find(keys::kNumber);
    if (text == nullptr) return std::nullopt;
    return parse_whole_number(text->as_str());
  }
  return std::nullopt;
}

// The name is split on dots: "a.b" passes, but "a..b", ".a" and "a." fail on an empty part, and
// "-x" fails because a part cannot start with "-".
bool is_schema_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    std::string_view part =
        name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    if (part.empty()) return false;
    if (!(is_ascii_letter(part[0]) || is_ascii_digit(part[0]) || part[0] == '_')) return false;
    for (char c : part) {
      if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// For example, "name desc" gives nothing, while "name desc extra" gives the complaint.
std::optional<std::string> order_by_item_error(std::string_view item) {
  if (is_valid_order_item(support::white_space::split(item))) return std::nullopt;
  return "'" + std::string(item) +
         "' is not a column to order by: write a column name, optionally followed by ASC or DESC";
}

// The value is tried as a plain integer, then as a whole-number literal, then as a string literal
// read as a number: the string "8" gives 8, while "eight" gives nothing.
std::optional<std::int64_t> thread_count(const Json& value) {
  if (value.is_int()) return value.as_int();
  if (std::optional<std::int64_t> number = limit_number(value)) return number;
  std::optional<std::string> text = extract_string_literal(value);
  return text ? parse_whole_number(*text) : std::nullopt;
}

std::optional<std::string> engine_setting_error(const Argument& setting) {
  const Json* written =
      setting.value->is_object() ? setting.value->find(keys::kExpressionHeritage) : nullptr;
  const std::string text =
      written != nullptr && written->is_str() ? written->as_str() : std::string();
  // A thread count the engine cannot take would be dropped, or refused by the engine.
  if (setting.name == "threads") {
    std::optional<std::int64_t> count = thread_count(*setting.value);
    // A count of 0 or below falls through to a complaint.
    if (count && *count >= 1) return std::nullopt;
    // A count too large for 64 bits gets its own text rather than the whole-number one.
    if (parser::is_count_past_range(*setting.value)) {
      return "@Engine: the setting threads must be at most 9223372036854775807 threads, not " +
             text;
    }
    return "@Engine: the setting threads must be a whole number of threads, 1 or more, not " + text;
  }
  // Any value but a boolean would leave type checking on, whatever the program meant by it.
  if (setting.name != "type_checking" || bool_literal(*setting.value)) return std::nullopt;
  // This builds the "must be true or false" text from annotation_messages, with the setting's name
  // and its written text.
  return annotations::engine_setting_error(setting.name, text);
}

}  // namespace quorvel::compiler::annotations

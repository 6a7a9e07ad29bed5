// Facts written plainly, Name(literal, ...) or Name(field: literal, ...): programs hold them by
// the ten thousand, and their tree is known from one pass over the text, without the cuts that
// every other statement needs.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/rewrite.h"
#include "support/fault.h"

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
// single-quoted one that holds no line feed and no backslash (its text is then its value), a run
// of number bytes, or a word (true, false, null); npos when it is none of these.
std::size_t argument_end(std::string_view text, std::size_t at) {
  if (text[at] == '"' || text[at] == '\'') {
    const char quote = text[at];
    for (std::size_t end = at + 1; end < text.size(); ++end) {
      if (text[end] == quote) return end + 1;
      if (text[end] == '\n' || (quote == '\'' && text[end] == '\\')) return std::string_view::npos;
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

// An argument of a plain fact: its text and its literal, and the name of its field (empty for a
// field by position).
struct PlainArgument {
  std::string_view text;
  LiteralKind kind;
  std::string_view value;
  std::string_view field = {};
};

// The name of the field that the argument at `at` names (`name: literal`), and where its literal
// begins; nothing when the argument names no field this pass reads. A colon followed by "-" or
// "=" would read as a rule's or a functor's sign.
std::optional<std::pair<std::string_view, std::size_t>> field_name_at(std::string_view text,
                                                                      std::size_t at,
                                                                      std::size_t close) {
  std::size_t end = at;
  while (end < close && is_name_byte(text[end])) ++end;
  const std::string_view name = text.substr(at, end - at);
  std::size_t colon = end;
  while (colon < close && is_blank(text[colon])) ++colon;
  if (colon >= close || text[colon] != ':' || !is_plain_name(name)) return std::nullopt;
  if (colon + 1 >= close || text[colon + 1] == '-' || text[colon + 1] == '=') return std::nullopt;
  std::size_t literal = colon + 1;
  while (literal < close && is_blank(text[literal])) ++literal;
  return std::pair(name, literal);
}

// The literal of one argument, as parse_scalar_literal reads it, for the bytes argument_end
// accepts; nothing for anything else (a sign alone or a word like "e" goes the long way).
std::optional<PlainArgument> plain_argument(std::string_view argument) {
  std::string_view number = argument;
  if (number.back() == 'u') number.remove_suffix(1);
  if (is_number(number)) return PlainArgument{argument, LiteralKind::Number, number};
  // argument_end ends a string at its first closing quote: no quote lies inside.
  if (argument.front() == '"' || argument.front() == '\'') {
    return PlainArgument{argument, LiteralKind::String, argument.substr(1, argument.size() - 2)};
  }
  if (argument == "true" || argument == "false") {
    return PlainArgument{argument, LiteralKind::Bool, argument};
  }
  if (argument == "null") return PlainArgument{argument, LiteralKind::Null, argument};
  return std::nullopt;
}

// Reads `statement` as a plain fact, handing each argument to `take` in order: the name, or
// nothing when the statement is no plain fact (`take` may have seen some of its arguments then).
template <class Take>
std::optional<std::string_view> scan_plain_fact(std::string_view statement, Take&& take) {
  const std::size_t open = statement.find('(');
  if (open == std::string_view::npos || statement.back() != ')') return std::nullopt;  // or empty
  const std::string_view name = statement.substr(0, open);
  if (!is_plain_name(name)) return std::nullopt;

  const std::size_t close = statement.size() - 1;
  std::size_t at = open + 1;
  while (at < close && is_blank(statement[at])) ++at;
  // Every field is named, or none is: the rule parser tells the other mixes apart.
  std::optional<bool> named;
  while (at < close) {
    std::string_view field;
    if (auto found = field_name_at(statement, at, close)) {
      std::tie(field, at) = *found;
      if (at >= close) return std::nullopt;
    }
    if (named.value_or(!field.empty()) != !field.empty()) return std::nullopt;
    named = !field.empty();
    const std::size_t end = argument_end(statement, at);
    if (end == std::string_view::npos || end > close) return std::nullopt;
    std::optional<PlainArgument> argument = plain_argument(statement.substr(at, end - at));
    if (!argument) return std::nullopt;
    argument->field = field;
    at = end;
    while (at < close && is_blank(statement[at])) ++at;
    if (at < close) {
      if (statement[at] != ',') return std::nullopt;
      ++at;
      while (at < close && is_blank(statement[at])) ++at;
      if (at == close) return std::nullopt;  // a trailing comma leaves an empty argument
    }
    take(*argument);
  }
  return name;
}

}  // namespace

std::optional<std::string_view> distinct_fact_part(std::string_view statement) {
  constexpr std::string_view kDistinct = "distinct";
  if (!statement.ends_with(kDistinct)) return std::nullopt;
  const std::string_view before = statement.substr(0, statement.size() - kDistinct.size());
  const std::size_t close = before.find_last_not_of(" \t\r\n");
  // The word stands apart from the closing parenthesis: "E(1)distinct" is left to the rule parser.
  if (close == std::string_view::npos || before[close] != ')' || close + 1 == before.size()) {
    return std::nullopt;
  }
  return before.substr(0, close + 1);
}

namespace {

Json literal_tree(const PlainArgument& argument) {
  switch (argument.kind) {
    case LiteralKind::Number:
      return object(keys::kTheNumber, object(keys::kNumber, Json(argument.value)));
    case LiteralKind::String:
      return object(keys::kTheString, object(keys::kTheString, Json(argument.value)));
    case LiteralKind::Bool:
      return object(keys::kTheBool, object(keys::kTheBool, Json(argument.value)));
    case LiteralKind::Null: break;
  }
  return object(keys::kTheNull, object(keys::kTheNull, "null"));
}

// Where emit_plain_fact writes: counting the bytes, or writing them.
struct SizeSink {
  std::size_t size = 0;
  void put(std::string_view text) { size += text.size(); }
  void quoted(std::string_view text) { size += json_string_size(text); }
};
struct TextSink {
  char* out;
  void put(std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
  void quoted(std::string_view text) { out = write_json_string(text, out); }
};

// The writer's text of the rule object of a deferred fact at depth 2, the depth of a rule in a
// program object: one routine both measures and writes it, so that the two always agree.
template <class Sink>
void emit_plain_fact(FactForm form, std::string_view whole, Sink& sink) {
  const std::string_view statement =
      form == FactForm::Plain ? whole : distinct_fact_part(whole).value_or(std::string_view());
  sink.put("{\n   \"head\": {\n    \"predicate_name\": ");
  const std::string_view head_name = statement.substr(0, statement.find('('));
  if (form == FactForm::Auxiliary) {
    // The name with the suffix the aggregation rewrite gives it; neither needs escaping.
    sink.put("\"");
    sink.put(head_name);
    sink.put(kAuxiliarySuffix);
    sink.put("\"");
  } else {
    sink.quoted(head_name);
  }
  sink.put(",\n    \"record\": {\n     \"field_value\": [");
  std::size_t index = 0;
  const std::optional<std::string_view> name = scan_plain_fact(statement, [&sink, &index](
                                                                              const PlainArgument&
                                                                                  argument) {
    sink.put(index == 0 ? std::string_view("\n      {\n       \"field\": ")
                        : std::string_view(",\n      {\n       \"field\": "));
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, index++);
    if (argument.field.empty()) {
      sink.put(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    } else {
      sink.quoted(argument.field);
    }
    sink.put(
        ",\n       \"value\": {\n        \"expression\": {\n         \"literal\": {\n          ");
    switch (argument.kind) {
      case LiteralKind::Number: sink.put("\"the_number\": {\n           \"number\": "); break;
      case LiteralKind::String: sink.put("\"the_string\": {\n           \"the_string\": "); break;
      case LiteralKind::Bool: sink.put("\"the_bool\": {\n           \"the_bool\": "); break;
      case LiteralKind::Null: sink.put("\"the_null\": {\n           \"the_null\": "); break;
    }
    sink.quoted(argument.value);
    sink.put("\n          }\n         },\n         \"expression_heritage\": ");
    sink.quoted(argument.text);
    sink.put("\n        }\n       }\n      }");
  });
  if (!name) support::fault("a deferred fact that is no plain fact");
  sink.put(index == 0 ? std::string_view("]") : std::string_view("\n     ]"));
  sink.put(
      form == FactForm::Distinct
          ? std::string_view("\n    }\n   },\n   \"distinct_denoted\": true,\n   \"full_text\": ")
          : std::string_view("\n    }\n   },\n   \"full_text\": "));
  sink.quoted(whole);
  sink.put("\n  }");
}

}  // namespace

std::optional<Json> parse_plain_fact(std::string_view statement) {
  Json::Array fields;
  // At most one argument more than the commas (some may stand inside strings).
  fields.reserve(1 + static_cast<std::size_t>(std::count(statement.begin(), statement.end(), ',')));
  const std::optional<std::string_view> name =
      scan_plain_fact(statement, [&fields](const PlainArgument& argument) {
        Json expression = object(keys::kLiteral, literal_tree(argument), keys::kExpressionHeritage,
                                 Json(argument.text));
        Json key = argument.field.empty() ? Json(fields.size()) : Json(argument.field);
        fields.push_back(tree::field(std::move(key), keys::kExpression, std::move(expression)));
      });
  if (!name) return std::nullopt;
  Json head = object(keys::kPredicateName, Json(*name), keys::kRecord,
                     object(keys::kFieldValue, Json(std::move(fields))));
  return object(keys::kHead, std::move(head), keys::kFullText, Json(statement));
}

std::optional<Json> parse_distinct_plain_fact(std::string_view statement) {
  const std::optional<std::string_view> fact_part = distinct_fact_part(statement);
  if (!fact_part) return std::nullopt;
  std::optional<Json> fact = parse_plain_fact(*fact_part);
  if (!fact) return std::nullopt;
  fact->set(keys::kDistinctDenoted, Json(true));
  fact->set(keys::kFullText, Json(statement));
  return fact;
}

bool is_plain_fact(std::string_view statement) {
  return scan_plain_fact(statement, [](const PlainArgument&) {}).has_value();
}

std::string deferred_fact_predicate(FactForm form, std::string_view statement) {
  std::string name(statement.substr(0, statement.find('(')));
  if (form == FactForm::Auxiliary) name += kAuxiliarySuffix;
  return name;
}

void append_fact_literals(FactForm form, std::string_view statement,
                          std::vector<FactLiteral>& literals) {
  const std::string_view fact =
      form == FactForm::Plain ? statement : distinct_fact_part(statement).value_or("");
  const std::optional<std::string_view> name =
      scan_plain_fact(fact, [&literals](const PlainArgument& argument) {
        literals.push_back({argument.kind, argument.value, argument.field});
      });
  if (!name) support::fault("a deferred fact that is no plain fact");
}

bool reads_as_fact(FactForm form, std::string_view statement) {
  const std::optional<std::string_view> fact =
      form == FactForm::Plain ? std::optional(statement) : distinct_fact_part(statement);
  return fact && is_plain_fact(*fact);
}

Json deferred_fact_tree(FactForm form, std::string_view statement) {
  std::optional<Json> fact =
      form == FactForm::Plain ? parse_plain_fact(statement) : parse_distinct_plain_fact(statement);
  if (!fact) support::fault("a deferred fact that is no plain fact");
  if (form == FactForm::Auxiliary) {
    // As the aggregation rewrite leaves a fact whose rules it gathers.
    fact->erase(keys::kDistinctDenoted);
    fact->at_mut(keys::kHead)
        .set(keys::kPredicateName, Json(deferred_fact_predicate(form, statement)));
  }
  return std::move(*fact);
}

std::optional<std::size_t> plain_fact_arity(std::string_view statement) {
  std::size_t arity = 0;
  bool named = false;
  if (!scan_plain_fact(statement,
                       [&](const PlainArgument& argument) {
                         ++arity;
                         named = named || !argument.field.empty();
                       }) ||
      named) {
    return std::nullopt;
  }
  return arity;
}

std::size_t plain_fact_text_size(FactForm form, std::string_view statement) {
  SizeSink sink;
  emit_plain_fact(form, statement, sink);
  return sink.size;
}

char* write_plain_fact(FactForm form, std::string_view statement, char* out) {
  TextSink sink{out};
  emit_plain_fact(form, statement, sink);
  return sink.out;
}

}  // namespace quorvel::parser

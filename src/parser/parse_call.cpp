// The bracketed forms: a name followed by a bracketed text, calls Name(fields), record literals
// {fields}, and the field list with its positional, named, aggregated and rest fields.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/traverse.h"
#include "support/stack_guard.h"
#include "support/try.h"

namespace quorvel::parser {
namespace {

using tree::object;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Accepts the operator names "!" and "++?", any backtick-quoted name of two or more characters
// whatever it holds, or a non-empty run of ASCII letters, digits and the characters "+-.@_`".
bool is_call_name(std::string_view name) {
  if (name == "!" || name == "++?") return true;
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') return true;
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_alnum(c) || std::string_view("+-.@_`").find(c) != std::string_view::npos;
  });
}

// Accepts a backtick-quoted name, or ASCII letters, digits and underscores only, so "col0"
// qualifies but "a.b" does not.
bool is_field_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') return true;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '_'; });
}

ParsingException parenthesis_error(const SpanString& text, std::size_t index) {
  return ParsingException("Parenthesis matches nothing.", text.slice(index, index + 1));
}

}  // namespace

// Splits text of the form Name<open>inside<close> into its name and the span inside the brackets.
// Text of any other form yields nothing so that the caller can try its next alternative, and only
// a bracket that matches nothing is an error.
ParseResult<std::optional<GenericCall>> parse_generic_call(const SpanString& text, char open,
                                                           char close) {
  const SpanString call = strip(text);
  const std::string_view v = call.view();
  if (v.empty()) return std::nullopt;
  std::string name;
  std::size_t open_index = 0;
  // The name "->" must be followed at once by the open bracket, and the inside starts at index 3.
  if (v.starts_with("->")) {
    if (v.size() == 2 || v[2] != open) return std::nullopt;
    name = "->";
    open_index = 2;
  } else if (v.find(open) == std::string_view::npos && walks_cleanly(call)) {
    // No bracket to find and nothing to fail at: every expression that is no call of this kind
    // asks, and a walk's answer for the span is kept.
    return std::nullopt;
  } else {
    Traverser traverser(call);
    std::optional<std::size_t> found;
    // Steps at depth 0 belong to the name. The first step at depth 1 whose state is `open` marks
    // the call's bracket, while backtick and brace states before it are passed over. Any other
    // nested state before it means the text is not a call of this kind.
    while (auto step = traverser.next()) {
      // An unbalanced bracket is an error pointing at the failing character, not a no-match.
      if (step->status != TraverseStatus::Ordinary) {
        return std::unexpected(parenthesis_error(call, step->index));
      }
      if (step->depth == 0) continue;
      if (step->depth == 1) {
        if (step->state == open) {
          found = step->index;
          break;
        }
        if (step->state == '`' || step->state == '{') continue;
        return std::nullopt;
      }
      if (step->state != '`') return std::nullopt;
    }
    if (!found) return std::nullopt;
    open_index = *found;
    name = std::string(v.substr(0, open_index));
    if (!is_call_name(name)) return std::nullopt;
    // The bare characters "=" and "~" fail is_call_name, so only their backticked spellings reach
    // this point, and these are unquoted here.
    if (name == "`=`") name = "=";
    if (name == "`~`") name = "~";
  }
  // The text must end with the close bracket as a character separate from the open one. For "f("
  // the open bracket is at index 1 and the size is 2, so there is no match, while "f()" matches
  // with an empty inside.
  if (v.back() != close || open_index + 1 >= v.size()) return std::nullopt;
  const SpanString inside = call.slice(open_index + 1, v.size() - 1);
  // The inside must balance on its own: "f(a)(b)" finds its bracket at index 1 and ends with ")",
  // but the inside "a)(b" is not whole, so there is no match.
  if (!is_whole(inside)) return std::nullopt;
  return GenericCall{std::move(name), inside};
}

// Call fields are read as a call's record: rest fields are allowed, while aggregation is allowed
// only when the caller permits it.
Match parse_call(const SpanString& text, bool aggregation_allowed, int depth) {
  QUORVEL_TRY(auto found, parse_generic_call(text, '(', ')'));
  if (!found) return std::nullopt;
  QUORVEL_TRY(auto record,
              parse_record_internals(found->inside, false, aggregation_allowed, depth));
  return object(keys::kPredicateName, Json(std::move(found->name)), keys::kRecord,
                std::move(record));
}

// A record literal keeps the braces and reads its fields with rest fields and aggregation refused.
// Its result is the "field_value" object itself.
Match parse_record(const SpanString& text, int depth) {
  const SpanString record = strip(text);
  const std::string_view v = record.view();
  if (v.size() < 2 || v.front() != '{' || v.back() != '}') return std::nullopt;
  const SpanString inside = record.slice(1, v.size() - 1);
  if (!is_whole(inside)) return std::nullopt;
  QUORVEL_TRY(auto fields, parse_record_internals(inside, true, false, depth));
  return fields;
}

ParseResult<Json> parse_record_internals(const SpanString& text, bool is_record_literal,
                                         bool aggregation_allowed, int depth) {
  const support::StackLevel stack_level;
  const SpanString list = strip_spaces(text);
  // More than one piece means the field text holds ":-", so it is a rule, not a record.
  QUORVEL_TRY(auto rule_pieces, split_raw(list, ":-"));
  if (rule_pieces.size() > 1) {
    return std::unexpected(ParsingException("Unexpected :- in record internals.", list));
  }
  // An empty field list, as in "f()", yields an empty "field_value" array.
  if (list.empty() || !is_whole(list)) return object(keys::kFieldValue, Json::empty_array());
  QUORVEL_TRY(auto pieces, split(list, ","));

  Json::Array fields;
  fields.reserve(pieces.size());
  std::vector<std::string> names;  // the fields read so far, as a rest field excepts them
  names.reserve(pieces.size());
  bool positional_allowed = true;
  bool rest_seen = false;
  // Order is enforced as the pieces go: positional fields come first, then named or aggregated
  // fields, and a rest field comes last.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const SpanString& piece = (pieces)[i];
    const std::string_view v = piece.view();
    if (rest_seen) {
      return std::unexpected(ParsingException("Field ..<rest_of> must go last.", piece));
    }
    // "..expr" reads the remaining fields as field "*". For "f(a, b: x, ..r)" its except list is
    // ["col0", "b"], the names read before it.
    if (v.starts_with("..")) {
      if (is_record_literal) {
        return std::unexpected(ParsingException(
            "Field ..<rest_of> in record literals is not currently supported.", piece));
      }
      QUORVEL_TRY(auto value, parse_expression(strip(piece.slice(2, v.size())), depth));
      Json field = tree::field("*", keys::kExpression, std::move(value));
      if (!names.empty()) {
        Json::Array except;
        for (std::string& name : names) except.push_back(Json(std::move(name)));
        field.set(keys::kExcept, Json(std::move(except)));
      }
      fields.push_back(std::move(field));
      rest_seen = true;
      positional_allowed = false;
      continue;
    }

    QUORVEL_TRY(auto named, split_in_one_or_two(piece, ":"));
    // When the text before ":" is no field name, the piece is tried as aggregated or positional
    // instead.
    if (named.second && is_field_name(named.first.view())) {
      const SpanString& name = named.first;
      const std::string_view name_text = name.view();
      if (name_text.find('$') != std::string_view::npos) {
        return std::unexpected(ParsingException("A field name may not hold '$'.", name));
      }
      SpanString value_text = *named.second;
      // Because the shorthand parses the name itself as an expression, names that would not read
      // as a plain variable are refused.
      if (value_text.empty()) {  // `name:` stands for `name: name`
        if (name_text.front() >= 'A' && name_text.front() <= 'Z') {
          return std::unexpected(
              ParsingException("Record fields may not start with capital letter.", name));
        }
        if (name_text.front() == '`') {
          return std::unexpected(
              ParsingException("Backticks in variable names are disallowed.", name));
        }
        value_text = name;
      }
      QUORVEL_TRY(auto value, parse_expression(value_text, depth));
      fields.push_back(tree::field(Json(name_text), keys::kExpression, std::move(value)));
      names.emplace_back(name_text);
      positional_allowed = false;
      continue;
    }

    // For "n? += x" the name is "n", the operator is the operation's text before its first "=",
    // and the argument is "x". The heritage keeps the operation's whole text.
    QUORVEL_TRY(auto aggregated, split_in_one_or_two(piece, "?"));
    if (aggregated.second) {
      if (!aggregation_allowed) {
        return std::unexpected(ParsingException(
            "Aggregation of fields is only allowed in the head of a rule.", piece));
      }
      if (aggregated.first.empty()) {
        return std::unexpected(ParsingException("Aggregated fields have to be named.", piece));
      }
      const SpanString& operation = *aggregated.second;
      QUORVEL_TRY(auto sides, split_at_first(operation, "="));
      if (!sides) {
        return std::unexpected(
            ParsingException("An aggregated field needs an operator: `n? += x`.", operation));
      }
      QUORVEL_TRY(auto argument, parse_expression(sides->second, depth));
      Json aggregation =
          object(keys::kOperator, Json(sides->first.view()), keys::kArgument, std::move(argument),
                 keys::kExpressionHeritage, Json(operation.view()));
      const std::string_view name = aggregated.first.view();
      fields.push_back(tree::field(Json(name), keys::kAggregation, std::move(aggregation)));
      names.emplace_back(name);
      positional_allowed = false;
      continue;
    }

    // Any named, aggregated or rest field before this piece forbids it.
    if (!positional_allowed) {
      return std::unexpected(ParsingException(
          "Positional argument can not go after non-positional arguments.", piece));
    }
    QUORVEL_TRY(auto value, parse_expression(piece, depth));
    // The key is the piece's index, which equals its position because positional fields must come
    // first.
    fields.push_back(tree::field(Json(i), keys::kExpression, std::move(value)));
    names.push_back(field_name(Json(i)));
  }
  return object(keys::kFieldValue, Json(std::move(fields)));
}

std::string field_name(const Json& field) {
  // A positional index 2 gives "col2".
  if (field.is_int()) return "col" + std::to_string(field.as_int());
  return field.as_str();
}

}  // namespace quorvel::parser

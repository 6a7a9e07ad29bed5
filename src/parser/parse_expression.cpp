// Value expressions: the dispatcher over every form in its fixed order, infix operators, field
// access, array subscripts and if-then-else.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/traverse.h"
#include "support/stack_guard.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::parser {
namespace {

using tree::array;
using tree::object;

std::string nesting_message() {
  return "Expression is nested too deeply: the parser follows at most " +
         std::to_string(kMaxNesting) + " levels of nesting.";
}

// Loosest first: an operator earlier in the list ends up higher in the tree.
constexpr std::array<std::string_view, 23> kOperators = {
    "||",       "&&",   "->",  "==", "<=", ">=", "<", ">", "!=", "=", "~", " in ",
    " is not ", " is ", "++?", "++", "+",  "-",  "*", "/", "%",  "^", "!"};

constexpr std::array<std::string_view, 1> kExpressionDisallowed = {"~"};

// Wraps a recogniser's tree under `key`; passes errors and no match on.
Match wrap(Match found, std::string_view key) {
  if (!found || !*found) return found;
  return object(key, std::move(**found));
}

bool is_operator_character(char c) {
  return std::string_view("+-*/%^!=<>&|~").find(c) != std::string_view::npos;
}

// Whether the text before an occurrence of "-" ends with an operator, making that "-" a sign.
bool follows_operator(const SpanString& text, std::size_t occurrence_offset) {
  const SpanString before = strip(span_between(text, text.start(), occurrence_offset));
  return !before.empty() && is_operator_character(before.view().back());
}

// Whether the "+" or "-" at `offset` is the sign of a number's exponent, as in 1.5e-3: an "e"
// right before it, a mantissa of digits (and at most one dot) before that which no name
// character precedes, and a digit right after it. Such a sign never splits an expression.
bool is_exponent_sign(std::string_view text, std::size_t offset) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (offset < 2 || offset + 1 >= text.size() || !digit(text[offset + 1])) return false;
  if (text[offset - 1] != 'e' && text[offset - 1] != 'E') return false;
  std::size_t begin = offset - 1;
  bool seen_digit = false;
  bool seen_dot = false;
  while (begin > 0) {
    const char c = text[begin - 1];
    if (digit(c)) {
      seen_digit = true;
    } else if (c == '.' && !seen_dot) {
      seen_dot = true;
    } else {
      break;
    }
    --begin;
  }
  if (!seen_digit) return false;
  if (begin == 0) return true;
  const char before = text[begin - 1];
  const bool name_character = (before >= 'a' && before <= 'z') ||
                              (before >= 'A' && before <= 'Z') || digit(before) || before == '_' ||
                              before == '.' || static_cast<unsigned char>(before) >= 0x80;
  return !name_character;
}

bool is_subscript_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

ParsingException nesting_error(const SpanString& text) {
  return ParsingException(nesting_message(), text.slice(0, 1));
}

bool is_nesting_error(const ParsingException& error) { return error.message == nesting_message(); }

ParseResult<void> check_nesting(const SpanString& text) {
  if (nesting_depth(text) <= static_cast<std::size_t>(kMaxNesting)) return {};
  Traverser traverser(text);
  while (auto step = traverser.next()) {
    if (step->depth > static_cast<std::size_t>(kMaxNesting)) {
      return std::unexpected(nesting_error(text.slice(step->index, text.size())));
    }
  }
  return {};
}

std::span<const std::string_view> default_operators() { return kOperators; }

ParseResult<Json> parse_expression(const SpanString& text, int depth) {
  const support::StackLevel stack_level;
  if (depth >= kMaxNesting) return std::unexpected(nesting_error(text));
  if (depth == 0) {
    if (auto nesting = check_nesting(text); !nesting) return std::unexpected(nesting.error());
  }
  const int inner = depth + 1;
  Match found = std::nullopt;
  auto attempt = [&](auto&& recogniser) {
    if (found && !*found) found = recogniser();
  };
  if (text.view().starts_with("combine ")) {
    attempt([&] { return wrap(parse_combine(text, inner), keys::kCombine); });
  }
  attempt([&] { return wrap(parse_implication(text, inner), keys::kImplication); });
  attempt([&] { return wrap(parse_literal(text, inner), keys::kLiteral); });
  attempt([&] { return wrap(parse_variable(text), keys::kVariable); });
  attempt([&] { return wrap(parse_record(text, inner), keys::kRecord); });
  attempt([&]() -> Match {
    Match implication = parse_propositional_implication(text, inner);
    if (!implication || !*implication) return implication;
    Json* predicate = (*implication)->find_mut(keys::kPredicate);
    if (predicate == nullptr) return std::nullopt;
    return object(keys::kCall, std::move(*predicate));
  });
  attempt([&] { return wrap(parse_call(text, false, inner), keys::kCall); });
  attempt([&] { return wrap(parse_ultra_concise_combine(text, inner), keys::kCombine); });
  attempt([&] {
    return wrap(parse_infix(text, std::nullopt, kExpressionDisallowed, inner), keys::kCall);
  });
  attempt([&] { return wrap(parse_subscript(text, inner), keys::kSubscript); });
  attempt([&] { return parse_negation_expression(text, inner); });
  attempt([&] { return wrap(parse_array_sub(text, inner), keys::kCall); });
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) {
    return std::unexpected(ParsingException("Could not parse expression of a value.", text));
  }
  Json node = std::move(**found);
  node.set(keys::kExpressionHeritage, Json(text.view()));
  return node;
}

Match parse_infix(const SpanString& text,
                  std::optional<std::span<const std::string_view>> operators,
                  std::span<const std::string_view> disallowed, int depth) {
  const support::StackLevel stack_level;
  for (std::string_view op : operators.value_or(default_operators())) {
    if (std::find(disallowed.begin(), disallowed.end(), op) != disallowed.end()) continue;
    QUORVEL_TRY(auto pieces, split_raw(text, op));
    if (pieces.size() < 2) continue;
    // Each level of the descent takes at most a couple of these occurrences, so a longer chain
    // can only end in the nesting error: give it now rather than after hundreds of passes.
    if (pieces.size() > 2 * static_cast<std::size_t>(kMaxNesting - depth) + 2) {
      return std::unexpected(nesting_error(text));
    }
    // Occurrence k lies between piece k - 1 and piece k; split at the last one.
    std::size_t k = pieces.size() - 1;
    if (op == "-" || op == "+") {
      auto skipped = [&](std::size_t occurrence) {
        const std::size_t offset = pieces[occurrence - 1].stop() - text.start();
        if (is_exponent_sign(text.view(), offset)) return true;
        return op == "-" && follows_operator(text, pieces[occurrence - 1].stop());
      };
      while (k >= 1 && skipped(k)) --k;
      if (k == 0) continue;
    }
    const SpanString left = span_between(text, text.start(), (pieces)[k - 1].stop());
    const SpanString right = span_between(text, (pieces)[k].start(), text.stop());
    if (op == "~" && !left.empty() && left.view().back() == '!') continue;  // "!~" is one operator
    const SpanString left_text = strip(left);
    const SpanString right_text = strip(right);
    if (left_text.empty() && (op == "!" || op == "-")) {
      QUORVEL_TRY(auto operand, parse_record_internals(right_text, false, false, depth));
      return object(keys::kPredicateName, Json(op), keys::kRecord, std::move(operand));
    }
    if (left_text.empty() && op == "~") return std::nullopt;
    QUORVEL_TRY(auto left_tree, parse_expression(left_text, depth));
    QUORVEL_TRY(auto right_tree, parse_expression(right_text, depth));
    return object(keys::kPredicateName, Json(support::trim_blanks(op)), keys::kRecord,
                  object(keys::kFieldValue,
                         array(tree::field("left", keys::kExpression, std::move(left_tree)),
                               tree::field("right", keys::kExpression, std::move(right_tree)))));
  }
  return std::nullopt;
}

Match parse_subscript(const SpanString& text, int depth) {
  QUORVEL_TRY(auto pieces, split_raw(text, "."));
  if (pieces.size() < 2) return std::nullopt;
  // As for operators: each level takes one dot (two when a number is subscripted), so a longer
  // chain can only end in the nesting error, after a pass over the whole text at every level.
  if (pieces.size() > 2 * static_cast<std::size_t>(kMaxNesting - depth) + 2) {
    return std::unexpected(nesting_error(text));
  }
  const SpanString record_text =
      strip(span_between(text, text.start(), (pieces)[pieces.size() - 2].stop()));
  QUORVEL_TRY(auto record, parse_expression(record_text, depth));
  const std::string_view name = pieces.back().view();
  if (!is_subscript_name(name)) {
    return std::unexpected(ParsingException("Subscript must be lowercase.", text));
  }
  return object(
      keys::kRecord, std::move(record), keys::kSubscript,
      object(keys::kLiteral, object(keys::kTheSymbol, object(keys::kSymbol, Json(name)))));
}

Match parse_array_sub(const SpanString& text, int depth) {
  QUORVEL_TRY(auto found, parse_generic_call(text, '[', ']'));
  if (!found) return std::nullopt;
  QUORVEL_TRY(auto indexes, parse_record_internals(found->inside, false, false, depth));
  // The subscripted text is a source text of its own: its heritage and errors refer to it alone.
  QUORVEL_TRY(auto subscripted, parse_expression(SpanString(std::move(found->name)), depth));
  Json::Array& entries = indexes.at_mut(keys::kFieldValue).as_array_mut();
  if (entries.empty()) {
    return std::unexpected(ParsingException("Array subscription needs at least one index.", text));
  }
  // Every index after the first nests the Element calls one level deeper.
  if (entries.size() - 1 >= static_cast<std::size_t>(kMaxNesting - depth)) {
    return std::unexpected(nesting_error(text));
  }
  Json element = std::move(subscripted);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Json& entry = entries[k];
    const Json& field = entry[keys::kField];
    if (!field.is_int() || field.as_int() != static_cast<std::int64_t>(k)) {
      return std::unexpected(
          ParsingException("Array subscription must only have positional arguments.", text));
    }
    entry.set(keys::kField, Json(1));
    Json first = k == 0 ? std::move(element) : object(keys::kCall, std::move(element));
    Json fields =
        array(tree::field(Json(0), keys::kExpression, std::move(first)), std::move(entry));
    element = object(keys::kPredicateName, "Element", keys::kRecord,
                     object(keys::kFieldValue, std::move(fields)));
  }
  return element;
}

Match parse_implication(const SpanString& text, int depth) {
  const std::string_view v = text.view();
  if (!v.starts_with("if ") && !v.starts_with("if\n")) return std::nullopt;
  QUORVEL_TRY(auto branches, split(text.slice(3, text.size()), "else if"));
  QUORVEL_TRY(auto last, split_in_two(branches.back(), "else"));
  branches.back() = last.first;
  Json::Array entries;
  for (const SpanString& branch : branches) {
    QUORVEL_TRY(auto parts, split_in_two(branch, "then"));
    QUORVEL_TRY(auto condition, parse_expression(parts.first, depth));
    QUORVEL_TRY(auto consequence, parse_expression(parts.second, depth));
    entries.push_back(
        object(keys::kCondition, std::move(condition), keys::kConsequence, std::move(consequence)));
  }
  QUORVEL_TRY(auto otherwise, parse_expression(last.second, depth));
  return object(keys::kIfThen, Json(std::move(entries)), keys::kOtherwise, std::move(otherwise));
}

}  // namespace quorvel::parser

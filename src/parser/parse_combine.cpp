// Combines, the nested aggregations: `combine Op= value :- body`, `x Op= value :- body` and
// `Op{value :- body}`, all built into one object shaped like a rule of the predicate "Combine".
#include <string_view>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/readers.h"
#include "parser/traverse.h"
#include "support/try.h"

namespace quorvel::parser {
namespace {

using tree::array;
using tree::object;

// {"conjunct": [...]}: the body cut at every top-level ",", one proposition per piece.
ParseResult<Json> combine_body(const SpanString& text, int depth) {
  // Each piece between the commas is parsed as its own proposition at the same depth. The first
  // piece that fails ends the loop and its error is returned as is.
  QUORVEL_TRY(auto pieces, split(text, ","));
  Json::Array conjuncts;
  conjuncts.reserve(pieces.size());
  for (const SpanString& piece : pieces) {
    QUORVEL_TRY(auto conjunct, parse_proposition(piece, depth));
    conjuncts.push_back(std::move(conjunct));
  }
  return object(keys::kConjunct, Json(std::move(conjuncts)));
}

// The body after ":-" when there is one.
ParseResult<std::optional<Json>> optional_body(const std::optional<SpanString>& text, int depth) {
  if (!text) return std::optional<Json>();
  // With no ":-" text the result is an empty optional, not an empty conjunct list, so
  // build_tree_for_combine then adds no body at all.
  auto conjuncts = combine_body(*text, depth);
  if (!conjuncts) return std::unexpected(std::move(conjuncts.error()));
  return std::optional<Json>(std::move(*conjuncts));
}

// The value and the optional body of `value :- body`, then the combine object.
ParseResult<Json> value_and_body(const SpanString& text, std::string_view operator_text,
                                 const SpanString& full_text, int depth) {
  // The value is the text before ":-" and the body is what follows, if anything; for "x :- P(x)"
  // the value is "x" and the body is "P(x)".
  QUORVEL_TRY(auto parts, split_in_one_or_two(text, ":-"));
  QUORVEL_TRY(auto value, parse_expression(parts.first, depth));
  QUORVEL_TRY(auto body, optional_body(parts.second, depth));
  return build_tree_for_combine(std::move(value), operator_text, std::move(body), full_text);
}

// Only ASCII letters a to z count here.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

Json build_tree_for_combine(Json value, std::string_view operator_text, std::optional<Json> body,
                            const SpanString& full_text) {
  // The same full text goes both to the aggregation's expression heritage and to the combine's
  // full text.
  const Json text(full_text.view());
  Json aggregation = object(keys::kOperator, Json(operator_text), keys::kArgument, std::move(value),
                            keys::kExpressionHeritage, text);
  // The value becomes the single field kValueColumn of a "Combine" head, and the combine is always
  // marked distinct.
  Json combine = object(
      keys::kHead,
      object(keys::kPredicateName, "Combine", keys::kRecord,
             object(keys::kFieldValue,
                    array(tree::field(kValueColumn, keys::kAggregation, std::move(aggregation))))),
      keys::kDistinctDenoted, Json(true), keys::kFullText, text);
  if (body) combine.set(keys::kBody, object(keys::kConjunction, std::move(*body)));
  return combine;
}

Match parse_combine(const SpanString& text, int depth) {
  if (!text.view().starts_with("combine ")) return std::nullopt;
  // "combine " is eight bytes, so rest begins just after the space and also serves as the full
  // text, e.g. "+= x :- P(x)".
  const SpanString rest = text.slice(8, text.size());
  QUORVEL_TRY(auto parts, split_in_one_or_two(rest, ":-"));
  // The operator is everything before the first "=", so "+= x" gives "+". Since "combine " already
  // matched, a missing "=" is an error, not a no-match.
  QUORVEL_TRY(auto sides, split_at_first(parts.first, "="));
  if (!sides) {
    return std::unexpected(
        ParsingException("A combine needs an operator: `combine += x`.", parts.first));
  }
  QUORVEL_TRY(auto value, parse_expression(sides->second, depth));
  QUORVEL_TRY(auto body, optional_body(parts.second, depth));
  return build_tree_for_combine(std::move(value), sides->first.view(), std::move(body), rest);
}

Match parse_concise_combine(const SpanString& text, int depth) {
  QUORVEL_TRY(auto sides, split_at_first(text, "="));
  if (!sides) return std::nullopt;
  const auto& [left, right] = *sides;
  // Declining when the right side begins with "=" also keeps a comparison like "a == b" out.
  if (right.view().starts_with("=")) return std::nullopt;  // a == b
  QUORVEL_TRY(auto words, split_on_whitespace(left));
  if (words.size() < 2) return std::nullopt;
  const std::string_view operator_text = words.back().view();
  // These cut-offs keep "!=", "<=" and ">=" from being read as combine operators.
  if (operator_text == "!" || operator_text == "<" || operator_text == ">") return std::nullopt;
  if (is_lower(operator_text.front())) return std::nullopt;
  // The variable runs from the text start to the end of the word before the operator, so "a b +="
  // keeps "a b" whole.
  const SpanString variable = span_between(text, text.start(), (words)[words.size() - 2].stop());
  QUORVEL_TRY(auto left_tree, parse_expression(variable, depth));
  QUORVEL_TRY(auto combine, value_and_body(right, operator_text, text, depth));
  return object(
      keys::kLeftHandSide, std::move(left_tree), keys::kRightHandSide,
      object(keys::kCombine, std::move(combine), keys::kExpressionHeritage, Json(text.view())));
}

Match parse_ultra_concise_combine(const SpanString& text, int depth) {
  // For "Sum{x :- P(x)}" the name "Sum" is the operator and "x :- P(x)" is the value and body.
  QUORVEL_TRY(auto found, parse_generic_call(text, '{', '}'));
  if (!found) return std::nullopt;
  QUORVEL_TRY(auto combine, value_and_body(found->inside, found->name, text, depth));
  return combine;
}

}  // namespace quorvel::parser

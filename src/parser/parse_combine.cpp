// Combines, the nested aggregations: `combine Op= value :- body`, `x Op= value :- body` and
// `Op{value :- body}`, all built into one object shaped like a rule of the predicate "Combine".
#include <string_view>

#include "parser/parse_internal.h"
#include "parser/traverse.h"

namespace quorvel::parser {
namespace {

using tree::array;
using tree::object;

// {"conjunct": [...]}: the body cut at every top-level ",", one proposition per piece.
ParseResult<Json> combine_body(const SpanString& text, int depth) {
  auto pieces = split(text, ",");
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  Json::Array conjuncts;
  conjuncts.reserve(pieces->size());
  for (const SpanString& piece : *pieces) {
    auto conjunct = parse_proposition(piece, depth);
    if (!conjunct) return std::unexpected(std::move(conjunct.error()));
    conjuncts.push_back(std::move(*conjunct));
  }
  return object("conjunct", Json(std::move(conjuncts)));
}

// The body after ":-" when there is one.
ParseResult<std::optional<Json>> optional_body(const std::optional<SpanString>& text, int depth) {
  if (!text) return std::optional<Json>();
  auto conjuncts = combine_body(*text, depth);
  if (!conjuncts) return std::unexpected(std::move(conjuncts.error()));
  return std::optional<Json>(std::move(*conjuncts));
}

// The value and the optional body of `value :- body`, then the combine object.
ParseResult<Json> value_and_body(const SpanString& text, std::string_view operator_text,
                                 const SpanString& full_text, int depth) {
  auto parts = split_in_one_or_two(text, ":-");
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto value = parse_expression(parts->first, depth);
  if (!value) return std::unexpected(std::move(value.error()));
  auto body = optional_body(parts->second, depth);
  if (!body) return std::unexpected(std::move(body.error()));
  return build_tree_for_combine(std::move(*value), operator_text, std::move(*body), full_text);
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

Json build_tree_for_combine(Json value, std::string_view operator_text, std::optional<Json> body,
                            const SpanString& full_text) {
  const Json text(full_text.view());
  Json aggregation = object("operator", Json(operator_text), "argument", std::move(value),
                            "expression_heritage", text);
  Json combine = object(
      "head",
      object("predicate_name", "Combine", "record",
             object("field_value",
                    array(tree::field("pemora_value", "aggregation", std::move(aggregation))))),
      "distinct_denoted", Json(true), "full_text", text);
  if (body) combine.set("body", object("conjunction", std::move(*body)));
  return combine;
}

Match parse_combine(const SpanString& text, int depth) {
  if (!text.view().starts_with("combine ")) return std::nullopt;
  const SpanString rest = text.slice(8, text.size());
  auto parts = split_in_one_or_two(rest, ":-");
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto sides = split_at_first(parts->first, "=");
  if (!sides) return std::unexpected(std::move(sides.error()));
  if (!*sides) {
    return std::unexpected(
        ParsingException("A combine needs an operator: `combine += x`.", parts->first));
  }
  auto value = parse_expression((*sides)->second, depth);
  if (!value) return std::unexpected(std::move(value.error()));
  auto body = optional_body(parts->second, depth);
  if (!body) return std::unexpected(std::move(body.error()));
  return build_tree_for_combine(std::move(*value), (*sides)->first.view(), std::move(*body), rest);
}

Match parse_concise_combine(const SpanString& text, int depth) {
  auto sides = split_at_first(text, "=");
  if (!sides) return std::unexpected(std::move(sides.error()));
  if (!*sides) return std::nullopt;
  const auto& [left, right] = **sides;
  if (right.view().starts_with("=")) return std::nullopt;  // a == b
  auto words = split_on_whitespace(left);
  if (!words) return std::unexpected(std::move(words.error()));
  if (words->size() < 2) return std::nullopt;
  const std::string_view operator_text = words->back().view();
  if (operator_text == "!" || operator_text == "<" || operator_text == ">") return std::nullopt;
  if (is_lower(operator_text.front())) return std::nullopt;
  const SpanString variable = span_between(text, text.start(), (*words)[words->size() - 2].stop());
  auto left_tree = parse_expression(variable, depth);
  if (!left_tree) return std::unexpected(std::move(left_tree.error()));
  auto combine = value_and_body(right, operator_text, text, depth);
  if (!combine) return std::unexpected(std::move(combine.error()));
  return object("left_hand_side", std::move(*left_tree), "right_hand_side",
                object("combine", std::move(*combine), "expression_heritage", Json(text.view())));
}

Match parse_ultra_concise_combine(const SpanString& text, int depth) {
  auto found = parse_generic_call(text, '{', '}');
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  auto combine = value_and_body((*found)->inside, (*found)->name, text, depth);
  if (!combine) return std::unexpected(std::move(combine.error()));
  return std::move(*combine);
}

}  // namespace quorvel::parser

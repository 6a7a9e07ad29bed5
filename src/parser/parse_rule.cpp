// One rule statement: the head call with its value or aggregated value, the denotations written
// after it, and the body after ":-".
#include <array>
#include <string_view>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/readers.h"
#include "parser/traverse.h"
#include "support/try.h"

namespace quorvel::parser {
namespace {

using tree::object;

// One keyword a rule head may end with, whether it takes a record of fields, and the rule key it
// sets.
struct DenotationKeyword {
  std::string_view keyword;
  bool has_value;
  std::string_view rule_key;
};

// Cut in this order: each keyword must stand after the ones cut later.
constexpr std::array<DenotationKeyword, 5> kDenotations = {{
    {"couldbe", false, keys::kCouldbeDenoted},
    {"cantbe", false, keys::kCantbeDenoted},
    {"shouldbe", false, keys::kShouldbeDenoted},
    {"limit", true, keys::kLimitDenoted},
    {"order_by", true, keys::kOrderbyDenoted},
}};

bool has_aggregated_field(const Json& call) {
  // Looks at every field of the head call, positional or named, for an aggregated value; the
  // record's field list is expected to be an array.
  for (const Json& field : call[keys::kRecord][keys::kFieldValue].as_array()) {
    if (field[keys::kValue].contains(keys::kAggregation)) return true;
  }
  return false;
}

}  // namespace

ParseResult<Json> parse_rule(const SpanString& statement) {
  if (auto nesting = check_nesting(statement); !nesting) return std::unexpected(nesting.error());
  QUORVEL_TRY(auto pieces, split(statement, ":-"));
  // More than one ":-" is an error; with none the rule has no body.
  if (pieces.size() > 2) {
    return std::unexpected(
        ParsingException("Too many :- in a rule. Did you forget semicolon?", statement));
  }
  SpanString head = (pieces)[0];

  Json rule = Json::empty_object();
  // Each keyword is cut from the end of the head in table order: in "F(x) limit 10 couldbe",
  // couldbe is cut first, leaving "F(x) limit 10", then limit takes " 10" as its record; "F(x)
  // couldbe limit 10" fails, since text follows couldbe.
  for (const DenotationKeyword& denotation : kDenotations) {
    QUORVEL_TRY(auto grabbed, grab_denotation(head, denotation.keyword, denotation.has_value));
    head = grabbed.head;
    if (!grabbed.found) continue;
    // A keyword without fields is stored as true.
    rule.set(denotation.rule_key, grabbed.value ? std::move(*grabbed.value) : Json(true));
  }

  QUORVEL_TRY(auto distinct_pieces, split(head, "distinct"));
  // "distinct" must end what is left of the head: "F(x) distinct" splits into "F(x) " and an empty
  // piece; any text after it is an error.
  const bool written_distinct = distinct_pieces.size() == 2 && (distinct_pieces)[1].empty();
  if (!written_distinct && distinct_pieces.size() != 1) {
    return std::unexpected(
        ParsingException("Can not parse rule head. Something is wrong with distinct.", head));
  }
  QUORVEL_TRY(auto call,
              parse_head_call(written_distinct ? (distinct_pieces)[0] : head, written_distinct));
  // An aggregating head makes the rule distinct even when "distinct" is not written.
  const bool distinct = written_distinct || call.aggregating;

  rule.set(keys::kHead, std::move(call.call));
  if (distinct) rule.set(keys::kDistinctDenoted, Json(true));
  if (pieces.size() == 2) {
    QUORVEL_TRY(auto body, parse_proposition((pieces)[1]));
    rule.set(keys::kBody, std::move(body));
  }
  // The full text is the whole statement, denotations and body included.
  rule.set(keys::kFullText, Json(statement.view()));
  return rule;
}

ParseResult<Denotation> grab_denotation(const SpanString& head, std::string_view keyword,
                                        bool has_value) {
  QUORVEL_TRY(auto pieces, split(head, keyword));
  // A keyword written twice splits the head in three and is an error.
  if (pieces.size() > 2) return std::unexpected(ParsingException("Too many denotations.", head));
  if (pieces.size() == 1) return Denotation{head, false, std::nullopt};
  const SpanString& after = (pieces)[1];
  if (!has_value) {
    if (!after.empty()) {
      return std::unexpected(ParsingException("Too many denotations or incorrect place.", head));
    }
    return Denotation{(pieces)[0], true, std::nullopt};
  }
  const SpanString fields = strip(after);
  // The fields of a denotation are written without parentheses: "limit 10" rather than
  // "limit(10)".
  if (fields.view().starts_with("(")) {
    return std::unexpected(ParsingException("Can not parse denotations when extracting.", head));
  }
  QUORVEL_TRY(auto value, parse_record_internals(fields, false, false));
  return Denotation{(pieces)[0], true, std::move(value)};
}

ParseResult<HeadCall> parse_head_call(const SpanString& head, bool is_distinct) {
  // The call runs from the start of the head through the parenthesis that closes its first
  // top-level "(".
  Traverser traverser(head);
  bool opened = false;
  std::optional<std::size_t> closing;
  while (auto step = traverser.next()) {
    if (step->status != TraverseStatus::Ordinary) {
      return std::unexpected(ParsingException("Parenthesis matches nothing.",
                                              head.slice(step->index, step->index + 1)));
    }
    if (!opened) {
      // The call opens at the first "(" at depth 1 and closes where the depth comes back to 0.
      opened = step->depth == 1 && step->state == '(';
    } else if (step->depth == 0) {
      closing = step->index;
      break;
    }
  }
  if (!opened) return std::unexpected(ParsingException("Found no call in rule head.", head));
  // With no closing parenthesis a one-byte slice is still passed to parse_call, so its own error
  // or the one below names that spot.
  const SpanString call_text = closing ? head.slice(0, *closing + 1) : head.slice(0, 1);
  QUORVEL_TRY(auto call, parse_call(call_text, true));
  if (!call || !closing) {
    return std::unexpected(ParsingException("Could not parse predicate call.", call_text));
  }
  Json& fields = call->at_mut(keys::kRecord).at_mut(keys::kFieldValue);

  const SpanString rest = head.slice(*closing + 1, head.size());
  QUORVEL_TRY(auto sides, split_at_first(rest, "="));
  if (sides) {
    QUORVEL_TRY(auto value, parse_expression(sides->second));
    // "F(x) = v" gives an empty operator and a plain value field; "F(x) Sum= v" puts an
    // aggregation with operator Sum at kValueColumn and returns at once.
    if (!sides->first.empty()) {  // Op= value aggregates, and makes the rule distinct
      fields.push_back(
          tree::field(kValueColumn, keys::kAggregation,
                      object(keys::kOperator, Json(sides->first.view()), keys::kArgument,
                             std::move(value), keys::kExpressionHeritage, Json(rest.view()))));
      return HeadCall{std::move(*call), true};
    }
    fields.push_back(tree::field(kValueColumn, keys::kExpression, std::move(value)));
  } else {
    const SpanString unexpected = strip(rest);
    if (!unexpected.empty()) {
      return std::unexpected(
          ParsingException("Unexpected text in the head of a rule.", unexpected));
    }
  }
  // Aggregations written among the call's own fields also need a distinct rule; the Op= form
  // returned above and is never checked here.
  if (!is_distinct && has_aggregated_field(*call)) {
    return std::unexpected(ParsingException(
        "Aggregation appears in a non-distinct predicate. Did you forget distinct?", call_text));
  }
  return HeadCall{std::move(*call), false};
}

}  // namespace quorvel::parser

// Conditions: disjunctions, conjunctions, implications, calls, unifications, inclusions,
// negations and bare conditions, tried in a fixed order; and the tree of a negation.
#include <array>
#include <string_view>

#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/readers.h"
#include "parser/traverse.h"
#include "support/stack_guard.h"
#include "support/try.h"

namespace quorvel::parser {
namespace {

using tree::array;
using tree::object;

// The logical operators, tried on their own before the unifications and inclusions, while the
// default table comes after them.
constexpr std::array<std::string_view, 2> kLogicalOperators = {"&&", "||"};

// {"conjunction": {"conjunct": [...]}} of the propositions of `pieces`.
ParseResult<Json> conjunction_of(const std::vector<SpanString>& pieces, int depth) {
  // Each piece is parsed as a whole proposition; a single piece still gives a conjunction of one,
  // which negation_tree needs as its body.
  Json::Array conjuncts;
  conjuncts.reserve(pieces.size());
  for (const SpanString& piece : pieces) {
    QUORVEL_TRY(auto conjunct, parse_proposition(piece, depth));
    conjuncts.push_back(std::move(conjunct));
  }
  return object(keys::kConjunction, object(keys::kConjunct, Json(std::move(conjuncts))));
}

Match wrap(Match found, std::string_view key) {
  // Errors and empty matches pass through as they are; only a found tree is nested under `key`.
  if (!found || !*found) return found;
  return object(key, std::move(**found));
}

}  // namespace

ParseResult<Json> parse_proposition(const SpanString& text, int depth) {
  const support::StackLevel stack_level;
  // The depth limit is checked before any split; the full nesting check runs once, at depth 0, and
  // nested calls skip it.
  if (depth >= kMaxNesting) return std::unexpected(nesting_error(text));
  if (depth == 0) {
    if (auto nesting = check_nesting(text); !nesting) return std::unexpected(nesting.error());
  }
  const int inner = depth + 1;

  // "|" is split before ",", so "," binds tighter: "a, b | c" is a disjunction of "a, b" (itself a
  // conjunction) and "c".
  QUORVEL_TRY(auto disjuncts, split(text, "|"));
  if (disjuncts.size() > 1) {
    Json::Array trees;
    trees.reserve(disjuncts.size());
    for (const SpanString& piece : disjuncts) {
      QUORVEL_TRY(auto disjunct, parse_proposition(piece, inner));
      trees.push_back(std::move(disjunct));
    }
    return object(keys::kDisjunction, object(keys::kDisjunct, Json(std::move(trees))));
  }
  QUORVEL_TRY(auto conjuncts, split(text, ","));
  if (conjuncts.size() > 1) return conjunction_of(conjuncts, inner);

  Match found = std::nullopt;
  // Runs a recogniser only while every earlier one found nothing; the first match or the first
  // error ends the chain, so the order below decides which form wins.
  auto attempt = [&](auto&& recogniser) {
    if (found && !*found) found = recogniser();
  };
  attempt([&] { return parse_propositional_implication(text, inner); });
  // An if-then-else that matches here is turned into an error, not passed on as nothing.
  attempt([&]() -> Match {
    Match conditional = parse_implication(text, inner);
    if (!conditional || !*conditional) return conditional;
    return std::unexpected(ParsingException(
        "If-then-else clause is only supported as an expression, not as a proposition.", text));
  });
  attempt([&] { return wrap(parse_call(text, false, inner), keys::kPredicate); });
  attempt([&] { return wrap(parse_infix(text, kLogicalOperators, {}, inner), keys::kPredicate); });
  attempt([&] { return wrap(parse_unification(text, inner), keys::kUnification); });
  attempt([&] { return wrap(parse_inclusion(text, inner), keys::kInclusion); });
  attempt([&] { return wrap(parse_concise_combine(text, inner), keys::kUnification); });
  attempt([&] { return wrap(parse_infix(text, std::nullopt, {}, inner), keys::kPredicate); });
  attempt([&] { return parse_negation(text, inner); });
  // The last form: an expression with a variable or a subscript at its top becomes Constraint with
  // the expression as field 0; an expression of neither kind, or one that fails for a reason other
  // than depth, gives the message below.
  attempt([&]() -> Match {
    auto expression = parse_expression(text, inner);
    if (!expression) {
      // Too deep a program is reported as such; other expression errors become the message below.
      if (is_nesting_error(expression.error())) {
        return std::unexpected(std::move(expression.error()));
      }
      return std::nullopt;
    }
    if (!expression->contains(keys::kVariable) && !expression->contains(keys::kSubscript)) {
      return std::nullopt;
    }
    Json field = tree::field(Json(0), keys::kExpression, std::move(*expression));
    return object(keys::kPredicate, object(keys::kPredicateName, "Constraint", keys::kRecord,
                                           object(keys::kFieldValue, array(std::move(field)))));
  });
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(ParsingException("Could not parse proposition.", text));
  return std::move(**found);
}

Match parse_propositional_implication(const SpanString& text, int depth) {
  // Exactly one top-level "=>" is needed: "a => b => c" splits in three and matches nothing.
  QUORVEL_TRY(auto pieces, split(text, "=>"));
  if (pieces.size() != 2) return std::nullopt;
  QUORVEL_TRY(auto premise, parse_proposition((pieces)[0], depth));
  QUORVEL_TRY(auto conclusion, parse_proposition((pieces)[1], depth));

  Json::Array premises;
  // A premise that is a conjunction has its conjuncts taken in flat rather than nested as one
  // conjunct.
  if (premise.contains(keys::kConjunction)) {
    premises = std::move(premise.at_mut(keys::kConjunction).at_mut(keys::kConjunct).as_array_mut());
  } else {
    premises.push_back(std::move(premise));
  }
  // The conclusion is wrapped as a conjunction of one unless it already is one, since
  // negation_tree takes a conjunction as its body.
  Json negated =
      conclusion.contains(keys::kConjunction)
          ? std::move(conclusion)
          : object(keys::kConjunction, object(keys::kConjunct, array(std::move(conclusion))));
  // a => b reads as: not (a and not b).
  premises.push_back(negation_tree((pieces)[1], std::move(negated)));
  return negation_tree(
      text, object(keys::kConjunction, object(keys::kConjunct, Json(std::move(premises)))));
}

Match parse_unification(const SpanString& text, int depth) {
  // Two pieces are needed; "a == b == c" matches nothing.
  QUORVEL_TRY(auto pieces, split(text, "=="));
  if (pieces.size() != 2) return std::nullopt;
  QUORVEL_TRY(auto left, parse_expression((pieces)[0], depth));
  QUORVEL_TRY(auto right, parse_expression((pieces)[1], depth));
  return object(keys::kLeftHandSide, std::move(left), keys::kRightHandSide, std::move(right));
}

Match parse_inclusion(const SpanString& text, int depth) {
  // The blanks around "in" are part of the separator, so a name that merely contains "in" does not
  // split.
  QUORVEL_TRY(auto pieces, split(text, " in "));
  if (pieces.size() != 2) return std::nullopt;
  // The list is parsed before the element, so its error is the one reported when both fail.
  QUORVEL_TRY(auto list, parse_expression((pieces)[1], depth));
  QUORVEL_TRY(auto element, parse_expression((pieces)[0], depth));
  return object(keys::kList, std::move(list), keys::kElement, std::move(element));
}

Match parse_negation(const SpanString& text, int depth) {
  QUORVEL_TRY(auto pieces, split(text, "~"));
  // A text with no "~" matches nothing; one with "~" must start with it and hold only one: "a ~ b"
  // or "~a ~b" is an error.
  if (pieces.size() == 1) return std::nullopt;
  if (pieces.size() != 2 || !(pieces)[0].empty()) {
    return std::unexpected(ParsingException("Negation \"~\" is a unary operator.", text));
  }
  // The text after the tilde is stripped and split at commas, and all its parts are negated
  // together as one conjunction.
  QUORVEL_TRY(auto conjuncts, split(strip((pieces)[1]), ","));
  QUORVEL_TRY(auto body, conjunction_of(conjuncts, depth));
  return negation_tree(text, std::move(body));
}

Json negation_tree(const SpanString& text, Json body) {
  // Builds IsNull(combine Min= 1 :- body): the combine is marked distinct and keeps the negation's
  // text as its full text and as the aggregation's heritage.
  const Json full_text(text.view());
  Json aggregation =
      object(keys::kOperator, "Min", keys::kArgument,
             object(keys::kLiteral, object(keys::kTheNumber, object(keys::kNumber, "1"))),
             keys::kExpressionHeritage, full_text);
  Json value = tree::field(kValueColumn, keys::kAggregation, std::move(aggregation));
  Json head = object(keys::kPredicateName, "Combine", keys::kRecord,
                     object(keys::kFieldValue, array(std::move(value))));
  Json combine = object(keys::kHead, std::move(head), keys::kDistinctDenoted, Json(true),
                        keys::kFullText, full_text, keys::kBody, std::move(body));
  Json field = tree::field(Json(0), keys::kExpression, object(keys::kCombine, std::move(combine)));
  return object(keys::kPredicate, object(keys::kPredicateName, "IsNull", keys::kRecord,
                                         object(keys::kFieldValue, array(std::move(field)))));
}

Match parse_negation_expression(const SpanString& text, int depth) {
  Match negation = parse_negation(text, depth);
  if (!negation || !*negation) return negation;
  // The expression form nests the negation's predicate under kCall rather than kPredicate.
  return object(keys::kCall, std::move((*negation)->at_mut(keys::kPredicate)));
}

}  // namespace quorvel::parser

// The recursive descent that reads one statement of a program: rules with their heads and
// denotations, propositions, expressions, calls and records, combines, literals and variables.
#pragma once

#include <optional>
#include <string>

#include "parser/json.h"
#include "parser/span.h"

namespace quorvel::parser {

// What a recogniser of one form answers: the tree, nothing (the caller tries its next
// alternative), or the error that ends the parse.
using Match = ParseResult<std::optional<Json>>;

// The deepest nesting of expressions and propositions the parser follows. Deeper programs are
// refused with an error instead of exhausting the stack.
inline constexpr int kMaxNesting = 256;

// Refuses a text whose brackets or strings nest deeper than kMaxNesting, in one pass, before the
// descent (and its repeated cuts of nested text) begins. parse_rule, and parse_expression and
// parse_proposition at depth 0, run it themselves.
[[nodiscard]] ParseResult<void> check_nesting(const SpanString& text);

// The tree of one value expression, with its "expression_heritage". `depth` is the nesting level
// of the caller; start at 0.
[[nodiscard]] ParseResult<Json> parse_expression(const SpanString& text, int depth = 0);

// The tree of one condition: a rule body, a conjunct of a combine or negation.
[[nodiscard]] ParseResult<Json> parse_proposition(const SpanString& text, int depth = 0);

// Name(fields): {"predicate_name", "record"}, or nothing when the text is no call.
[[nodiscard]] Match parse_call(const SpanString& text, bool aggregation_allowed, int depth = 0);

// The name of a field entry's "field": a named field's own name, "col" and the position for a
// positional one. Record literals and calls name their positional fields alike, as positional
// columns are named everywhere; any other value is an internal fault.
[[nodiscard]] std::string field_name(const Json& field);

// The rule object of one statement, without its ";".
[[nodiscard]] ParseResult<Json> parse_rule(const SpanString& statement);

}  // namespace quorvel::parser

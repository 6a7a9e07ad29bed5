// The recognisers behind parse.h, one per form of the language, and the small builders of the
// trees they share. Internal to the parser; tests reach the single forms through it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "parser/deferred_facts.h"
#include "parser/json.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/span.h"

namespace quorvel::parser {

// Literals and variables.
[[nodiscard]] Match parse_literal(const SpanString& text, int depth = 0);
// The literals other than lists (numbers, strings, booleans, null, predicate literals), from the
// text alone; nothing when the text is none of them.
[[nodiscard]] std::optional<Json> parse_scalar_literal(std::string_view text);

// [+-] (inf | infinity | nan | digits [. digits*] | . digits) [(e|E) [+-] digits], whole.
[[nodiscard]] bool is_number(std::string_view text);

[[nodiscard]] Match parse_variable(const SpanString& text);

// Operators, field access, array subscripts and if-then-else. `operators` absent means the
// default table, loosest first; `disallowed` operators are skipped.
[[nodiscard]] std::span<const std::string_view> default_operators();
[[nodiscard]] Match parse_infix(const SpanString& text,
                                std::optional<std::span<const std::string_view>> operators,
                                std::span<const std::string_view> disallowed, int depth = 0);
[[nodiscard]] Match parse_subscript(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_array_sub(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_implication(const SpanString& text, int depth = 0);

// A name directly followed by a bracketed text: the name and the span between the brackets.
struct GenericCall {
  std::string name;
  SpanString inside;
};
[[nodiscard]] ParseResult<std::optional<GenericCall>> parse_generic_call(const SpanString& text,
                                                                         char open, char close);
[[nodiscard]] Match parse_record(const SpanString& text, int depth = 0);
[[nodiscard]] ParseResult<Json> parse_record_internals(const SpanString& text,
                                                       bool is_record_literal,
                                                       bool aggregation_allowed, int depth = 0);

// Propositions and negation.
[[nodiscard]] Match parse_propositional_implication(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_unification(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_inclusion(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_negation(const SpanString& text, int depth = 0);
[[nodiscard]] Json negation_tree(const SpanString& text, Json body);
[[nodiscard]] Match parse_negation_expression(const SpanString& text, int depth = 0);

// Combines: combine Op= value :- body, x Op= value :- body, Op{value :- body}.
[[nodiscard]] Match parse_combine(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_concise_combine(const SpanString& text, int depth = 0);
[[nodiscard]] Match parse_ultra_concise_combine(const SpanString& text, int depth = 0);
// `body` is the object {"conjunct": [...]} when the combine has one.
[[nodiscard]] Json build_tree_for_combine(Json value, std::string_view operator_text,
                                          std::optional<Json> body, const SpanString& full_text);

// Rule heads and their denotations.
struct Denotation {
  SpanString head;            // what remains of the head text
  bool found = false;         // whether the keyword was written
  std::optional<Json> value;  // its record object, for a keyword that takes fields
};
[[nodiscard]] ParseResult<Denotation> grab_denotation(const SpanString& head,
                                                      std::string_view keyword, bool has_value);
struct HeadCall {
  Json call;
  bool aggregating = false;  // the head aggregates its value: Op= value
};
[[nodiscard]] ParseResult<HeadCall> parse_head_call(const SpanString& head, bool is_distinct);

// A fact written plainly, Name(literal, ...) or Name(field: literal, ...), with numbers,
// double-quoted strings, booleans and null as its arguments: the rule object that parse_rule gives
// for it, built in one pass over the statement. Nothing for any other statement (parse_rule reads
// it then, and reports its errors).
[[nodiscard]] std::optional<Json> parse_plain_fact(std::string_view statement);
// Whether parse_plain_fact gives a tree for `statement`, told without building it.
[[nodiscard]] bool is_plain_fact(std::string_view statement);
// The tree of `statement` when it is a plain fact followed by blanks and "distinct", the same
// tree the rule parser builds for it, or none.
[[nodiscard]] std::optional<Json> parse_distinct_plain_fact(std::string_view statement);
// The text before the "distinct" that ends `statement`, when that text ends with ")" and the word
// stands apart from it; parse_distinct_plain_fact gives a tree when the text is a plain fact.
[[nodiscard]] std::optional<std::string_view> distinct_fact_part(std::string_view statement);
// The number of arguments of a plain fact of fields by position; nothing for any other statement.
[[nodiscard]] std::optional<std::size_t> plain_fact_arity(std::string_view statement);
// The writer's pretty text of that tree for `statement` (the whole statement, "distinct" and
// all), at the depth of a rule in a program object: its size, and the text written at `out`
// (answering the byte after it).
[[nodiscard]] std::size_t plain_fact_text_size(FactForm form, std::string_view statement);
char* write_plain_fact(FactForm form, std::string_view statement, char* out);

// Tree builders: an Object from key/value pairs, an Array from values.
namespace tree {
inline void put(Json::Object&) {}
template <class... Rest>
void put(Json::Object& object, std::string_view key, Json value, Rest&&... rest) {
  object.insert_or_assign(key, std::move(value));
  put(object, std::forward<Rest>(rest)...);
}
template <class... Entries>
[[nodiscard]] Json object(Entries&&... entries) {
  // Built where it stays: an object's entries are not moved after they are put.
  Json result = Json::empty_object();
  Json::Object& object = result.as_object_mut();
  object.reserve(sizeof...(Entries) / 2);
  put(object, std::forward<Entries>(entries)...);
  return result;
}
template <class... Values>
[[nodiscard]] Json array(Values&&... values) {
  Json::Array array;
  array.reserve(sizeof...(Values));
  (array.push_back(Json(std::forward<Values>(values))), ...);
  return Json(std::move(array));
}
// {"field": field, "value": {value_key: value}}
[[nodiscard]] inline Json field(Json field, std::string_view value_key, Json value) {
  return object(keys::kField, std::move(field), keys::kValue, object(value_key, std::move(value)));
}
}  // namespace tree

// Span arithmetic: the part of `text` from the start of `from` to the stop of `to`, both spans
// lying inside `text`.
[[nodiscard]] inline SpanString span_between(const SpanString& text, std::size_t from_offset,
                                             std::size_t to_offset) {
  return text.slice(from_offset - text.start(), to_offset - text.start());
}

// The error for nesting deeper than kMaxNesting, located at the first character of `text`.
[[nodiscard]] ParsingException nesting_error(const SpanString& text);
[[nodiscard]] bool is_nesting_error(const ParsingException& error);

}  // namespace quorvel::parser

/*
 * Tests the assertion tokenizer and statement parser. Tokens are printed with kind, payload and a
 * character position counted from 0. Trees are printed as prefix expressions, and a parse failure
 * as its message with a character position counted from 1. The tables cover ASCII and Unicode
 * spellings, precedence and grouping, binders whose types are read and dropped, error messages,
 * the nesting bound and deep copying of trees.
 */
#include "assertion/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_text.h"

namespace quorvel::assertion::parse {
namespace {

using testing::text;

// "Kind(payload)@position" for each token, joined by blanks; or the failure with its position.
std::string tokens_text(std::string_view statement) {
  // Indexed by the numeric value of Token::Kind, so this list has to follow the enumeration's
  // order and grow with it.
  static constexpr std::string_view kKinds[] = {
      "Name", "Number", "String", "Forall", "Exists", "Sum", "Not", "Op", "(", ")", ",", ":", "In"};
  auto tokens = tokenize(statement);
  // A tokenizer failure carries its message and a position counted in characters from 0.
  if (!tokens)
    return "failure: " + tokens.error().message + " @" + std::to_string(tokens.error().position);
  std::string out;
  for (const auto& [token, position] : *tokens) {
    if (!out.empty()) out += ' ';
    out += kKinds[static_cast<int>(token.kind)];
    if (token.kind == Token::Kind::Op) out += "(" + testing::op_text(token.op) + ")";
    // A payload is printed when it is non-empty, and always for a string, so the empty string
    // shows as "String()".
    if (!token.text.empty() || token.kind == Token::Kind::String) out += "(" + token.text + ")";
    out += "@" + std::to_string(position);
  }
  return out;
}

std::string parse_text(std::string_view statement) {
  auto tree = parse_statement(statement);
  // The parser's error is already a full message that includes its position.
  return tree ? text(*tree) : tree.error();
}

struct Case {
  std::string statement;
  std::string expected;
};

TEST(StatementTokens, EveryKindWithItsCharacterPosition) {
  // Positions count characters, not bytes: in the first row "↔" stands at 4 and the following "->"
  // at 6.
  const Case cases[] = {
      {"<-> \u2194 -> \u2192 /\\ \u2227 \\/ \u2228",
       "Op(<->)@0 Op(<->)@4 Op(->)@6 Op(->)@9 Op(and)@11 Op(and)@14 Op(or)@16 Op(or)@19"},
      {"!= \u2260 <= \u2264 >= \u2265 == = < > + - * /",
       "Op(!=)@0 Op(!=)@3 Op(<=)@5 Op(<=)@8 Op(>=)@10 Op(>=)@13 Op(=)@15 Op(=)@18 Op(<)@20 "
       "Op(>)@22 Op(+)@24 Op(-)@26 Op(*)@28 Op(/)@30"},
      {"\u2200\u2203\u2211\u03a3\u00ac\u2208(),:",
       "Forall@0 Exists@1 Sum@2 Sum@3 Not@4 In@5 (@6 )@7 ,@8 :@9"},
      // Lower-case keywords only; a prime and digits continue a name; Σ begins a sum but not
      // inside a name.
      {"forall exists sum not Forall x' _a \u00e92 a\u03a3 \u03a3a",
       "Forall@0 Exists@7 Sum@14 Not@18 Name(Forall)@22 Name(x')@29 Name(_a)@32 Name(\u00e92)@35 "
       "Name(a\u03a3)@38 Sum@41 Name(a)@42"},
      {"007 1.5 12.25x", "Number(007)@0 Number(1.5)@4 Number(12.25)@8 Name(x)@13"},
      // The longest symbol wins; symbols need no blanks around them.
      {"a<->b<=c->-d",
       "Name(a)@0 Op(<->)@1 Name(b)@4 Op(<=)@5 Name(c)@7 Op(->)@8 Op(-)@10 Name(d)@11"},
      // A string keeps line breaks and any other character; no escapes.
      {"P \"a\nb\\\" x", "Name(P)@0 String(a\nb\\)@2 Name(x)@9"},
      {"\"\"", "String()@0"},
      // Unicode white space of every width is skipped, each counted as one character.
      {"\u3000x\u00a0\u2028\u205fy\t\n", "Name(x)@1 Name(y)@5"},
      {"", ""},
      // Failures, positions in characters from 0.
      {"1.", "failure: unexpected character '.' @1"},
      {"\u2200x, \u00e9 & 1", "failure: unexpected character '&' @6"},
      {"'x", "failure: unexpected character ''' @0"},
      {"P \"abc", "failure: unclosed string @2"},
      {"P x \"", "failure: unclosed string @4"},
      {"a \xff", "failure: unexpected character '\ufffd' @2"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(tokens_text(row.statement), row.expected) << row.statement;
}

TEST(StatementParser, PrecedenceAndGrouping) {
  // "→" and "∨" group to the right, while "↔", comparisons and arithmetic group to the left. "¬"
  // binds more loosely than "=" but more tightly than "∧". A sum's body takes only a product, so
  // "+ 1" stays outside it, unlike a quantifier's body.
  const Case cases[] = {
      {"a \u2192 b \u2192 c", "(-> a (-> b c))"},
      {"a \u2194 b \u2194 c", "(<-> (<-> a b) c)"},
      {"a < b < c", "(< (< a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a / b * c", "(* (/ a b) c)"},
      {"a \u2228 b \u2228 c", "(or a (or b c))"},
      {"a \u2228 b \u2227 c \u2192 d \u2194 e", "(<-> (-> (or a (and b c)) d) e)"},
      {"a + b * c = d - e", "(= (+ a (* b c)) (- d e))"},
      {"\u00ac a = b", "(not (= a b))"},
      {"\u00ac P x \u2227 Q x", "(and (not (P x)) (Q x))"},
      {"not not a", "(not (not a))"},
      {"\u2211 x, P x * 2 + 1", "(+ (sum x. (* (P x) 2)) 1)"},
      {"-x * y", "(* (neg x) y)"},
      {"- 1", "(neg 1)"},
      {"a - -b", "(- a (neg b))"},
      // A quantifier's body reaches as far right as it can.
      {"\u2200 x, P x \u2192 Q x", "(forall x. (-> (P x) (Q x)))"},
      {"a \u2227 \u2203 y, P y \u2228 Q y", "(and a (exists y. (or (P y) (Q y))))"},
      {"forall x, x = x", "(forall x. (= x x))"},
      // Application by juxtaposition: arguments are atoms.
      {"P x y", "(P x y)"},
      {"P (Q x) 2 \"s\" 1.5", "(P (Q x) 2 \"s\" 1.5)"},
      {"P x + Q y", "(+ (P x) (Q y))"},
      {"((P x))", "(P x)"},
  };
  for (const Case& row : cases) EXPECT_EQ(parse_text(row.statement), row.expected) << row.statement;
}

TEST(StatementParser, BindersAndTheirTypes) {
  // Binder names may stand bare or in brackets with an optional ": type", and types are read and
  // dropped. Empty brackets or a type-only group bind nothing, and a repeated name is kept twice.
  const Case cases[] = {
      {"\u2200 (x y: Int) z, P", "(forall x y z. P)"},
      {"\u2200 x: Int, P", "(forall x. P)"},
      {"\u2200 x y: Map Int z, P", "(forall x y. P)"},
      {"\u2203 () (: T) x, P", "(exists x. P)"},
      {"\u2203 x x, P", "(exists x x. P)"},
      {"sum (a), P a", "(sum a. (P a))"},
      {"\u03a3 i, L i", "(sum i. (L i))"},
  };
  for (const Case& row : cases) EXPECT_EQ(parse_text(row.statement), row.expected) << row.statement;
}

TEST(StatementParser, FailuresNameTheCharacterCountedFromOne) {
  // The tokenizer's 0-based position is reported here from 1: "'x" is position 0 in the token test
  // and character 1 here. The end of the statement counts as one past the last character, so "
  // \t" reports 4.
  const Case cases[] = {
      {"", "expected a formula, found the end of the statement (at character 1)"},
      {"  \t", "expected a formula, found the end of the statement (at character 4)"},
      {"\u2200 x \u2208 S, P x",
       "bounded binders ('\u2200 x \u2208 s, ...') are not supported (at character 5)"},
      {"sum x \u2208 S, P x",
       "bounded binders ('\u2211 x \u2208 s, ...') are not supported (at character 7)"},
      {"\u03a3 x \u2208 S, P x",
       "bounded binders ('\u2211 x \u2208 s, ...') are not supported (at character 5)"},
      {"\u2200 , P", "'\u2200' binds no variable (at character 3)"},
      {"exists (: T), P", "'\u2203' binds no variable (at character 13)"},
      {"\u2200 x P x",
       "expected a variable or ',', found the end of the statement (at character 8)"},
      {"\u2200 x: T",
       "expected a variable or ',', found the end of the statement (at character 7)"},
      {"\u2200 x = 1, P", "expected a variable or ',', found an operator (at character 5)"},
      {"\u2200 (x y, P", "expected ')', found ',' (at character 7)"},
      {"\u2200 (x: T, P", "expected ')', found the end of the statement (at character 11)"},
      {"\u2200 x, ", "expected a formula, found the end of the statement (at character 6)"},
      {"P x)", "expected the end of the statement, found ')' (at character 4)"},
      {"(P x", "expected ')', found the end of the statement (at character 5)"},
      {"(P) x", "expected the end of the statement, found 'x' (at character 5)"},
      {"(a) 7", "expected the end of the statement, found '7' (at character 5)"},
      {"(a) \"q\"", "expected the end of the statement, found \"q\" (at character 5)"},
      {"a \u2203", "expected the end of the statement, found '\u2203' (at character 3)"},
      {"a \u03a3", "expected the end of the statement, found '\u2211' (at character 3)"},
      {"a \u00ac", "expected the end of the statement, found '\u00ac' (at character 3)"},
      {"a :", "expected the end of the statement, found ':' (at character 3)"},
      {"a \u2208", "expected the end of the statement, found '\u2208' (at character 3)"},
      {"a ,", "expected the end of the statement, found ',' (at character 3)"},
      {"P \u2227 \u2227 Q", "expected a formula, found an operator (at character 5)"},
      {"a + * b", "expected a formula, found an operator (at character 5)"},
      {"\u2200 x, )", "expected a formula, found ')' (at character 6)"},
      {"\u2200 x, \u2200",
       "expected a variable or ',', found the end of the statement (at character 7)"},
      // Characters, not bytes: é, ∀ and ü take two or three bytes each.
      {"\u2200 \u00e9, \u00e9 \u2265 1 \u2227 \u2211 \u00fc, \u00fc @",
       "unexpected character '@' (at character 21)"},
      {"P \u00e9\u00e9\u00e9 \"\u00fc\u00fc\u00fc", "unclosed string (at character 7)"},
      {"'x", "unexpected character ''' (at character 1)"},
  };
  for (const Case& row : cases) EXPECT_EQ(parse_text(row.statement), row.expected) << row.statement;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(StatementParser, NestingIsBoundedWhereverItGrows) {
  // The limit is 256 reading levels, and a refused statement points at the character that opens
  // the level one too many.
  const std::string too_deep = "the statement nests too deeply: at most 256 levels are read";
  // Brackets: 255 inside the outermost reading level are fine, 256 are one too many.
  EXPECT_EQ(parse_text(repeated("(", 255) + "a" + repeated(")", 255)), "a");
  EXPECT_EQ(parse_text(repeated("(", 256) + "a" + repeated(")", 256)),
            too_deep + " (at character 257)");
  // Left-grouping chains build the tree in a loop: the 256th "+" would make level 257.
  EXPECT_EQ(parse_text("a" + repeated("+a", 255)).substr(0, 5), "(+ (+");
  // The 256th "+" stands at character 2 × 256 = 512, one "a" and then pairs of "+a".
  EXPECT_EQ(parse_text("a" + repeated("+a", 300)), too_deep + " (at character 512)");
  EXPECT_EQ(parse_text(repeated("a \u2227 ", 300) + "a").substr(0, too_deep.size()), too_deep);
  EXPECT_EQ(parse_text(repeated("\u2200 x, ", 300) + "P x").substr(0, too_deep.size()), too_deep);
  EXPECT_EQ(
      parse_text("P " + repeated("(P ", 300) + "x" + repeated(")", 300)).substr(0, too_deep.size()),
      too_deep);
  // Statements far beyond any stack: refused at the first level too many.
  EXPECT_EQ(parse_text(repeated("\u00ac", 200000) + "a"), too_deep + " (at character 257)");
  EXPECT_EQ(parse_text(repeated("(", 200000)), too_deep + " (at character 257)");
  EXPECT_EQ(parse_text(repeated("-", 200000) + "1"), too_deep + " (at character 257)");
  // The 256th " - a" puts its "-" at character 4 × 256 − 1 = 1023.
  EXPECT_EQ(parse_text("a" + repeated(" - a", 200000)), too_deep + " (at character 1023)");
}

TEST(StatementParser, TreesCopyDeeply) {
  Expr original = testing::parsed("\u2200 x, P x \u2192 \u2211 y, Q y x > 1");
  // The copy is taken before the original changes and keeps its old text, so copying a tree does
  // not share its nested nodes.
  Expr copy = original;
  std::get<Expr::Forall>(original.node).variables[0] = "changed";
  EXPECT_EQ(text(copy), "(forall x. (-> (P x) (> (sum y. (Q y x)) 1)))");
}

}  // namespace
}  // namespace quorvel::assertion::parse

// Reading a statement: the tokenizer, then an operator-precedence parser with prefix forms for
// quantifiers, sums, negation and unary minus, and application by juxtaposition.
#include "assertion/parse.h"

#include <algorithm>
#include <array>

#include "support/stack_guard.h"
#include "support/try.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace quorvel::assertion::parse {
namespace {

using Kind = Token::Kind;

// One spelling of an operator or punctuation mark. `text` is matched byte by byte, and
// `characters` is how far it moves the character index: "↔" is three bytes but one character. `op`
// matters only for Op rows.
struct Symbol {
  std::string_view text;
  std::size_t characters;
  Kind kind;
  BinOp op = BinOp::Iff;
};

// Tried row by row at every position: longer spellings stand before their prefixes ("<->" before
// "<", "==" before "=", "/\" before "/").
constexpr std::array<Symbol, 32> kSymbols{{
    {"<->", 3, Kind::Op, BinOp::Iff},
    {"\u2194", 1, Kind::Op, BinOp::Iff},  // ↔
    {"->", 2, Kind::Op, BinOp::Implies},
    {"\u2192", 1, Kind::Op, BinOp::Implies},  // →
    {"/\\", 2, Kind::Op, BinOp::And},
    {"\u2227", 1, Kind::Op, BinOp::And},  // ∧
    {"\\/", 2, Kind::Op, BinOp::Or},
    {"\u2228", 1, Kind::Op, BinOp::Or},  // ∨
    {"!=", 2, Kind::Op, BinOp::Ne},
    {"\u2260", 1, Kind::Op, BinOp::Ne},  // ≠
    {"<=", 2, Kind::Op, BinOp::Le},
    {"\u2264", 1, Kind::Op, BinOp::Le},  // ≤
    {">=", 2, Kind::Op, BinOp::Ge},
    {"\u2265", 1, Kind::Op, BinOp::Ge},  // ≥
    {"==", 2, Kind::Op, BinOp::Eq},
    {"=", 1, Kind::Op, BinOp::Eq},
    {"<", 1, Kind::Op, BinOp::Lt},
    {">", 1, Kind::Op, BinOp::Gt},
    {"+", 1, Kind::Op, BinOp::Add},
    {"-", 1, Kind::Op, BinOp::Sub},
    {"*", 1, Kind::Op, BinOp::Mul},
    {"/", 1, Kind::Op, BinOp::Div},
    {"\u2200", 1, Kind::Forall},     // ∀
    {"\u2203", 1, Kind::Exists},     // ∃
    {"\u2211", 1, Kind::Sum},        // ∑
    {"\u03A3", 1, Kind::Sum},        // Σ
    {"\u00AC", 1, Kind::Not},        // ¬
    {"\u2208", 1, Kind::ElementOf},  // ∈
    {"(", 1, Kind::LeftParen},
    {")", 1, Kind::RightParen},
    {",", 1, Kind::Comma},
    {":", 1, Kind::Colon},
}};

// A word that gives the same token as its symbol. It matches only a whole name, so "forall" is a
// quantifier while "forall2" stays a name.
struct Keyword {
  std::string_view text;
  Kind kind;
};
constexpr std::array<Keyword, 4> kKeywords{{
    {"forall", Kind::Forall},
    {"exists", Kind::Exists},
    {"sum", Kind::Sum},
    {"not", Kind::Not},
}};

// Left and right binding powers: a right power above the left groups to the left.
struct Power {
  std::uint8_t left;
  std::uint8_t right;
};

// In «a → b → c» the right side of the first arrow is read with minimum 25, and the second arrow
// (left 25) passes, giving a → (b → c). In «a - b - c» the right side is read with 66 and "-" (65)
// stops, giving (a - b) - c; comparisons group the same way.
constexpr Power binding_power(BinOp op) {
  switch (op) {
    case BinOp::Iff: return {20, 21};
    case BinOp::Implies: return {25, 25};
    case BinOp::Or: return {30, 30};
    case BinOp::And: return {35, 35};
    case BinOp::Add:
    case BinOp::Sub: return {65, 66};
    case BinOp::Mul:
    case BinOp::Div: return {70, 71};
    default: return {50, 51};  // comparisons
  }
}

// The body of a sum takes products but stops before "+" and "-"; negation binds tighter than the
// connectives and looser than the comparisons.
constexpr std::uint8_t kSumBody = 67;
// With 40, «¬ a = b ∧ c» reads as (¬ (a = b)) ∧ c. With 75, above "*", «-a * b» reads as (-a) * b.
// With kSumBody, «∑ x, f x + 1» ends the sum before "+".
constexpr std::uint8_t kNotOperand = 40;
constexpr std::uint8_t kNegOperand = 75;

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// After a first letter or underscore, a name runs on through underscores, primes, letters and
// numerals, so «x'» and «x_1» are single names. A character that does not decode ends the name.
bool continues_name(const support::utf8::Decoded& c) {
  if (!c.valid) return false;
  return c.code_point == '_' || c.code_point == '\'' ||
         support::unicode::is_alphabetic(c.code_point) ||
         support::unicode::is_numeric(c.code_point);
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += support::utf8::decode(text, at).length) ++count;
  return count;
}

// A tree with its height, so that depth is refused while reading rather than by the walks after.
struct Node {
  Expr expr;
  // Levels of the tree under and including this node: a leaf is 1 and «P x» is 2.
  std::size_t height;
};

template <class T>
using Result = std::expected<T, ParseFailure>;

// One message for both limits: the reading depth checked in expr and the tree height checked in
// above.
const std::string kTooDeep =
    "the statement nests too deeply: at most " + std::to_string(kMaxNesting) + " levels are read";

// Reading recurses once per level of nesting, through expr and one of prefix's forms; the
// helpers that build nodes and messages stay out of line, so that those frames stay small
// enough for 256 levels on a small thread's stack.
class Parser {
 public:
  // `end` is the character count of the whole text, the position reported once the tokens run out.
  Parser(Tokens tokens, std::size_t end) : tokens_(std::move(tokens)), end_(end) {}

  // The check comes before the increment, so at most kMaxNesting calls nest. The decrement
  // afterwards lets sibling subexpressions reuse the same levels.
  Result<Node> expr(std::uint8_t min) {
    const support::StackLevel stack_level;
    if (depth_ >= kMaxNesting) return std::unexpected(ParseFailure{kTooDeep, position()});
    ++depth_;
    Result<Node> result = expr_loop(min);
    --depth_;
    return result;
  }

  // parse_statement checks this so that trailing text, such as the ")" in «P x)», is refused.
  bool finished() const { return pos_ == tokens_.size(); }

  // Points at the token it could not use, or at end_ when none is left, as in "expected ')', found
  // the end of the statement".
  [[gnu::noinline]] ParseFailure unexpected(std::string_view expected) const {
    std::string message = "expected " + std::string(expected) + ", found ";
    if (const Token* token = peek()) return {message + token->describe(), tokens_[pos_].second};
    return {message + "the end of the statement", end_};
  }

 private:
  const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_].first : nullptr; }
  bool next_is(Kind kind) const { return peek() != nullptr && peek()->kind == kind; }
  std::size_t position() const { return pos_ < tokens_.size() ? tokens_[pos_].second : end_; }

  // A node one level above a child of `height`, refused past the deepest nesting.
  [[gnu::noinline]] static Result<Node> above(Expr expr, std::size_t height, std::size_t position) {
    // Reading depth alone does not bound height. «a + a + … + a» recurses only once per term, yet
    // builds a chain one level taller per "+"; this check stops it past 256 levels.
    if (height + 1 > kMaxNesting) return std::unexpected(ParseFailure{kTooDeep, position});
    return Node{std::move(expr), height + 1};
  }

  // Reads one prefix form, then folds operators into `left` while their left power reaches `min`.
  // A caller passing a higher `min` gets back a shorter expression and continues with the rest
  // itself.
  Result<Node> expr_loop(std::uint8_t min) {
    Result<Node> left = prefix();
    if (!left) return left;
    while (next_is(Kind::Op) && binding_power(peek()->op).left >= min) {
      const BinOp op = peek()->op;
      // Kept so that a too-deep failure from above points at the operator rather than past its
      // right side.
      const std::size_t at = position();
      ++pos_;
      QUORVEL_TRY(Node right, expr(binding_power(op).right));
      const std::size_t height = std::max(left->height, right.height);
      left =
          above(Expr{Expr::Binary{op, std::move(left->expr), std::move(right.expr)}}, height, at);
      if (!left) return left;
    }
    return left;
  }

  // Dispatches on the first token. An empty rest, a non-minus operator or a token that cannot
  // start a formula reaches atom, which reports "expected a formula". Numbers and strings go
  // straight to atom, so they never take arguments.
  Result<Node> prefix() {
    const Token* token = peek();
    const std::size_t at = position();
    if (token == nullptr) return atom();
    switch (token->kind) {
      case Kind::Forall:
      case Kind::Exists:
      case Kind::Sum: return quantified(token->kind, at);
      case Kind::Not: {
        ++pos_;
        QUORVEL_TRY(Node operand, expr(kNotOperand));
        return above(Expr{Expr::Not{std::move(operand.expr)}}, operand.height, at);
      }
      case Kind::Op:
        // Only "-" may start an expression; any other operator falls to atom, which refuses it.
        if (token->op == BinOp::Sub) {
          ++pos_;
          QUORVEL_TRY(Node operand, expr(kNegOperand));
          return above(Expr{Expr::Neg{std::move(operand.expr)}}, operand.height, at);
        }
        return atom();
      case Kind::Name: return application(at);
      case Kind::LeftParen: return parenthesised();
      default: return atom();
    }
  }

  // A quantifier or a sum: its variables, then its body.
  [[gnu::noinline]] Result<Node> quantified(Kind kind, std::size_t at) {
    ++pos_;
    // Messages name the binder by its symbol even where the keyword was written.
    QUORVEL_TRY(auto variables, binders(kind == Kind::Forall   ? "\u2200"
                                        : kind == Kind::Exists ? "\u2203"
                                                               : "\u2211"));
    // Quantifier bodies are read with minimum 0, so they reach the end of the statement or the
    // closing parenthesis: «∀ x, P x → Q x» binds both sides.
    QUORVEL_TRY(Node body, expr(kind == Kind::Sum ? kSumBody : 0));
    Box<Expr> inner(std::move(body.expr));
    if (kind == Kind::Forall) {
      return above(Expr{Expr::Forall{std::move(variables), std::move(inner)}}, body.height, at);
    }
    if (kind == Kind::Exists) {
      return above(Expr{Expr::Exists{std::move(variables), std::move(inner)}}, body.height, at);
    }
    return above(Expr{Expr::Sum{std::move(variables), std::move(inner)}}, body.height, at);
  }

  // A name and the atoms that follow it, its arguments; an argument takes no arguments itself.
  [[gnu::noinline]] Result<Node> application(std::size_t at) {
    // prefix sends only Name tokens here, and atom turns a Name into an argumentless Apply, which
    // the get below relies on.
    QUORVEL_TRY(Node head, atom());
    std::vector<Expr> arguments;
    std::size_t height = 0;
    // Arguments are single atoms, so «P x y» applies P to x and y, and «P (f x)» needs parentheses
    // to pass an application. Any other token ends the list.
    while (next_is(Kind::Name) || next_is(Kind::Number) || next_is(Kind::String) ||
           next_is(Kind::LeftParen)) {
      QUORVEL_TRY(Node argument, atom());
      height = std::max(height, argument.height);
      arguments.push_back(std::move(argument.expr));
    }
    if (arguments.empty()) return head;
    auto& name = std::get<Expr::Apply>(head.expr.node).name;
    // One level above the tallest argument: «P x (f y)» has arguments of heights 1 and 2, so 3.
    return above(Expr{Expr::Apply{std::move(name), std::move(arguments)}}, height, at);
  }

  [[gnu::noinline]] Result<Node> atom() {
    const support::StackLevel stack_level;
    const Token* token = peek();
    if (token == nullptr) return std::unexpected(unexpected("a formula"));
    switch (token->kind) {
      // `token` still points into tokens_, which moving pos_ leaves in place.
      case Kind::Name: ++pos_; return Node{Expr{Expr::Apply{token->text, {}}}, 1};
      case Kind::Number: ++pos_; return Node{Expr{Expr::Number{token->text}}, 1};
      case Kind::String: ++pos_; return Node{Expr{Expr::String{token->text}}, 1};
      case Kind::LeftParen: return parenthesised();
      default: return std::unexpected(unexpected("a formula"));
    }
  }

  // Parentheses add no tree level, since the inner node is returned as it is. The call through
  // expr(0) still counts toward reading depth, so «((((x))))» uses five levels.
  Result<Node> parenthesised() {
    ++pos_;
    QUORVEL_TRY(Node inner, expr(0));
    if (!next_is(Kind::RightParen)) return std::unexpected(unexpected("')'"));
    ++pos_;
    return inner;
  }

  // The variables of a quantifier or sum, up to and including its comma. Type annotations, in a
  // group «(x y: T)» or after the names «x y: T», are skipped.
  [[gnu::noinline]] Result<std::vector<std::string>> binders(std::string_view symbol) {
    // Repeated names are kept as written: «∀ x x, …» gives two entries.
    std::vector<std::string> variables;
    while (const Token* token = peek()) {
      switch (token->kind) {
        case Kind::Name:
          variables.push_back(token->text);
          ++pos_;
          break;
        // A group «(x y: T)» adds its names, then skips every token up to the closing parenthesis
        // without reading the type. «(x y)» without a colon is accepted too.
        case Kind::LeftParen:
          ++pos_;
          while (next_is(Kind::Name)) variables.push_back(tokens_[pos_++].first.text);
          if (next_is(Kind::Colon)) {
            while (peek() != nullptr && !next_is(Kind::RightParen)) ++pos_;
          }
          if (!next_is(Kind::RightParen)) return std::unexpected(unexpected("')'"));
          ++pos_;
          break;
        // A colon outside a group skips to the next comma, which the next pass takes as the end of
        // the list. So «∀ x y : T, …» binds x and y, and names after the colon are skipped with
        // the type.
        case Kind::Colon:
          while (peek() != nullptr && !next_is(Kind::Comma)) ++pos_;
          if (peek() == nullptr) return std::unexpected(unexpected("a variable or ','"));
          break;
        case Kind::Comma:
          if (variables.empty()) {
            return std::unexpected(
                ParseFailure{"'" + std::string(symbol) + "' binds no variable", position()});
          }
          ++pos_;
          return variables;
        case Kind::ElementOf:
          return std::unexpected(ParseFailure{
              "bounded binders ('" + std::string(symbol) + " x \u2208 s, ...') are not supported",
              position()});
        default: return std::unexpected(unexpected("a variable or ','"));
      }
    }
    return std::unexpected(unexpected("a variable or ','"));
  }

  Tokens tokens_;
  // Index of the next unread token in tokens_.
  std::size_t pos_ = 0;
  std::size_t end_;
  std::size_t depth_ = 0;
};

// For token kinds that carry no text; `op` keeps its default until the caller sets it.
Token plain(Kind kind) { return Token{kind, {}}; }

}  // namespace

// The Binder refers into `expr`, so it must not outlive it.
std::optional<Binder> binder_of(const Expr& expr) {
  if (const auto* forall = std::get_if<Expr::Forall>(&expr.node)) {
    return Binder{forall->variables, *forall->body};
  }
  if (const auto* exists = std::get_if<Expr::Exists>(&expr.node)) {
    return Binder{exists->variables, *exists->body};
  }
  if (const auto* sum = std::get_if<Expr::Sum>(&expr.node))
    return Binder{sum->variables, *sum->body};
  return std::nullopt;
}

// Keyword tokens show as their symbol, so "forall" is reported as '∀'. String bodies are shown
// between double quotes without escaping.
std::string Token::describe() const {
  switch (kind) {
    case Kind::Name:
    case Kind::Number: return "'" + text + "'";
    case Kind::String: return "\"" + text + "\"";
    case Kind::Forall: return "'\u2200'";
    case Kind::Exists: return "'\u2203'";
    case Kind::Sum: return "'\u2211'";
    case Kind::Not: return "'\u00AC'";
    case Kind::Op: return "an operator";
    case Kind::LeftParen: return "'('";
    case Kind::RightParen: return "')'";
    case Kind::Comma: return "','";
    case Kind::Colon: return "':'";
    case Kind::ElementOf: return "'\u2208'";
  }
  return {};
}

std::expected<Tokens, ParseFailure> tokenize(std::string_view text) {
  Tokens tokens;
  std::size_t at = 0;     // byte offset
  std::size_t index = 0;  // character index
  while (at < text.size()) {
    const support::utf8::Decoded c = support::utf8::decode(text, at);
    // Undecodable bytes are not white space; they fall through to the checks below.
    if (c.valid && support::unicode::is_white_space(c.code_point)) {
      at += c.length;
      ++index;
      continue;
    }
    // Symbols are tried before numbers and names, and the first matching row wins, so «-3» is
    // unary minus before the number 3.
    const std::string_view rest = text.substr(at);
    const auto symbol = std::ranges::find_if(
        kSymbols, [&](const Symbol& row) { return rest.starts_with(row.text); });
    if (symbol != kSymbols.end()) {
      Token token = plain(symbol->kind);
      token.op = symbol->op;
      tokens.emplace_back(std::move(token), index);
      at += symbol->text.size();
      index += symbol->characters;
      continue;
    }
    // Strings have no escapes: the body runs to the next double quote byte, so a string cannot
    // contain one. The index moves past the body and both quotes.
    if (c.code_point == '"') {
      const std::size_t closing = text.find('"', at + 1);
      if (closing == std::string_view::npos) {
        return std::unexpected(ParseFailure{"unclosed string", index});
      }
      const std::string_view body = text.substr(at + 1, closing - at - 1);
      tokens.emplace_back(Token{Kind::String, std::string(body)}, index);
      index += character_count(body) + 2;
      at = closing + 1;
      continue;
    }
    // A number is digits, then optionally "." and more digits. A "." not followed by a digit stays
    // behind and, being no symbol, fails as an unexpected character, so «3.» and «1.2.3» are
    // refused.
    if (is_ascii_digit(c.code_point)) {
      std::size_t end = at;
      while (end < text.size() && is_ascii_digit(text[end])) ++end;
      if (end + 1 < text.size() && text[end] == '.' && is_ascii_digit(text[end + 1])) {
        end += 1;
        while (end < text.size() && is_ascii_digit(text[end])) ++end;
      }
      tokens.emplace_back(Token{Kind::Number, std::string(text.substr(at, end - at))}, index);
      index += end - at;
      at = end;
      continue;
    }
    // A name begins with "_" or a letter, never a digit.
    if (c.valid && (c.code_point == '_' || support::unicode::is_alphabetic(c.code_point))) {
      const std::size_t start = at;
      const std::size_t start_index = index;
      while (at < text.size()) {
        const support::utf8::Decoded next = support::utf8::decode(text, at);
        if (!continues_name(next)) break;
        at += next.length;
        ++index;
      }
      const std::string_view name = text.substr(start, at - start);
      const auto keyword =
          std::ranges::find_if(kKeywords, [&](const Keyword& row) { return row.text == name; });
      tokens.emplace_back(
          keyword != kKeywords.end() ? plain(keyword->kind) : Token{Kind::Name, std::string(name)},
          start_index);
      continue;
    }
    std::string character;
    support::utf8::append(character, c.code_point);
    return std::unexpected(ParseFailure{"unexpected character '" + character + "'", index});
  }
  return tokens;
}

std::expected<Expr, std::string> parse_statement(std::string_view text) {
  auto shown = [](const ParseFailure& failure) {
    return failure.message + " (at character " + std::to_string(failure.position + 1) + ")";
  };
  QUORVEL_TRY_MAPPING_ERROR(auto tokens, shown, tokenize(text));
  // The end position includes trailing white space, since it counts the whole text.
  Parser parser(std::move(tokens), character_count(text));
  QUORVEL_TRY_MAPPING_ERROR(auto tree, shown, parser.expr(0));
  // Tokens left after a complete statement are refused at the first of them.
  if (!parser.finished())
    return std::unexpected(shown(parser.unexpected("the end of the statement")));
  return std::move(tree.expr);
}

}  // namespace quorvel::assertion::parse

// A lower bound of the parser stack that SQLite's grammar needs for a statement: each open
// parenthesis, function call, subquery and CASE holds symbols until it closes, and so do the
// left operand and operator, or the list before a comma, around a nested expression. Operators
// wait on one another where the later binds tighter (a = b AND c = d holds the AND under the
// second =), and a sign or NOT before an operand waits until the operand is read.
#include "compiler/dialects/sqlite_parser_stack.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"

namespace quorvel::compiler::dialects {
namespace {

// The symbols below any expression of a statement: the statement, SELECT, its DISTINCT and the
// start of its column list (one fewer than the least measured, a SELECT's first column).
constexpr std::size_t kStatementBase = 6;

// An operator waiting for its right side: how tightly it binds, and the symbols it holds (the
// left operand and the operator, or a prefix alone).
struct Waiting {
  int binding = 0;
  std::size_t symbols = 0;
};

// SQLite's precedences, loosest first; a sign binds tightest.
constexpr int kOr = 1;
constexpr int kAnd = 2;
constexpr int kNot = 3;
constexpr int kEquality = 4;  // = == != <> IS IN LIKE GLOB REGEXP MATCH BETWEEN
constexpr int kOrdering = 5;  // < <= > >=
constexpr int kBits = 6;      // & | << >>
constexpr int kSum = 7;
constexpr int kProduct = 8;
constexpr int kConcat = 9;
constexpr int kSign = 10;

struct Frame {
  std::size_t base = 0;
  // The clauses of a SELECT before the one being read (FROM and WHERE below GROUP BY's list).
  std::size_t clause = 0;
  bool after_comma = false;        // exprlist COMMA below the next expression
  std::vector<Waiting> waiting{};  // expr OPERATOR, or a prefix, below the next operand
  std::size_t waiting_symbols = 0;
  bool is_case = false;
  bool is_cast = false;
  // A list of columns (the statement's, a subquery's) folds each comma into the list: the
  // second column holds no more than the first.
  bool is_select = false;
  // In a FROM clause, where a parenthesis (a subquery) holds the tables before it too.
  bool in_from = false;
};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Words before "(" that open no function call, with the symbols their parenthesis holds.
std::size_t parenthesis_cost(std::string_view word) {
  const std::string upper = support::ascii_upper(word);
  if (upper.empty()) return 1;
  if (upper == "CAST" || upper == "EXISTS") return 2;  // CAST LP, EXISTS LP
  for (std::string_view keyword :
       {"AND",   "OR",    "NOT",    "IN",        "IS",          "AS",      "ON",        "BY",
        "FROM",  "JOIN",  "WHERE",  "WHEN",      "THEN",        "ELSE",    "SELECT",    "VALUES",
        "USING", "OVER",  "FILTER", "LIKE",      "GLOB",        "BETWEEN", "RETURNING", "SET",
        "INTO",  "TABLE", "WITH",   "RECURSIVE", "MATERIALIZED"}) {
    if (upper == keyword) return 1;
  }
  return 3;  // a function's name, LP and its empty DISTINCT
}

std::size_t frame_use(const Frame& frame) {
  return frame.base + frame.clause + (frame.after_comma ? 2 : 0) + frame.waiting_symbols;
}

// The symbols a SELECT holds below an expression of the clause a word opens, beyond those below
// its column list (its FROM, WHERE and GROUP BY, folded, below the next clause); zero for a
// word that opens none.
std::size_t clause_symbols(std::string_view upper, std::string_view previous) {
  if (upper == "WHERE") return 1;
  if (upper == "HAVING") return 3;
  if (upper == "BY") return previous == "GROUP" ? 3 : 5;  // ORDER BY
  if (upper == "ON") return 5;
  if (upper == "LIMIT") return 5;
  return 0;
}

// Words after which an operand comes, not an operator: a clause's, or DISTINCT's before the
// first column.
bool opens_expression(std::string_view upper) {
  for (std::string_view word :
       {"WHERE", "HAVING", "BY", "ON", "LIMIT", "OFFSET", "DISTINCT", "ALL", "RETURNING"}) {
    if (upper == word) return true;
  }
  return false;
}

void clear_waiting(Frame& frame) {
  frame.waiting.clear();
  frame.waiting_symbols = 0;
}

// A binary operator after an operand: what binds at least as tightly is reduced first.
void wait_binary(Frame& frame, int binding) {
  while (!frame.waiting.empty() && frame.waiting.back().binding >= binding) {
    frame.waiting_symbols -= frame.waiting.back().symbols;
    frame.waiting.pop_back();
  }
  frame.waiting.push_back({binding, 2});
  frame.waiting_symbols += 2;
}

void wait_prefix(Frame& frame, int binding) {
  frame.waiting.push_back({binding, 1});
  frame.waiting_symbols += 1;
}

// The precedence of an operator of symbols at the start of `text`, and its length; none where
// it is not one.
std::pair<int, std::size_t> symbol_operator(std::string_view text) {
  const std::string_view pair = text.substr(0, 2);
  if (pair == "||") return {kConcat, 2};
  if (pair == "->") return {kConcat, 2};
  if (pair == "<=" || pair == ">=") return {kOrdering, 2};
  if (pair == "<>" || pair == "!=" || pair == "==") return {kEquality, 2};
  if (pair == "<<" || pair == ">>") return {kBits, 2};
  switch (text.front()) {
    case '=': return {kEquality, 1};
    case '<':
    case '>': return {kOrdering, 1};
    case '&':
    case '|': return {kBits, 1};
    case '+':
    case '-': return {kSum, 1};
    case '*':
    case '/':
    case '%': return {kProduct, 1};
    default: return {0, 1};
  }
}

// The precedence of a word that is a binary operator after an operand; 0 for any other word.
int word_operator(std::string_view upper) {
  if (upper == "OR") return kOr;
  if (upper == "AND") return kAnd;
  for (std::string_view word : {"IS", "IN", "LIKE", "GLOB", "REGEXP", "MATCH", "BETWEEN"}) {
    if (upper == word) return kEquality;
  }
  return 0;
}

}  // namespace

std::size_t sqlite_parser_stack_use(std::string_view sql) {
  std::vector<Frame> frames{Frame{.base = kStatementBase, .is_select = true}};
  std::size_t open = kStatementBase;  // the sum of frame_use over the frames
  std::size_t deepest = 0;
  bool after_operand = false;  // the last token ended an operand
  std::string_view last_word;
  std::string previous_upper;  // the last word, upper-cased, while nothing else follows it
  // A qualified name (`t.c`, `s.t.c`) holds each name and dot until its last name is read: two
  // symbols more than a one-token operand for each dot. The dots met since its first name, and
  // whether the last token was a name that a dot may follow.
  std::size_t dots = 0;
  bool after_name = false;
  // A statement that opens with WITH holds WITH and its tables below its SELECT; CREATE TABLE
  // ... AS, the table and AS.
  const std::size_t with_symbols = [&] {
    std::size_t at = 0;
    while (at < sql.size() && (sql[at] == ' ' || sql[at] == '\n' || sql[at] == '\t')) ++at;
    const std::string first = support::ascii_upper(sql.substr(at, 7));
    return first.starts_with("WITH ") || first == "CREATE " ? std::size_t{2} : 0;
  }();
  // A name read at `at`: after a dot it is the next part of a qualified name, which holds at its
  // deepest what is open and the parts before it.
  auto name_read = [&](std::size_t at) {
    if (at == 0 || sql[at - 1] != '.') dots = 0;
    if (dots > 0) deepest = std::max(deepest, open + 2 * dots);
  };
  auto update = [&](auto change) {
    open -= frame_use(frames.back());
    change(frames.back());
    open += frame_use(frames.back());
  };
  auto push = [&](Frame frame) {
    frames.push_back(frame);
    open += frame_use(frame);
    // The operand that opens the innermost expression is one symbol more.
    deepest = std::max(deepest, open + 1);
  };
  auto pop = [&] {
    if (frames.size() == 1) return;
    open -= frame_use(frames.back());
    frames.pop_back();
  };
  // The operand after an operator or a prefix holds at least what is open now.
  auto wait = [&](auto change) {
    update(change);
    if (frames.size() > 1 || !frames.back().is_select || !frames.back().waiting.empty()) {
      deepest = std::max(deepest, open);
    }
  };
  for (std::size_t at = 0; at < sql.size();) {
    const char c = sql[at];
    if (c != '.' && c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '"' && c != '`' &&
        !is_word_char(c)) {
      dots = 0;
      after_name = false;
    }
    if (c == '\'' || c == '"' || c == '`') {
      // A doubled quote inside is two quoted pieces in a row: the same token.
      const std::size_t end = sql.find(c, at + 1);
      name_read(at);
      at = end == std::string_view::npos ? sql.size() : end + 1;
      after_operand = true;
      last_word = {};
      previous_upper.clear();
      after_name = c != '\'';
      continue;
    }
    if (c == '-' && sql.substr(at, 2) == "--") {
      const std::size_t end = sql.find('\n', at);
      at = end == std::string_view::npos ? sql.size() : end;
      continue;
    }
    if (is_word_char(c)) {
      std::size_t end = at;
      while (end < sql.size() && is_word_char(sql[end])) ++end;
      const std::string_view word = sql.substr(at, end - at);
      const std::string upper = support::ascii_upper(word);
      name_read(at);
      at = end;
      last_word = word;
      const std::string previous = std::exchange(previous_upper, upper);
      after_name = !(word.front() >= '0' && word.front() <= '9');
      if (upper == "AS" && after_operand && frames.back().is_cast) {
        // CAST(expr AS: the value and AS wait under the type's name.
        wait([](Frame& frame) { wait_binary(frame, 0); });
        after_operand = false;
      } else if (const int binding = word_operator(upper); binding != 0 && after_operand) {
        wait([binding](Frame& frame) { wait_binary(frame, binding); });
        after_operand = false;
      } else if (upper == "NOT") {
        // NOT before an operand waits for it; after one (NOT IN, NOT LIKE, NOT NULL) it is part
        // of the operator that follows, which still reads the operand before it.
        if (!after_operand) wait([](Frame& frame) { wait_prefix(frame, kNot); });
      } else if (upper == "CASE") {
        push(Frame{.base = 2, .is_case = true});  // CASE and its empty operand
        after_operand = false;
      } else if (upper == "END" && frames.back().is_case) {
        pop();
        after_operand = true;
      } else if (upper == "WHEN" || upper == "THEN" || upper == "ELSE") {
        if (frames.back().is_case) {
          // CASE, its operand, and WHEN; WHEN, its condition and THEN; or the branches and ELSE.
          const std::size_t base = upper == "WHEN" ? 3 : upper == "THEN" ? 5 : 4;
          update([base](Frame& frame) {
            frame.base = base;
            clear_waiting(frame);
          });
        }
        after_operand = false;
      } else if (upper == "SELECT") {
        // SELECT, its DISTINCT, the start of its columns and the place of the first, inside a
        // parenthesis; the statement's own after its WITH tables.
        update([&](Frame& frame) {
          if (frames.size() > 1 && !frame.is_select) frame.base += 4;
          if (frames.size() == 1) frame.base = kStatementBase + with_symbols;
          frame.is_select = true;
          frame.in_from = false;
          frame.clause = 0;
          frame.after_comma = false;
          clear_waiting(frame);
        });
        after_operand = false;
      } else if (opens_expression(upper)) {
        const std::size_t clause = clause_symbols(upper, previous);
        update([clause](Frame& frame) {
          if (clause != 0) frame.clause = clause;
          frame.in_from = false;
          frame.after_comma = false;
          clear_waiting(frame);
        });
        after_operand = false;
      } else if (upper == "FROM" || upper == "JOIN") {
        update([](Frame& frame) {
          frame.in_from = true;
          clear_waiting(frame);
        });
        after_operand = false;
      } else {
        // A word after an operand (AS, FROM, END, ...) ends the expression.
        if (after_operand) update([](Frame& frame) { clear_waiting(frame); });
        // A cast's type name is read as a name of its own above the value and AS.
        if (frames.back().is_cast && previous == "AS") deepest = std::max(deepest, open + 1);
        after_operand = true;
      }
      continue;
    }
    if (c == '(') {
      std::string_view word = last_word;
      // Only a word right before the parenthesis names a function; EXISTS holds its LP apart.
      if ((at == 0 || !is_word_char(sql[at - 1])) && previous_upper != "EXISTS") word = {};
      // A table's subquery, or a table-valued function's arguments, holds the tables before it
      // (or their empty start) below it.
      const std::size_t cost = parenthesis_cost(word) + (frames.back().in_from ? 1 : 0);
      push(Frame{.base = cost, .is_cast = support::ascii_upper(word) == "CAST"});
      ++at;
      after_operand = false;
      last_word = {};
      continue;
    }
    if (c == ')') {
      pop();
      ++at;
      after_operand = true;
      last_word = {};
      continue;
    }
    if (c == ',') {
      // A SELECT's columns fold each comma into the list; a list of another clause (GROUP BY,
      // ORDER BY) holds it below the next expression as a call's arguments do.
      update([](Frame& frame) {
        frame.after_comma = !frame.is_select || frame.clause != 0;
        clear_waiting(frame);
      });
      // The list before the comma waits under the next argument, a literal as much as any.
      if (frames.back().after_comma) deepest = std::max(deepest, open);
      ++at;
      after_operand = false;
      last_word = {};
      continue;
    }
    if (std::string_view("+-*/%|&=<>!~").find(c) != std::string_view::npos) {
      // Binary only after an operand; a sign before one is a prefix.
      auto [binding, length] = symbol_operator(sql.substr(at));
      if (after_operand && binding != 0) {
        wait([binding](Frame& frame) { wait_binary(frame, binding); });
      } else if (!after_operand && (c == '-' || c == '+' || c == '~')) {
        wait([](Frame& frame) { wait_prefix(frame, kSign); });
      }
      at += length;
      after_operand = false;
      last_word = {};
      continue;
    }
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      last_word = {};
      previous_upper.clear();
      if (c == '.' && after_name && at > 0 && sql[at - 1] != ' ') ++dots;
      after_name = false;
    }
    if (c == '.') after_operand = false;
    ++at;
  }
  return deepest;
}

}  // namespace quorvel::compiler::dialects

// A lower bound of the parser stack that SQLite's grammar needs for a statement: each open
// parenthesis, function call, subquery and CASE holds symbols until it closes, and so do the
// left operand and operator, or the list before a comma, around a nested expression.
#include "compiler/dialects/sqlite_parser_stack.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/text.h"

namespace quorvel::compiler::dialects {
namespace {

// The symbols below any expression of a statement: the statement, SELECT, its DISTINCT and the
// start of its column list (one fewer than the least measured, a SELECT's first column).
constexpr std::size_t kStatementBase = 6;

struct Frame {
  std::size_t base = 0;
  bool after_comma = false;     // exprlist COMMA below the next expression
  bool after_operator = false;  // expr OPERATOR below the next operand
  bool is_case = false;
  // A list of columns (the statement's, a subquery's) folds each comma into the list: the
  // second column holds no more than the first.
  bool is_select = false;
};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Words before "(" that open no function call, with the symbols their parenthesis holds.
std::size_t parenthesis_cost(std::string_view word) {
  const std::string upper = support::ascii_upper(word);
  if (upper.empty()) return 1;
  if (upper == "CAST") return 2;  // CAST LP
  for (std::string_view keyword :
       {"AND",    "OR",    "NOT",   "IN",     "IS",        "AS",          "ON",      "BY",
        "FROM",   "JOIN",  "WHERE", "WHEN",   "THEN",      "ELSE",        "SELECT",  "VALUES",
        "EXISTS", "USING", "OVER",  "FILTER", "LIKE",      "GLOB",        "BETWEEN", "RETURNING",
        "SET",    "INTO",  "TABLE", "WITH",   "RECURSIVE", "MATERIALIZED"}) {
    if (upper == keyword) return 1;
  }
  return 3;  // a function's name, LP and its empty DISTINCT
}

std::size_t frame_use(const Frame& frame) {
  return frame.base + (frame.after_comma ? 2 : 0) + (frame.after_operator ? 2 : 0);
}

}  // namespace

std::size_t sqlite_parser_stack_use(std::string_view sql) {
  std::vector<Frame> frames{Frame{.base = kStatementBase, .is_select = true}};
  std::size_t open = kStatementBase;  // the sum of frame_use over the frames
  std::size_t deepest = 0;
  bool after_operand = false;  // the last token ended an operand
  std::string_view last_word;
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
  for (std::size_t at = 0; at < sql.size();) {
    const char c = sql[at];
    if (c == '\'' || c == '"' || c == '`') {
      // A doubled quote inside is two quoted pieces in a row: the same token.
      const std::size_t end = sql.find(c, at + 1);
      at = end == std::string_view::npos ? sql.size() : end + 1;
      after_operand = true;
      last_word = {};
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
      at = end;
      last_word = word;
      if (upper == "CASE") {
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
            frame.after_operator = false;
          });
        }
        after_operand = false;
      } else if (upper == "AND" || upper == "OR") {
        update([](Frame& frame) { frame.after_operator = true; });
        after_operand = false;
      } else if (upper == "SELECT") {
        // SELECT, its DISTINCT and the start of its columns, inside a parenthesis.
        if (frames.size() > 1) {
          update([](Frame& frame) {
            if (!frame.is_select) frame.base += 3;
            frame.is_select = true;
            frame.after_comma = false;
            frame.after_operator = false;
          });
        }
        after_operand = false;
      } else {
        after_operand = true;
      }
      continue;
    }
    if (c == '(') {
      std::string_view word = last_word;
      // Only a word right before the parenthesis names a function.
      if (at == 0 || !is_word_char(sql[at - 1])) word = {};
      push(Frame{.base = parenthesis_cost(word)});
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
      update([](Frame& frame) {
        frame.after_comma = !frame.is_select;
        frame.after_operator = false;
      });
      ++at;
      after_operand = false;
      last_word = {};
      continue;
    }
    if (std::string_view("+-*/%|=<>!").find(c) != std::string_view::npos) {
      // Binary only after an operand; a sign before one holds less.
      if (after_operand) {
        update([](Frame& frame) { frame.after_operator = true; });
        const std::string_view pair = sql.substr(at, 2);
        for (std::string_view two : {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>"}) {
          if (pair == two) ++at;
        }
      }
      ++at;
      after_operand = false;
      last_word = {};
      continue;
    }
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') last_word = {};
    if (c == '.') after_operand = false;
    ++at;
  }
  return deepest;
}

}  // namespace quorvel::compiler::dialects

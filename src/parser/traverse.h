// The byte-level walk that tracks bracket, string and comment nesting, and the cuts built on it:
// comment removal, splitting at top-level separators, and stripping blanks and outer parentheses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/span.h"

namespace quorvel::parser {

// States on the traverser's stack besides the brackets and quote bytes themselves.
inline constexpr char kLineCommentState = '#';
inline constexpr char kBlockCommentState = '/';
inline constexpr char kEscapeState = '\\';        // the byte after a backslash in a '...' string
inline constexpr char kTripleQuoteState = '3';    // inside """..."""
inline constexpr char kSkipMarkerState = '\x01';  // the next quote of a triple quote

enum class TraverseStatus : std::uint8_t {
  Ordinary,
  UnmatchedCloser,   // a closing bracket that matches nothing (reported at depth 0, state 0)
  LineFeedInString,  // a line feed inside a double-quoted string (depth 0, state 0)
};

// What the traverser reports about one byte that is not part of a comment.
struct TraverseStep {
  std::size_t index;  // offset of the byte from the span's start
  std::size_t depth;  // entries on the stack when reported
  char state;         // the entry on top of the stack, 0 when it is empty
  TraverseStatus status;
};

// One left-to-right walk over a span. Opening quotes and brackets are reported inside what they
// open, closing ones outside what they close; comment bytes are never reported.
class Traverser {
 public:
  explicit Traverser(SpanString span);

  // The next step, or nothing once the span is exhausted (and on every later call).
  [[nodiscard]] std::optional<TraverseStep> next();

  // Passes over the bytes from the next one on that `next` would each report as they are, at the
  // depth and state of now: bytes that open and close nothing outside strings and comments, or a
  // double-quoted string's bytes short of its quote and of a line feed. A text is mostly such
  // runs. Returns the offset of the first byte passed over and how many.
  [[nodiscard]] std::pair<std::size_t, std::size_t> skip_plain();

  // Entries on the stack: the depth that the bytes `skip_plain` passes over are at.
  [[nodiscard]] std::size_t depth() const { return stack_.size(); }

 private:
  [[nodiscard]] TraverseStep report(std::size_t index,
                                    TraverseStatus status = TraverseStatus::Ordinary) const;
  [[nodiscard]] bool triple_quote_at(std::size_t index) const;

  SpanString span_;
  std::string_view text_;  // span_'s bytes, kept alive by span_
  std::string stack_;      // open states, innermost last
  std::size_t next_ = 0;   // offset of the next byte to handle
};

// The walk is defined here so that the loops of the cutting functions can inline it: it runs once
// for nearly every byte of every text the parser reads.
inline TraverseStep Traverser::report(std::size_t index, TraverseStatus status) const {
  return {index, stack_.size(), stack_.empty() ? '\0' : stack_.back(), status};
}

inline bool Traverser::triple_quote_at(std::size_t index) const {
  return index + 2 < text_.size() && text_[index] == '"' && text_[index + 1] == '"' &&
         text_[index + 2] == '"';
}

namespace traverse_detail {

// The bytes that may open or close something outside strings and comments: any other byte there
// is reported as it is.
inline constexpr std::array<bool, 256> kOpensOrCloses = [] {
  std::array<bool, 256> table{};
  for (unsigned char byte : std::string_view("#\"'`/()[]{}")) table[byte] = true;
  return table;
}();

inline char opener_of(char closer) {
  switch (closer) {
    case ')': return '(';
    case ']': return '[';
    case '}': return '{';
    default: return 0;
  }
}

}  // namespace traverse_detail

inline std::optional<TraverseStep> Traverser::next() {
  while (next_ < text_.size()) {
    const std::size_t index = next_++;
    const char byte = text_[index];
    const char top = stack_.empty() ? '\0' : stack_.back();
    // The common case, a plain byte outside strings and comments, ahead of the rules.
    if ((top == '\0' || top == '(' || top == '[' || top == '{') &&
        !traverse_detail::kOpensOrCloses[static_cast<unsigned char>(byte)]) {
      return report(index);
    }
    switch (top) {
      case kLineCommentState:
        // The line feed that ends a comment is reported, outside it.
        if (byte != '\n') continue;
        stack_.pop_back();
        return report(index);
      case kBlockCommentState:
        if (byte == '*' && index + 1 < text_.size() && text_[index + 1] == '/') {
          stack_.pop_back();
          next_ = index + 2;
        }
        continue;
      case '"':
        // The string stays open: the caller decides what a broken string means.
        if (byte == '\n') return TraverseStep{index, 0, '\0', TraverseStatus::LineFeedInString};
        if (byte == '"') stack_.pop_back();
        return report(index);
      case '\'':
        if (byte == '\'') {
          stack_.pop_back();
        } else if (byte == '\\') {
          stack_.push_back(kEscapeState);
        }
        return report(index);
      case kEscapeState:
        // The escaped byte is string content, whatever it is.
        stack_.pop_back();
        return report(index);
      case '`':
        if (byte == '`') stack_.pop_back();
        return report(index);
      case kTripleQuoteState:
        if (triple_quote_at(index)) {
          stack_.pop_back();
          const TraverseStep step = report(index);
          stack_.append(2, kSkipMarkerState);
          return step;
        }
        return report(index);
      case kSkipMarkerState: stack_.pop_back(); return report(index);
      default: break;  // an open bracket or nothing: the opening rules apply
    }

    if (byte == '#') {
      stack_.push_back(kLineCommentState);
      continue;
    }
    if (triple_quote_at(index)) {
      stack_.push_back(kTripleQuoteState);
      const TraverseStep step = report(index);
      stack_.append(2, kSkipMarkerState);
      return step;
    }
    if (byte == '"' || byte == '\'' || byte == '`') {
      stack_.push_back(byte);
      return report(index);
    }
    if (byte == '/' && index + 1 < text_.size() && text_[index + 1] == '*') {
      stack_.push_back(kBlockCommentState);
      next_ = index + 2;
      continue;
    }
    if (byte == '(' || byte == '[' || byte == '{') {
      stack_.push_back(byte);
      return report(index);
    }
    if (const char opener = traverse_detail::opener_of(byte); opener != 0) {
      if (stack_.empty() || stack_.back() != opener) {
        return TraverseStep{index, 0, '\0', TraverseStatus::UnmatchedCloser};
      }
      stack_.pop_back();
    }
    return report(index);
  }
  return std::nullopt;
}

inline std::pair<std::size_t, std::size_t> Traverser::skip_plain() {
  const std::size_t from = next_;
  const char top = stack_.empty() ? '\0' : stack_.back();
  if (top == '\0' || top == '(' || top == '[' || top == '{') {
    while (next_ < text_.size() &&
           !traverse_detail::kOpensOrCloses[static_cast<unsigned char>(text_[next_])]) {
      ++next_;
    }
  } else if (top == '"') {
    while (next_ < text_.size() && text_[next_] != '"' && text_[next_] != '\n') ++next_;
  }
  return {from, next_ - from};
}

// The span's text without comments. Fails on a closing bracket that matches nothing and on a line
// feed inside a double-quoted string.
[[nodiscard]] ParseResult<std::string> remove_comments(const SpanString& span);

// The pieces between top-level occurrences of `separator` (not inside brackets, strings or
// comments), unstripped, possibly empty. A word separator (letters and digits) must stand as a
// whole word; "|" never cuts "||".
[[nodiscard]] ParseResult<std::vector<SpanString>> split_raw(const SpanString& span,
                                                             std::string_view separator);

// split_raw with every piece stripped.
[[nodiscard]] ParseResult<std::vector<SpanString>> split(const SpanString& span,
                                                         std::string_view separator);

// Exactly two stripped pieces.
[[nodiscard]] ParseResult<std::pair<SpanString, SpanString>> split_in_two(
    const SpanString& span, std::string_view separator);

// One stripped piece and nothing, or two stripped pieces.
[[nodiscard]] ParseResult<std::pair<SpanString, std::optional<SpanString>>> split_in_one_or_two(
    const SpanString& span, std::string_view separator);

// Nothing when the separator does not occur at top level; else the stripped text before its first
// occurrence and the stripped text after it (later occurrences stay on the right).
[[nodiscard]] ParseResult<std::optional<std::pair<SpanString, SpanString>>> split_at_first(
    const SpanString& span, std::string_view separator);

// The non-empty pieces between top-level blanks, line feeds and tabs; not stripped.
[[nodiscard]] ParseResult<std::vector<SpanString>> split_on_whitespace(const SpanString& span);

// The span without surrounding whitespace and without parentheses enclosing all of it, repeatedly.
[[nodiscard]] SpanString strip(const SpanString& span);

// The span without surrounding whitespace (blank, tab, line feed, form feed, carriage return).
[[nodiscard]] SpanString strip_spaces(const SpanString& span);

// Whether a walk over the span ends outside every bracket and string, its last byte matched.
[[nodiscard]] bool is_whole(const SpanString& span);

// The deepest nesting (entries on the traverser's stack) of any byte of the span.
[[nodiscard]] std::size_t nesting_depth(const SpanString& span);

// Whether a walk over the span meets no closing bracket that matches nothing and no line feed in a
// double-quoted string.
[[nodiscard]] bool walks_cleanly(const SpanString& span);

}  // namespace quorvel::parser

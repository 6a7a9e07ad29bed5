// Spans of source text shared without copying, and the parser's error value that points into them.
// Every cut the parser makes is a SpanString, so an error can show exactly where it was found.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::parser {

// What walks over spans of one text found (parser/traverse.cpp), kept with the text: it lives as
// long as the text, and serves only the parse that made the text, on the thread running it.
struct WalkMemo;
struct WalkMemoDeleter {
  void operator()(WalkMemo* memo) const;
};

// The whole text that spans share, and what walks of it found.
struct SharedText {
  std::string bytes;
  mutable std::unique_ptr<WalkMemo, WalkMemoDeleter> memo;
};

// A window [start, stop) onto an immutable text shared by reference count. Both offsets always lie
// on character boundaries. Copying is cheap: one atomic increment and two offsets.
class SpanString {
 public:
  // The empty span over an empty text.
  SpanString() = default;
  // Takes the text over and spans all of it.
  explicit SpanString(std::string text);

  [[nodiscard]] std::string_view view() const;
  [[nodiscard]] std::string to_string() const { return std::string(view()); }

  // A span over the same text; `from` and `to` count from this span's start and may reach past its
  // stop (up to the end of the whole text). The stop moves forward and the start back off the
  // middle of a character; a `from` beyond `to` gives the empty span at the stop.
  [[nodiscard]] SpanString slice(std::size_t from, std::size_t to) const;

  struct Pieces {
    std::string_view before;  // the text before the span
    std::string_view inside;
    std::string_view after;  // the text after the span
  };
  [[nodiscard]] Pieces pieces() const;

  [[nodiscard]] std::size_t start() const { return start_; }
  [[nodiscard]] std::size_t stop() const { return stop_; }
  [[nodiscard]] std::size_t size() const { return stop_ - start_; }
  [[nodiscard]] bool empty() const { return start_ == stop_; }
  // The whole text this span points into.
  [[nodiscard]] std::string_view heritage() const {
    return heritage_ ? std::string_view(heritage_->bytes) : std::string_view();
  }
  // The memo of walks over the whole text; nothing for the empty text of an empty span.
  [[nodiscard]] std::unique_ptr<WalkMemo, WalkMemoDeleter>* walk_memo() const {
    return heritage_ ? &heritage_->memo : nullptr;
  }

 private:
  SpanString(std::shared_ptr<const SharedText> heritage, std::size_t start, std::size_t stop)
      : heritage_(std::move(heritage)), start_(start), stop_(stop) {}

  std::shared_ptr<const SharedText> heritage_;  // null stands for the empty text
  std::size_t start_ = 0;
  std::size_t stop_ = 0;
};

// A parse error: what is wrong, and the span of source text where it was found.
struct ParsingException {
  ParsingException(std::string message, SpanString location)
      : message(std::move(message)), location(std::move(location)) {}

  // The text the user sees: up to 300 bytes of context on each side of the span (cut on character
  // boundaries), the span itself or "<EMPTY>", then the message.
  [[nodiscard]] std::string show_message() const;

  std::string message;
  SpanString location;
};

// What every recogniser of the parser returns.
template <class T>
using ParseResult = std::expected<T, ParsingException>;

}  // namespace quorvel::parser

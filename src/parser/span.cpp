// Slicing shared source text on character boundaries, and the user's view of a parse error.
#include "parser/span.h"

#include "support/fault.h"
#include "support/utf8.h"

namespace quorvel::parser {

namespace {

// How much context an error shows on each side of its span.
constexpr std::size_t kContextBytes = 300;

}  // namespace

SpanString::SpanString(std::string text)
    : heritage_(std::make_shared<const SharedText>(SharedText{std::move(text), nullptr})),
      start_(0),
      stop_(heritage_->bytes.size()) {}

std::string_view SpanString::view() const {
  const std::string_view text = heritage();
  if (start_ > stop_ || stop_ > text.size() || !support::utf8::is_boundary(text, start_) ||
      !support::utf8::is_boundary(text, stop_)) {
    support::fault("span offsets off the text or inside a character");
  }
  return text.substr(start_, stop_ - start_);
}

SpanString SpanString::slice(std::size_t from, std::size_t to) const {
  const std::string_view text = heritage();
  const std::size_t length = text.size();
  // Saturating additions: an offset past the end of the text means the end of the text.
  const std::size_t stop =
      to >= length - start_ ? length : support::utf8::ceil_boundary(text, start_ + to);
  const std::size_t start =
      from >= stop - start_ ? stop : support::utf8::floor_boundary(text, start_ + from);
  return SpanString(heritage_, start, stop);
}

SpanString::Pieces SpanString::pieces() const {
  const std::string_view text = heritage();
  return {text.substr(0, start_), view(), text.substr(stop_)};
}

std::string ParsingException::show_message() const {
  auto [before, inside, after] = location.pieces();
  if (before.size() > kContextBytes) {
    before = before.substr(support::utf8::ceil_boundary(before, before.size() - kContextBytes));
  }
  if (after.size() > kContextBytes) {
    after = after.substr(0, support::utf8::floor_boundary(after, kContextBytes));
  }
  const std::string_view shown = inside.empty() ? std::string_view("<EMPTY>") : inside;
  std::string out;
  out.reserve(before.size() + shown.size() + after.size() + message.size() + 24);
  out += "Parsing:\n";
  out += before;
  out += shown;
  out += after;
  out += "\n\n[ Error ] ";
  out += message;
  out += '\n';
  return out;
}

}  // namespace quorvel::parser

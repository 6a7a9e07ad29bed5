// Reads JSON text into a Json value, for writing test fixtures as text. Integers only, no
// floating point; malformed text fails the test that wrote it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "parser/json.h"

namespace quorvel::testing {

// A recursive-descent reader over a borrowed view, so the text must outlive it; the byte offset
// at_ is its only state, and every helper advances it.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  parser::Json read() {
    parser::Json value = value_at();
    skip_blanks();
    // Only blanks may follow the one top-level value; anything else is reported.
    if (at_ != text_.size()) fail("trailing text");
    return value;
  }

 private:
  // Jumping to the end makes every later take and loop stop at once, so the parse unwinds and
  // returns whatever it built instead of throwing.
  void fail(const char* what) {
    ADD_FAILURE() << "bad JSON fixture (" << what << ") at byte " << at_ << ": " << text_;
    at_ = text_.size();
  }
  void skip_blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // It skips blanks before looking, so callers never skip them themselves.
  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::string string_at() {
    std::string out;
    if (!take('"')) fail("expected a string");
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      // Only n, t and r are translated; any other escaped character is kept as it is, so an
      // escaped quote or backslash lands in the string.
      if (c == '\\' && at_ < text_.size()) {
        char escaped = text_[at_++];
        out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
      } else {
        out += c;
      }
    }
    if (!take('"')) fail("unterminated string");
    return out;
  }
  parser::Json value_at() {
    skip_blanks();
    if (at_ >= text_.size()) {
      fail("unexpected end");
      return {};
    }
    char c = text_[at_];
    if (c == '{') {
      ++at_;
      parser::Json object = parser::Json::empty_object();
      if (take('}')) return object;
      do {
        std::string key = string_at();
        if (!take(':')) fail("expected ':'");
        object.set(key, value_at());
      } while (take(','));
      if (!take('}')) fail("expected '}'");
      return object;
    }
    if (c == '[') {
      ++at_;
      parser::Json array = parser::Json::empty_array();
      if (take(']')) return array;
      do array.push_back(value_at());
      while (take(','));
      if (!take(']')) fail("expected ']'");
      return array;
    }
    if (c == '"') return parser::Json(string_at());
    // Keywords are matched as prefixes, so "trueish" reads true and then fails on the trailing
    // text.
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_).starts_with(word)) {
        at_ += word.size();
        return word == "null" ? parser::Json() : parser::Json(word == "true");
      }
    }
    std::size_t start = at_;
    // For "-12" the minus and both digits are taken and stoll gives -12; in "1.5" the dot stops
    // the digits, so the fraction fails as trailing text.
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (start == at_) {
      fail("unexpected character");
      return {};
    }
    return parser::Json(std::stoll(std::string(text_.substr(start, at_ - start))));
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads a whole fixture in one call, with a new reader each time.
inline parser::Json json(std::string_view text) { return JsonReader(text).read(); }

}  // namespace quorvel::testing

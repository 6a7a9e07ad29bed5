// Predicate names: written and internal forms.
#include "parser/names.h"

#include "support/unicode.h"
#include "support/utf8.h"

namespace quorvel::parser {

bool is_identifier_character(char32_t code_point) {
  // ASCII is tested first: `| 0x20` folds an uppercase letter onto its lowercase form, so 'A'
  // (0x41) becomes 'a' (0x61) and one range test covers both cases.
  if (code_point < 0x80) {
    return code_point == '_' || (code_point >= '0' && code_point <= '9') ||
           ((code_point | 0x20) >= 'a' && (code_point | 0x20) <= 'z');
  }
  return support::unicode::is_alphabetic(code_point) || support::unicode::is_numeric(code_point);
}

// A program with no "predicate_names" object gives an empty map, so written() returns messages as
// they are and internal() returns names as given.
PredicateNames PredicateNames::of(const Json& program) {
  PredicateNames names;
  const Json* entries = program.find("predicate_names");
  if (entries == nullptr || !entries->is_object()) return names;
  for (const auto& [internal_name, written_name] : entries->as_object()) {
    // Entries whose value is not a string are skipped, not reported.
    if (written_name.is_str()) names.pairs_.emplace_back(internal_name, written_name.as_str());
  }
  return names;
}

// Walks the message in maximal runs of identifier characters and single characters of other text.
// A run is replaced only when it equals an internal name as a whole, so with the pair ("p_1",
// "Foo") the text "p_1(x)" becomes "Foo(x)" while "p_12" is left alone.
std::string PredicateNames::written(std::string_view message) const {
  if (pairs_.empty()) return std::string(message);
  std::string out;
  out.reserve(message.size());
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t start = at;
    bool in_run = false;
    while (at < message.size()) {
      support::utf8::Decoded decoded = support::utf8::decode(message, at);
      // Bytes that are not valid UTF-8 end a run, so they are copied as other text.
      if (!decoded.valid || !is_identifier_character(decoded.code_point)) break;
      in_run = true;
      at += decoded.length;
    }
    if (!in_run) {
      // Copy one character of other text.
      at += support::utf8::decode(message, at).length;
      out.append(message.substr(start, at - start));
      continue;
    }
    std::string_view run = message.substr(start, at - start);
    const std::string* replacement = nullptr;
    // A linear search in which the first matching pair wins.
    for (const auto& [internal_name, written_name] : pairs_) {
      if (run == internal_name) {
        replacement = &written_name;
        break;
      }
    }
    out.append(replacement != nullptr ? std::string_view(*replacement) : run);
  }
  return out;
}

// The reverse lookup, also linear and first match wins, so a written name used by two pairs maps
// to the earlier internal name.
std::string PredicateNames::internal(std::string_view name) const {
  for (const auto& [internal_name, written_name] : pairs_) {
    if (written_name == name) return internal_name;
  }
  return std::string(name);
}

}  // namespace quorvel::parser

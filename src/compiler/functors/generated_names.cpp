// The one list of the suffixes of generated predicate names.
#include "compiler/functors/generated_names.h"

#include <algorithm>
#include <set>

#include "parser/rewrite.h"

namespace quorvel::compiler::functors {

bool has_unfolding_suffix(std::string_view name) {
  return parser::has_auxiliary_suffix(name) || name.find("_recursive") != std::string_view::npos ||
         name.find("_sn_") != std::string_view::npos || name.ends_with("_ROne") ||
         name.ends_with("_RZero");
}

bool has_step_suffix(std::string_view name) {
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos) return false;
  const std::string_view suffix = name.substr(underscore + 1);
  std::string_view rest = suffix;
  for (std::string_view prefix : {"ifr", "fr", "r"}) {
    while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  }
  if (rest.size() == suffix.size() || rest.empty()) return false;
  return std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_unfolded_name(std::string_view name) {
  return has_unfolding_suffix(name) || has_step_suffix(name);
}

namespace {

// The name without one generated suffix, or as it is.
std::string_view without_one_suffix(std::string_view name) {
  for (std::string_view infix :
       {parser::kAuxiliarySuffix, std::string_view("_sn_"), std::string_view("_recursive")}) {
    if (const std::size_t at = name.rfind(infix); at != std::string_view::npos && at > 0) {
      return name.substr(0, at);
    }
  }
  for (std::string_view suffix : {"_ROne", "_RZero"}) {
    if (name.ends_with(suffix) && name.size() > suffix.size()) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  // A numbered step.
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 || !has_step_suffix(name)) {
    return name;
  }
  return name.substr(0, underscore);
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string named_as_written(std::string_view text, const std::set<std::string_view>& made_from,
                             std::string_view asked) {
  if (text.find('_') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (!is_name_character(text[at])) {
      out += text[at++];
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && is_name_character(text[at])) ++at;
    std::string_view word = text.substr(start, at - start);
    // Predicate names begin with a capital; variables and SQL words are left alone.
    const std::string_view user = user_predicate_of(word);
    out += word.front() >= 'A' && word.front() <= 'Z' && word != asked && made_from.contains(user)
               ? user
               : word;
  }
  return out;
}

}  // namespace

std::string_view user_predicate_of(std::string_view name) {
  for (std::string_view shorter = without_one_suffix(name); shorter != name;
       shorter = without_one_suffix(name)) {
    name = shorter;
  }
  return name;
}

CompileError named_as_written(CompileError error, std::span<const std::string_view> heads,
                              std::string_view asked) {
  // The predicates that generated names were made from, told by the names they leave.
  const std::set<std::string_view> defined(heads.begin(), heads.end());
  std::set<std::string_view> made_from;
  for (std::string_view head : heads) {
    for (std::string_view suffix : {std::string_view("_ROne"), std::string_view("_recursive_head"),
                                    parser::kAuxiliarySuffix}) {
      if (!head.ends_with(suffix) || head.size() == suffix.size()) continue;
      const std::string_view base = head.substr(0, head.size() - suffix.size());
      // The aggregation's gathering rule keeps the name: without it, the name is the user's.
      if (suffix != parser::kAuxiliarySuffix || defined.contains(base)) made_from.insert(base);
    }
  }
  if (made_from.empty()) return error;
  error.message = named_as_written(std::string_view(error.message), made_from, asked);
  // A rule's own text is the user's; a name in its place may be generated.
  if (std::ranges::all_of(error.rule_text, is_name_character) && error.rule_text != asked &&
      made_from.contains(user_predicate_of(error.rule_text))) {
    error.rule_text = std::string(user_predicate_of(error.rule_text));
  }
  return error;
}

}  // namespace quorvel::compiler::functors

// The undefined-name check: every capitalised name that a statement uses as a predicate or calls
// as a function is defined by the program, built in or reserved; each other name is reported
// once, with a close defined or known name as a suggestion.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

struct UndefinedError {
  std::string name;
  std::string statement_text;  // kept, never shown
  std::optional<std::string> suggestion;
  bool is_function = false;
  // The imported file whose statement reads the predicate; empty for the main file.
  std::string file;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::undefined {

// Every function and operator name of every engine. Built on first use, once per process.
[[nodiscard]] const NameSet& builtin_function_names();

// The head names of the statements that are not annotations (the empty name included) and the
// predicates that @Make statements make.
[[nodiscard]] NameSet defined_predicates(const std::vector<const parser::Json*>& statements);

// Add the predicate names a body's atoms name, inside disjunctions and inside the combines of
// atoms' arguments and of unifications.
void collect_body_refs(const parser::Json& body, NameSet& names);
// Add the predicate names that the bodies of the combines inside `value` reference.
void collect_expr_refs(const parser::Json& value, NameSet& names);
// Add the names of every function call inside `value`.
void collect_calls(const parser::Json& value, NameSet& names);

// The names a suggestion is chosen from, held as a tree of their characters whose runs without a
// branch are one edge each: a search shares the work of a common prefix and leaves a branch once
// no name below it can be close enough, so that suggesting for many undefined names does not
// compare each with every candidate.
class Suggestions {
 public:
  explicit Suggestions(const NameSet& candidates);

  // The candidate closest to `name` by edit distance over characters, at distance 1 up to a
  // third of the name's length (at least 1, at most `kMaxDistance`); among equally close ones a
  // name that begins with a letter, then the first in byte order.
  [[nodiscard]] std::optional<std::string> closest(std::string_view name) const;

  // Past this many edits no name is suggested, however long: the search then costs the name's
  // length times this bound, not the product of the lengths compared. It binds only names of
  // more than 300 characters.
  static constexpr std::size_t kMaxDistance = 100;

 private:
  static constexpr std::size_t kNoName = static_cast<std::size_t>(-1);
  struct Node {
    // In order of their edges' first characters.
    std::vector<std::size_t> children;
    // The edge from the parent: characters [from, to) of `characters_`.
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t name = kNoName;  // the candidate that ends here
    // The fewest and most characters of the names at or below the node.
    std::size_t shortest = kNoName;
    std::size_t longest = 0;
  };
  std::vector<std::string> names_;  // in byte order
  // Every candidate's characters, one after another: the edges' labels.
  std::vector<char32_t> characters_;
  // A few nodes per name, however long: a tree of a node per character was mostly nodes of one
  // child, each a cache miss to a search.
  std::vector<Node> nodes_;
};

// `Suggestions(candidates).closest(name)`.
[[nodiscard]] std::optional<std::string> closest_match(std::string_view name,
                                                       const NameSet& candidates);

// Errors by statement in program order; within one its predicates, then its functions, each in
// byte order of the names.
// `file_of` names the imported file a statement was read from (null for the main file's).
using FileOf = std::function<const std::string*(const parser::Json& statement)>;
[[nodiscard]] std::vector<UndefinedError> check_undefined(
    const std::vector<const parser::Json*>& statements, const FileOf& file_of = {});

}  // namespace quorvel::verifier::undefined

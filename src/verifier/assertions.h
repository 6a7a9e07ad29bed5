// The assertion check: every named statement of every @Assert is read, translated and judged
// (pending, unchecked or unsupported; an unreadable one is also an error), and one assertion's
// counterexample search is found for the host functions that run it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "assertion/schema.h"
#include "assertion/translate.h"
#include "parser/json.h"
#include "verifier/assertion_arguments.h"

namespace quorvel::verifier::assertions {

// One named statement of an @Assert.
struct Entry {
  std::string predicate;  // the annotation's first argument
  std::string name;       // the named argument's name
  std::string text;       // the statement that is read and translated
  std::string statement;  // the statement as the user wrote it (an imported file's text is
                          // translated with prefixed predicate names)
};

enum class AssertionStatus : std::uint8_t { Pending, Unchecked, Unsupported };

// "pending", "unchecked" or "unsupported".
[[nodiscard]] std::string_view status_text(AssertionStatus status);

struct AssertionReport {
  std::string predicate;
  std::string name;
  std::string statement;
  std::optional<std::string> detail;  // what a pending one waits for, why one cannot be checked
  AssertionStatus status;
};

struct AssertionError {
  struct Malformed {
    std::string annotation;
    std::string message;
  };
  struct Invalid {
    std::string predicate;
    std::string name;
    std::string message;
  };
  struct Duplicate {
    std::string predicate;
    std::string name;
  };
  std::variant<Malformed, Invalid, Duplicate> value;

  [[nodiscard]] std::string text() const;
};

using StatementList = std::vector<const parser::Json*>;
using DefinedNames = std::unordered_set<std::string>;

// The entries of one annotation statement; a malformed one adds its error and gives none.
[[nodiscard]] std::vector<Entry> read_annotation(const parser::Json& statement,
                                                 std::string_view annotation,
                                                 std::vector<AssertionError>& errors);

// The counterexample search of one entry, or why it has none. `defined` holds the predicates
// that statements define or @Make makes.
[[nodiscard]] assertion::translate::Result<assertion::translate::Translation> translate_assertion(
    const Entry& entry, const DefinedNames& defined, const assertion::Schema& schema);

// One report per statement of every @Assert, in order, and the errors: the malformed
// annotations, then the invalid and repeated statements.
[[nodiscard]] std::pair<std::vector<AssertionReport>, std::vector<AssertionError>> check_assertions(
    const StatementList& statements);

// The counterexample search of the first statement of `predicate` named `name`, or the text of
// why there is none. Malformed annotations and later repeats are not reported here.
[[nodiscard]] std::expected<assertion::translate::Translation, std::string> assertion_check(
    const StatementList& statements, std::string_view predicate, std::string_view name);

}  // namespace quorvel::verifier::assertions

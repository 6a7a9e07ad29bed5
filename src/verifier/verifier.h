// The program verifier's entry: validate runs the checks over a parsed program's tree, each
// whatever the others found, and gathers their errors and warnings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/json.h"
#include "parser/program.h"
#include "verifier/arity.h"
#include "verifier/assertions.h"
#include "verifier/calls.h"
#include "verifier/directives.h"
#include "verifier/front_matter.h"
#include "verifier/functors.h"
#include "verifier/orderby.h"
#include "verifier/positional.h"
#include "verifier/recursion.h"
#include "verifier/reserved.h"
#include "verifier/safety.h"
#include "verifier/sqlexpr.h"
#include "verifier/stratification.h"
#include "verifier/types.h"
#include "verifier/undefined.h"

namespace quorvel::verifier {

// One error of one check. Its text is the wrapped error's text, unchanged.
struct CheckError {
  std::variant<SafetyError, StratificationError, ArityError, RecursionError, ReservedError,
               SqlExprError, PositionalError, UndefinedError, OrderByError, NameError,
               DescriptionError, FunctorError, DirectiveError, TypeError, CallError,
               assertions::AssertionError>
      value;

  [[nodiscard]] std::string text() const;
};

struct CheckResult {
  std::vector<CheckError> errors;     // grouped by check, in the order the checks run
  std::vector<std::string> warnings;  // the contradiction warnings first
  std::vector<verifier::assertions::AssertionReport> assertions;  // one per @Assert statement
};

// The statements of a program in source order, and the rules among them (statements whose head
// predicate name does not begin with "@").
struct Statements {
  std::vector<const parser::Json*> all;
  std::vector<const parser::Json*> rules;
};
[[nodiscard]] Statements statements_of(const parser::Json& statement_list);

// Never fails: a program's problems are errors and warnings; only a tree of a shape the parser
// never makes is an internal fault. A tree without "rule" gives the empty result. `files` says
// where the statements of each imported file stand, so that a message can name the file.
// `engine`, when given, replaces the program's `@Engine` where a check depends on the engine.
[[nodiscard]] CheckResult validate(const parser::Json& program,
                                   std::span<const parser::JoinedFile> files = {},
                                   std::optional<std::string_view> engine = std::nullopt);

}  // namespace quorvel::verifier

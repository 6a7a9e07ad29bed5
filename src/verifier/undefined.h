// The undefined-name check: every capitalised name that a statement uses as a predicate or calls
// as a function is defined by the program, built in or reserved; each other name is reported
// once, with a close defined or known name as a suggestion.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/json.h"
#include "verifier/reserved.h"

namespace quorvel::verifier {

struct UndefinedError {
  std::string name;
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

// Errors by statement in program order; within one its predicates, then its functions, each in
// byte order of the names.
// `file_of` names the imported file a statement was read from (null for the main file's).
using FileOf = std::function<const std::string*(const parser::Json& statement)>;
[[nodiscard]] std::vector<UndefinedError> check_undefined(
    const std::vector<const parser::Json*>& statements, const FileOf& file_of = {});

}  // namespace quorvel::verifier::undefined

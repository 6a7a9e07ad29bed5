// Reading the `@Iteration` statements that extraction kept back into checked `IterationDef`s.
#include <algorithm>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotation_messages.h"
#include "compiler/annotations/annotations.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "support/try.h"

namespace quorvel::compiler::annotations {

using parser::Json;

namespace {

constexpr std::string_view kIterationPrefix = "@Iteration_";

// The literal of a stored argument: its own, or its expression's.
const Json* literal_of(const Json& value) {
  if (const Json* literal = value.find(keys::kLiteral)) return literal;
  if (const Json* expression = value.find(keys::kExpression)) {
    return expression->find(keys::kLiteral);
  }
  return nullptr;
}

std::optional<std::string> predicate_of(const Json* literal) {
  if (literal == nullptr) return std::nullopt;
  const Json* predicate = literal->find(keys::kThePredicate);
  if (predicate == nullptr) return std::nullopt;
  return predicate->at(keys::kPredicateName).as_str();
}

// The predicates named in a list literal, leaving out elements of other kinds.
std::vector<std::string> predicates_of_list(const Json* literal) {
  std::vector<std::string> names;
  const Json* list = literal != nullptr ? literal->find(keys::kTheList) : nullptr;
  const Json* elements = list != nullptr ? list->find(keys::kElement) : nullptr;
  if (elements == nullptr) return names;
  for (const Json& element : elements->as_array()) {
    if (auto name = predicate_of(literal_of(element))) names.push_back(std::move(*name));
  }
  return names;
}

std::vector<std::string> listed_predicates(const Annotations::Entries& arguments) {
  auto found = arguments.find("predicates");
  if (found == arguments.end()) return {};
  return predicates_of_list(literal_of(found->second));
}

std::expected<IterationDef, CompileError> iteration_of(const std::string& name,
                                                       const Annotations::Entries& arguments) {
  IterationDef iteration;
  iteration.predicates = listed_predicates(arguments);
  if (iteration.predicates.empty()) {
    return std::unexpected(CompileError("Iteration must specify list of predicates.", name));
  }
  auto repetitions = arguments.find("repetitions");
  if (repetitions == arguments.end()) {
    return std::unexpected(CompileError("Iteration must specify number of repetitions.", name));
  }
  std::optional<std::int64_t> count = annotations::limit_number(repetitions->second);
  if (!count) {
    return std::unexpected(CompileError(parser::is_count_past_range(repetitions->second)
                                            ? annotations::repetitions_too_large_error()
                                            : "Iteration repetitions must be a number.",
                                        name));
  }
  // The checks of the statement's own shape come first; these two follow from how the loop runs.
  // Each repetition is known to have changed nothing by comparing the steps of the list.
  if (iteration.predicates.size() < 2) {
    return std::unexpected(CompileError(
        "Iteration must specify at least two predicates, the steps it compares.", name));
  }
  // The first repetition is the statements' own run; the loop repeats the rest.
  if (*count < 1) {
    return std::unexpected(CompileError("Iteration repetitions must be at least 1.", name));
  }
  iteration.repetitions = *count;
  if (auto stop = arguments.find("stop_signal"); stop != arguments.end()) {
    iteration.stop_signal = annotations::extract_string_literal(stop->second);
  }
  if (auto accumulate = arguments.find("accumulate"); accumulate != arguments.end()) {
    const Json* literal = literal_of(accumulate->second);
    if (auto name = predicate_of(literal)) {
      iteration.accumulate.push_back(std::move(*name));
    } else {
      iteration.accumulate = predicates_of_list(literal);
    }
  }
  if (auto lockstep = arguments.find("lockstep"); lockstep != arguments.end()) {
    iteration.lockstep = annotations::bool_literal(lockstep->second).value_or(false);
  }
  // Several accumulated predicates take two steps each, in two halves of the list.
  if (iteration.accumulate.size() > 1 &&
      iteration.predicates.size() != 2 * iteration.accumulate.size()) {
    return std::unexpected(CompileError(
        "Iteration that accumulates into " + std::to_string(iteration.accumulate.size()) +
            " predicates must list twice as many predicates, the steps of each.",
        name));
  }
  return iteration;
}

}  // namespace

std::expected<std::map<std::string, IterationDef, std::less<>>, CompileError>
Annotations::iterations() const {
  std::map<std::string, IterationDef, std::less<>> result;
  // The entries go in byte order of their names, so of several faulty iterations the same one
  // is always reported.
  for (const auto& [key, arguments] : predicate_annotations) {
    if (!key.starts_with(kIterationPrefix)) continue;
    std::string name = key.substr(kIterationPrefix.size());
    QUORVEL_TRY(auto iteration, iteration_of(name, arguments));
    result.emplace(std::move(name), std::move(iteration));
  }
  return result;
}

std::size_t members_taking_part(const IterationDef& iteration) {
  const std::size_t count = iteration.accumulate.size();
  return count == 0 ? iteration.predicates.size()
                    : std::min(iteration.predicates.size(), 2 * count);
}

CompileError iteration_table_not_grounded(const std::string& member) {
  return CompileError("The iteration's table " + member + " is not grounded.", member);
}

CompileError iteration_cannot_loop(const std::string& iteration) {
  return CompileError("Iteration " + iteration +
                          " cannot run as a loop: its tables wait for tables that wait for a loop.",
                      iteration);
}

CompileError iteration_table_left_as_is(const std::string& member, const std::string& writer) {
  return CompileError("The iteration's table " + member + " has no rows, but its table is also " +
                          writer + "'s, which it would leave as is.",
                      member);
}

std::optional<std::string> iteration_error(const Annotations::Entries& arguments) {
  auto iteration = iteration_of({}, arguments);
  if (iteration) return std::nullopt;
  return std::move(iteration.error().message);
}

}  // namespace quorvel::compiler::annotations

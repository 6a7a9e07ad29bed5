// Flat and iterative unfolding is not written yet: a component that needs it is refused with an
// error rather than compiled with its recursion left in place.
#include "compiler/functors/flat_unfolding.h"

#include <string>

namespace quorvel::compiler::functors {

std::expected<void, CompileError> unfold_recursive_predicate_flat(
    const Functors& /*functors*/, const NameSet& members, std::int64_t /*depth*/,
    std::vector<parser::Json>& /*rules*/, bool iterative, std::int64_t /*ignition_step*/) {
  std::string names;
  for (const std::string& member : members) names += (names.empty() ? "" : ", ") + member;
  return std::unexpected(CompileError(std::string(iterative ? "Iterative" : "Flat") +
                                      " unfolding of recursion is not supported yet: " + names +
                                      "."));
}

}  // namespace quorvel::compiler::functors

// Cycles of predicates that recursion unfolding and functor application leave in place (a depth
// of 0, or a cycle that an application closes after unfolding): no SQL computes them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/functors/functors.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// One cycle left in place.
struct RecursionLeft {
  NameSet members;
  // The refusal, which names the cycle and what leaves it in place.
  CompileError error;
  // Whether a predicate that a functor application makes closes it (and no depth of 0 left it).
  bool closed_by_functor = false;
};

struct RecursionsLeft {
  std::vector<RecursionLeft> cycles;
  // Every predicate that reads a cycle, directly or through others, with the cycle's refusal.
  std::map<std::string, CompileError, std::less<>> readers;
};

// The cycles among the predicates of `statements` (the rules once recursion is unfolded and
// functors applied). `made_by_functors`: the predicates the program's own functor applications
// make; `depths`: its @Recursive depths. Predicates passed as values are no reads.
[[nodiscard]] RecursionsLeft recursions_left(const std::vector<parser::Json>& statements,
                                             const NameSet& made_by_functors,
                                             const RecursionDepths& depths);

}  // namespace quorvel::compiler::functors

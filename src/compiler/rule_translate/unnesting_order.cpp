// The order of a rule's unnestings: each after the unnestings whose variables its list reads.
#include <algorithm>
#include <utility>
#include <vector>

#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

std::expected<void, CompileError> RuleStructure::sort_unnestings() {
  if (unnestings.size() < 2) return {};
  NameSet unnested;
  for (const auto& [name, _] : unnestings) unnested.insert(name);

  struct Waiting {
    Unnesting unnesting;
    NameSet dependencies;
  };
  std::vector<Waiting> remaining;
  for (Unnesting& unnesting : unnestings) {
    NameSet read;
    all_mentioned_variables_full(unnesting.second, read, true, false);
    NameSet dependencies;
    std::ranges::set_intersection(read, unnested, std::inserter(dependencies, dependencies.end()));
    remaining.push_back({std::move(unnesting), std::move(dependencies)});
  }
  std::ranges::stable_sort(remaining, {}, [](const Waiting& waiting) -> const std::string& {
    return waiting.unnesting.first;
  });

  // Taking the first ready one from a name-sorted list keeps the list sorted, so one sort serves.
  std::vector<Unnesting> ordered;
  NameSet defined;
  while (!remaining.empty()) {
    auto ready = std::ranges::find_if(remaining, [&](const Waiting& waiting) {
      return std::ranges::includes(defined, waiting.dependencies);
    });
    if (ready == remaining.end()) break;
    defined.insert(ready->unnesting.first);
    ordered.push_back(std::move(ready->unnesting));
    remaining.erase(ready);
  }
  // What waits on itself or on a cycle follows in name order.
  for (Waiting& waiting : remaining) ordered.push_back(std::move(waiting.unnesting));
  unnestings = std::move(ordered);
  return {};
}

}  // namespace quorvel::compiler::rule_translate

// How deep the injections of a rule would go: the longest chain of predicates, each defined by a
// single rule that is inlined into its reader, below the tables of a rule. Decided from the
// predicates alone, before anything is inlined, so that a rule whose chain is too long for
// inlining pass by pass is inlined by whole chains instead.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/json.h"

namespace quorvel::compiler::universe {

class PemoraProgram;
struct InlinedRule;

// Which rules an injection inlines, and what extraction makes of them, depend on whether the
// host is the rule of a combine with outer variables and whether its allocator names the value
// predicates (one set aside for a ground table does not).
struct InjectionMode {
  bool in_combine = false;
  bool with_value_predicates = false;
  auto operator<=>(const InjectionMode&) const = default;
};

// The depth of a chain that reads itself: no pass inlines its end.
inline constexpr std::size_t kUnboundedDepth = std::numeric_limits<std::size_t>::max();

// Kept per program: every request reads the same rules.
struct InjectionDepths {
  // The predicates the single rule of a predicate reads as tables, once extracted.
  std::map<std::pair<bool, std::string>, std::vector<std::string>, std::less<>> tables;
  std::map<std::pair<InjectionMode, std::string>, std::size_t, std::less<>> depths;
  // The rule of a predicate with every injection below it done and its variables eliminated,
  // as a host whose chain is too deep inlines it; null when it cannot be renamed safely.
  std::map<std::pair<InjectionMode, std::string>, std::shared_ptr<const InlinedRule>, std::less<>>
      deep_rules;
};

// The single rule an injection inlines in place of a table of `predicate`, or null when the
// table stays (a reader leaving columns out of a record-passing rule aside).
const parser::Json* injectable_rule(const PemoraProgram& program, std::string_view predicate,
                                    bool in_combine);

// The predicates the single rule of `predicate` reads as tables, in its order.
const std::vector<std::string>& rule_tables(PemoraProgram& program, const std::string& predicate,
                                            bool with_value_predicates);

// How many rules deep inlining a table of `predicate` goes: 0 when it stays a table, 1 when its
// rule reads no injectable predicate, kUnboundedDepth when the chain reads itself.
std::size_t injection_depth(PemoraProgram& program, const std::string& predicate,
                            InjectionMode mode);

}  // namespace quorvel::compiler::universe

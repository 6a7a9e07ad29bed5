// How deep the injections of a rule would go: the longest chain of predicates, each defined by a
// single rule that is inlined into its reader, below the tables of a rule. Decided from the
// predicates alone, before anything is inlined, so that a rule whose chain is too long for
// inlining pass by pass is inlined by whole chains instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  bool tests_existence = false;
  auto operator<=>(const InjectionMode&) const = default;
};

// The depth of a chain that reads itself: no pass inlines its end.
inline constexpr std::size_t kUnboundedDepth = std::numeric_limits<std::size_t>::max();

// What the depths and the deep rules of a program's predicates are, filled by requests and kept
// for the program's life. Like `InlinedRules`, it guards itself with a lock that is never held
// while a rule is built: two threads that find the same entry missing build equal ones.
class InjectionDepths {
 public:
  InjectionDepths() = default;
  // Moved only while the program is built, before any request can read it.
  InjectionDepths(InjectionDepths&& other) noexcept
      : tables_(std::move(other.tables_)),
        depths_(std::move(other.depths_)),
        deep_rules_(std::move(other.deep_rules_)) {}
  InjectionDepths& operator=(InjectionDepths&& other) noexcept {
    tables_ = std::move(other.tables_);
    depths_ = std::move(other.depths_);
    deep_rules_ = std::move(other.deep_rules_);
    return *this;
  }

  // The predicates the single rule of a predicate reads as tables, once extracted; an entry once
  // kept stays, so the reference lasts as long as the program.
  [[nodiscard]] const std::vector<std::string>* tables(bool with_value_predicates,
                                                       const std::string& predicate) const;
  const std::vector<std::string>& keep_tables(bool with_value_predicates,
                                              const std::string& predicate,
                                              std::vector<std::string> tables) const;
  [[nodiscard]] std::optional<std::size_t> depth(InjectionMode mode,
                                                 const std::string& predicate) const;
  void keep_depth(InjectionMode mode, const std::string& predicate, std::size_t depth) const;
  // The rule of a predicate with every injection below it done and its variables eliminated, as
  // a host whose chain is too deep inlines it: none when it was not built yet, null when the
  // predicate has none (it is inlined one level at a time).
  [[nodiscard]] std::optional<std::shared_ptr<const InlinedRule>> deep_rule(
      InjectionMode mode, const std::string& predicate) const;
  void keep_deep_rule(InjectionMode mode, const std::string& predicate,
                      std::shared_ptr<const InlinedRule> rule) const;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::pair<bool, std::string>, std::vector<std::string>> tables_;
  mutable std::map<std::pair<InjectionMode, std::string>, std::size_t> depths_;
  mutable std::map<std::pair<InjectionMode, std::string>, std::shared_ptr<const InlinedRule>>
      deep_rules_;
};

// A predicate on the stack of a walk down chains of inlined rules, depth first: expanded when the
// tables its rule reads are pushed above it, finished when it is met again.
struct ChainStep {
  std::string predicate;
  bool expanded = false;
};

// Expands the step on top of `stack`: pushes above it the `tables` that `known` does not answer
// for yet, in their order, or with the first on top (walked first) when `first_on_top`. The top
// step is not to be used after: pushing may move the stack.
template <class Known>
void expand_chain_step(std::vector<ChainStep>& stack, const std::vector<std::string>& tables,
                       const Known& known, bool first_on_top) {
  stack.back().expanded = true;
  std::vector<std::string> below;
  for (const std::string& table : tables) {
    if (!known(table)) below.push_back(table);
  }
  if (first_on_top) std::ranges::reverse(below);
  for (std::string& table : below) stack.push_back({std::move(table)});
}

// The single rule an injection inlines in place of a table of `predicate`, or null when the
// table stays (a reader leaving columns out of a record-passing rule aside).
// In a rule tested for existence only, a distinct rule that aggregates nothing is inlined too,
// where each column of its head is read as it is from a table's column (through the rules
// inlined for that table in turn), so that on SQLite it keeps the collation its table's column
// compares by.
const parser::Json* injectable_rule(const PemoraProgram& program, std::string_view predicate,
                                    bool in_combine, bool tests_existence);

// The predicates the single rule of `predicate` reads as tables, in its order.
const std::vector<std::string>& rule_tables(const PemoraProgram& program,
                                            const std::string& predicate,
                                            bool with_value_predicates);

// How many rules deep inlining a table of `predicate` goes: 0 when it stays a table, 1 when its
// rule reads no injectable predicate, kUnboundedDepth when the chain reads itself.
std::size_t injection_depth(const PemoraProgram& program, const std::string& predicate,
                            InjectionMode mode);

}  // namespace quorvel::compiler::universe

// Injections: the single rule of a predicate that a rule reads, inlined into the reading rule in
// place of its table, pass after pass, so that the SELECT reads the inlined rule's tables.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/engine_limit_search.h"
#include "compiler/universe/injection_depth.h"
#include "parser/json.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// The rule of a predicate as an injection inlines it (extracted, then simplified on its own),
// with the names that took, in order: inlining it again draws as many names and renames.
struct InlinedRule {
  InlinedRule(rule_translate::RuleStructure structure,
              std::vector<rule_translate::NamesAllocator::Draw> draws, bool with_value_predicates);

  rule_translate::RuleStructure structure;
  std::vector<rule_translate::NamesAllocator::Draw> draws;
  // Whether it was built with the program's value predicates (a set-aside allocator has none).
  bool with_value_predicates = false;
  // The positions in `draws` of the aliases and of the variables, each in byte order of the name
  // drawn: a reader finds what to rename by a binary search, with no map of its own.
  std::vector<std::size_t> tables_by_name;
  std::vector<std::size_t> variables_by_name;
};

// Predicate to its rule as injections inline it, filled by requests and kept for the program's
// life: every request of a program reads the same rules. Requests on several threads may share
// one program, so the map is read and written under its own lock, never held while a rule is
// built; two threads building the same rule at once build equal ones, and the later is kept.
class InlinedRules {
 public:
  InlinedRules() = default;
  // Moved only while the program is built, before any request can read it.
  InlinedRules(InlinedRules&& other) noexcept : rules_(std::move(other.rules_)) {}
  InlinedRules& operator=(InlinedRules&& other) noexcept {
    rules_ = std::move(other.rules_);
    return *this;
  }

  // The rule kept for `predicate`; null when none is, or when it cannot be renamed safely.
  [[nodiscard]] std::shared_ptr<const InlinedRule> find(std::string_view predicate) const;
  // Keeps `rule` (null: build it every time) for `predicate`, in place of what was kept.
  void keep(const std::string& predicate, std::shared_ptr<const InlinedRule> rule) const;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::shared_ptr<const InlinedRule>, std::less<>> rules_;
};

// An inlined rule as one injection merges it: built for the host, its names drawn from the host's
// allocator, or kept from an earlier injection, its names still to be drawn again.
struct RuleToInline {
  std::shared_ptr<const InlinedRule> rule;
  bool names_drawn = false;
};

// What injections read of a predicate in hosts of one injection mode, found once per request
// rather than in the program's maps at every pass: the rule inlined in place of its tables (null
// when they stay tables).
struct InjectionCandidate {
  const parser::Json* rule = nullptr;
  // The rule's head passes on a whole record (P(..r)).
  bool passes_on_a_record = false;
  // The rule as the program keeps it for inlining; none until looked up, null when it is built at
  // every injection.
  std::optional<std::shared_ptr<const InlinedRule>> kept;
  // How many tables the rule reads; none until counted.
  std::optional<std::size_t> table_count;
  // Whether the rule binds every variable it names, so that it can be read as a table; none until
  // found.
  std::optional<bool> stands_alone;
};

// The injections of one request's rules. It reads the program, which it never changes, and keeps
// what it learns of each predicate for the rules after.
class Inliner {
 public:
  explicit Inliner(const PemoraProgram& program) : program_(program) {}

  // The injections of a rule, its chains inlined at most `cap` levels deep (none: as deep as they
  // go): what they kept and how deep the chains below the rule's tables go.
  [[nodiscard]] std::expected<InjectionOutcome, CompileError> run_injections(
      rule_translate::RuleStructure& host, std::optional<std::size_t> cap);

 private:
  // The injections, pass after pass; with `deep`, each predicate that has a deep rule by it at
  // once, and chains followed to their ends. Without it, a chain stays a table past `cap` rules.
  // A pass joins at most `width` tables where inlining makes it wider; the tables kept past the
  // cap or the width are added to `kept`.
  [[nodiscard]] std::expected<void, CompileError> inject_tables(rule_translate::RuleStructure& host,
                                                                InjectionMode mode, bool deep,
                                                                std::size_t cap, std::size_t width,
                                                                std::vector<std::string>* kept);
  // Builds the deep rules of `predicates` and of every predicate inlined below them, each once
  // per program (null for those inlined one level at a time).
  [[nodiscard]] std::expected<void, CompileError> build_deep_rules(
      const std::vector<std::string>& predicates, InjectionMode mode);
  // The single rule of `predicate` (the candidate's), as an injection merges it into a rule
  // whose allocator is `names`: built once per program, renamed when inlined again.
  [[nodiscard]] std::expected<RuleToInline, CompileError> inlined_rule(
      const std::string& predicate, InjectionCandidate& candidate,
      rule_translate::NamesAllocator& names);
  // What injections read of `predicate` in a host of `mode`.
  [[nodiscard]] InjectionCandidate& injection_candidate(const std::string& predicate,
                                                        InjectionMode mode);

  const PemoraProgram& program_;
  // By injection mode, then predicate. Candidates are never erased: the injections hold them by
  // address.
  std::map<InjectionMode, std::unordered_map<std::string, InjectionCandidate>> candidates_;
};

}  // namespace quorvel::compiler::universe

// The search for how deep a rule's chains of inlined rules may go while its SELECT stays within
// what the engine accepts in one statement: the tables past that depth are read by name instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/injection_depth.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

class PemoraProgram;
struct Pemora;

// What the injections of one build of a rule did: how many levels the deepest chain below its
// tables has (kUnboundedDepth when one reads itself), and the predicates kept as tables in order:
// those past the cap when a cap was given, else those kept to join no more tables than the engine
// orders quickly.
struct InjectionOutcome {
  std::size_t levels_below = 0;
  std::vector<std::string> kept;
};

// A rule built, with what its injections did.
struct BuiltRule {
  rule_translate::RuleStructure structure;
  InjectionOutcome injections;
  // Before injections: the predicates the rule reads and, when one of them has a single rule that
  // may be inlined, the count of internal variables drawn before the rule was extracted. The
  // rule's own variables that nothing gives a value matter only to an error, and are found then
  // from the rule extracted again with the names drawn from that count.
  std::vector<std::string> read;
  std::optional<std::uint64_t> extracted_at_var_count;
};

// Builds a rule from the allocator lent to it, its chains inlined at most `cap` levels deep (none:
// as deep as injections go), and hands the allocator on in the rule.
using RuleBuilder = std::function<std::expected<BuiltRule, CompileError>(
    rule_translate::NamesAllocator names, std::optional<std::size_t> cap)>;

// The search over the rules of one request. It remembers, from one rule to the next, the cap of
// the latest cut (the next piece of a chain is likely cut alike) and whether capped builds were
// thrown away in vain, so that a long chain that fits costs one build a rule.
class EngineLimitSearch {
 public:
  explicit EngineLimitSearch(const PemoraProgram& program) : program_(program) {}

  // The rule `build` makes, its chains inlined only as deep as keeps it under the engine's
  // limits, or whole where it fits whole. `names` is the request's allocator: lent to each build,
  // it is back there only when the rule is not kept (an error leaves it empty); the rule kept holds
  // it. The tables the rule keeps to stay within the limits are recorded in `context`, when there
  // is one, as read by name (`materialized`) or joined apart (`joined_apart`). A rule that the
  // engine is certain to refuse is the error naming the limit it passes.
  [[nodiscard]] std::expected<BuiltRule, CompileError> build_within_limits(
      const RuleBuilder& build, rule_translate::NamesAllocator& names, Pemora* context);

 private:
  // A rule built with its chains inlined at most so deep: kept where it is the rule whole or
  // passes the engine's limits however deep the rest is inlined; else its names are given back,
  // and whether it fits the limits is said. `levels` is what its build found below its tables.
  // `wider`: not kept for joining more tables than the engine orders quickly, which only a build
  // without a cap can settle (`hard_limits`: the engine has limits past which it refuses).
  struct Probe {
    std::optional<BuiltRule> kept;
    bool fits = false;
    std::size_t levels = 0;
    bool wider = false;
  };
  [[nodiscard]] std::expected<Probe, CompileError> probe_within_cap(
      const RuleBuilder& build, rule_translate::NamesAllocator& names, std::size_t cap,
      bool hard_limits);
  // The rule with its chains inlined only as deep as fits; the tables left are read by name.
  // `past` passes the limits: built with its chains inlined `past_cap` levels deep, or whole
  // (`levels` deep) when that is kUnboundedDepth. The caps below `fitting` are known to fit,
  // those from `past_from` (at most `past_cap`) to pass the limits.
  // `joined_apart`: the rule already keeps tables to join fewer than the engine orders quickly.
  [[nodiscard]] std::expected<BuiltRule, CompileError> within_engine_limits(
      BuiltRule past, std::size_t past_cap, std::size_t fitting, std::size_t past_from,
      std::size_t levels, const RuleBuilder& build, bool joined_apart, Pemora* context);
  // Whether inlining `predicate` whole may leave no table in its place: its chain of single
  // rules may end in rules that read none.
  [[nodiscard]] bool may_leave_no_table(const std::string& predicate, InjectionMode mode);

  const PemoraProgram& program_;
  // By injection mode and predicate: whether inlining the predicate whole may leave no table.
  std::map<std::pair<InjectionMode, std::string>, bool> may_leave_no_table_;
  // The cap of the latest rule cut to stay under the engine's limits.
  std::optional<std::size_t> last_cut_;
  // Set when capped builds of a rule were thrown away and the rule fit whole; cleared by a cut.
  bool probes_in_vain_ = false;
};

}  // namespace quorvel::compiler::universe

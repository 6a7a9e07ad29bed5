// The engine-limit search: a rule whose inlined chains pass what the engine accepts in one
// statement is built again with its chains inlined only so deep, the cap found by doubling, then
// halving, and the tables past it read by name.
#include "compiler/universe/engine_limit_search.h"

#include <algorithm>
#include <cstdint>

#include "compiler/universe/engine_limits.h"
#include "compiler/universe/predicate_context.h"
#include "compiler/universe/universe.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

// The deepest cap below which a rule's chains are inlined level by level, as when it is built
// whole: deeper chains are inlined by their deep rules.
constexpr std::size_t kDeepestProbe = 999;
// The first cap a rule is built with where nothing was cut before: past what SQLite's limits let
// one SELECT hold of a chain, within what DuckDB's do.
constexpr std::size_t kFirstProbe = 64;

}  // namespace

std::expected<BuiltRule, CompileError> EngineLimitSearch::build_within_limits(
    const RuleBuilder& build, rule_translate::NamesAllocator& names, Pemora* context) {
  const dialects::EngineLimits limits = program_.dialect().limits();
  std::optional<BuiltRule> built;
  std::size_t levels = 0;                   // what the build of `built` found below its tables
  std::vector<std::string> kept_by_width;   // the tables it keeps, uncapped, to join fewer
  std::size_t built_cap = kUnboundedDepth;  // the rule whole
  std::size_t fitting = 0;                  // the caps below it keep the rule under the limits
  std::size_t past_from = kUnboundedDepth;  // the caps from it on pass them, short of the whole
  bool probed = false;                      // a capped build was thrown away
  std::optional<bool> built_fits;           // what the probe that built `built` measured
  // Where the engine has limits, the rule is first built with its chains inlined only so deep:
  // a long chain is then cut at the cost of its piece, not of the whole chain below. A rule its
  // cap leaves whole is the rule as it always is; one that fits and leaves something out gives
  // its names back and is built deeper, at last whole. The first cap is a level past the latest
  // cut: the next piece of a chain is cut alike. Where the engine only orders so many tables
  // quickly and reads so much text, a rule is built whole first, and probed once one was cut.
  const bool hard_limits = limits.join_tables != 0 || limits.conditions != 0 ||
                           limits.operator_nesting != 0 || limits.subqueries != 0;
  if (!probes_in_vain_ && (hard_limits || last_cut_)) {
    std::size_t cap = std::min(last_cut_ ? *last_cut_ + 1 : kFirstProbe, kDeepestProbe);
    while (true) {
      QUORVEL_TRY(Probe probe, probe_within_cap(build, names, cap, hard_limits));
      if (probe.kept) {
        built = std::move(probe.kept);
        built_fits = probe.fits;
        levels = probe.levels;
        if (probe.levels > cap) built_cap = cap;
        break;
      }
      probed = true;
      if (probe.wider) break;
      if (probe.fits) {
        fitting = cap + 1;
        past_from = kUnboundedDepth;
      } else {
        // Past the limits only as far as is known: the tables it keeps may leave none in their
        // place. Built deeper, the rule is either past them for certain or whole; built whole at
        // once, every piece of a long chain would cost the whole chain below it.
        past_from = std::min(past_from, cap);
      }
      // A chain that reads itself is reported by the whole rule's injections.
      if (cap == kDeepestProbe || probe.levels == kUnboundedDepth) break;
      cap = std::min(2 * cap, kDeepestProbe);
    }
  }
  if (!built) {
    QUORVEL_TRY(BuiltRule whole,
                build(std::exchange(names, rule_translate::NamesAllocator()), std::nullopt));
    levels = whole.injections.levels_below;
    kept_by_width = std::move(whole.injections.kept);
    built = std::move(whole);
  }
  const rule_translate::RuleStructure& structure = built->structure;
  if (std::optional<std::string> refusal = result_columns_refusal(structure, limits)) {
    return std::unexpected(CompileError(*refusal, structure.full_rule_text));
  }
  // They are read by name whatever a cut below keeps.
  const bool joined_apart = !kept_by_width.empty();
  if (joined_apart && context != nullptr) {
    NameSet& kept = limits.planned_join_tables != 0 ? context->joined_apart : context->materialized;
    for (std::string& predicate : kept_by_width) kept.insert(std::move(predicate));
  }
  // Capped builds that only learnt that the rule fits whole were work for nothing, and would be
  // again for every rule of a long chain that fits: the rules after it are built whole at once,
  // until a rule is cut again.
  auto past_limits = [&] {
    if (!built_fits) built_fits = !past_engine_limits(structure, program_.dialect());
    return !*built_fits;
  };
  if (probed && !past_limits()) probes_in_vain_ = true;
  if (levels > 0 && levels != kUnboundedDepth && (built_cap != kUnboundedDepth || past_limits())) {
    return within_engine_limits(std::move(*built), built_cap, fitting,
                                std::min(past_from, built_cap), levels, build, joined_apart,
                                context);
  }
  if (std::optional<std::string> refusal = engine_refusal(structure, limits)) {
    // Written whole, the rule is one the engine refuses: said in its limit's own terms.
    return std::unexpected(CompileError(*refusal, structure.full_rule_text));
  }
  return std::move(*built);
}

std::expected<BuiltRule, CompileError> EngineLimitSearch::within_engine_limits(
    BuiltRule past, std::size_t past_cap, std::size_t fitting, std::size_t past_from,
    std::size_t levels, const RuleBuilder& build, bool joined_apart, Pemora* context) {
  const dialects::EngineLimits limits = program_.dialect().limits();
  // An engine that orders a WITH table's joins with its reader's writes one read once into its
  // reader: the levels of a chain cut for its written size would be put together again there.
  const bool joins_too_many = limits.planned_join_tables != 0 &&
                              (joined_apart ||
                               past.structure.tables.size() + past.structure.unnestings.size() >
                                   limits.planned_join_tables ||
                               past_written_size(past.structure, program_.dialect()));
  // Every attempt draws its names from the allocator the one before gave back, so that the names
  // of the one chosen never repeat those of the request.
  rule_translate::NamesAllocator names =
      std::exchange(past.structure.names_allocator, rule_translate::NamesAllocator());
  std::optional<BuiltRule> best;
  std::vector<std::string> best_kept;
  std::size_t best_cap = 0;
  // The rule built with its chains inlined at most `cap` levels deep, with the predicates the cap
  // keeps; its names go on to the next attempt.
  auto build_capped = [&](std::size_t cap) -> std::expected<BuiltRule, CompileError> {
    auto attempt = build(std::move(names), cap);
    if (!attempt) return std::unexpected(std::move(attempt.error()));
    names = std::exchange(attempt->structure.names_allocator, rule_translate::NamesAllocator());
    return attempt;
  };
  // The deepest inlining that stays under the limits: each level more adds to what one SELECT
  // holds. Levels past 1000 are never inlined level by level. Without a cap known to fit, the
  // caps tried grow from 0 by doubling, then close in: a rule kept shallow is never inlined deep
  // to learn it. The cap of the latest cut is tried first and, when it fits, the level past it:
  // the pieces of one chain are cut alike.
  std::size_t low = fitting;                                            // the caps below it fit
  std::size_t high = std::min({levels, std::size_t{1000}, past_from});  // those from it on do not
  std::size_t guess = last_cut_.value_or(kUnboundedDepth);
  std::size_t guesses = 2;
  bool growing = low == 0;
  while (low < high) {
    std::size_t cap = growing ? std::min(high - 1, 2 * low) : low + (high - low) / 2;
    if (guesses > 0 && guess >= low && guess < high) {
      cap = guess++;
      --guesses;
    } else {
      guesses = 0;
    }
    QUORVEL_TRY(BuiltRule attempt, build_capped(cap));
    if (past_engine_limits(attempt.structure, program_.dialect())) {
      // Nothing inlined, the rule alone: what the engine refuses for certain is said here.
      if (cap == 0) {
        if (std::optional<std::string> refusal = engine_refusal(attempt.structure, limits)) {
          return std::unexpected(CompileError(*refusal, attempt.structure.full_rule_text));
        }
      }
      growing = false;
      high = cap;
      continue;
    }
    best_kept = std::move(attempt.injections.kept);
    best = std::move(attempt);
    best_cap = cap;
    low = cap + 1;
  }
  // The deepest cap known to fit was learnt before, and its rule thrown away: built again.
  if (!best && low > 0) {
    best_cap = low - 1;
    QUORVEL_TRY(BuiltRule again, build_capped(best_cap));
    best_kept = std::move(again.injections.kept);
    best = std::move(again);
  }
  if (!best) {
    // Not even the rule alone fits: it is written whole, and the engine says what it refuses.
    if (past_cap != kUnboundedDepth) {
      return build(std::move(names), std::nullopt);
    }
    past.structure.names_allocator = std::move(names);
    return past;
  }
  best->structure.names_allocator = std::move(names);
  if (!best_kept.empty()) {
    last_cut_ = best_cap;
    probes_in_vain_ = false;
  }
  if (context != nullptr) {
    NameSet& kept = joins_too_many ? context->joined_apart : context->materialized;
    for (std::string& predicate : best_kept) kept.insert(std::move(predicate));
  }
  return std::move(*best);
}

bool EngineLimitSearch::may_leave_no_table(const std::string& predicate, InjectionMode mode) {
  auto known = [&](const std::string& name) {
    return may_leave_no_table_.find(std::make_pair(mode, name));
  };
  // Depth first with a stack of its own, as chains may be thousands long; a predicate met again
  // on its own path (no chain below a rule that is cut reads itself) may leave nothing.
  std::vector<ChainStep> stack{{predicate}};
  NameSet on_path;
  while (!stack.empty()) {
    ChainStep& entry = stack.back();
    if (known(entry.predicate) != may_leave_no_table_.end()) {
      stack.pop_back();
      continue;
    }
    if (injectable_rule(program_, entry.predicate, mode.in_combine, mode.tests_existence) ==
        nullptr) {
      may_leave_no_table_.emplace(std::make_pair(mode, entry.predicate), false);
      stack.pop_back();
      continue;
    }
    const std::vector<std::string>& tables =
        rule_tables(program_, entry.predicate, mode.with_value_predicates);
    if (!entry.expanded) {
      on_path.insert(entry.predicate);
      expand_chain_step(
          stack, tables,
          [&](const std::string& table) {
            return on_path.contains(table) || known(table) != may_leave_no_table_.end();
          },
          /*first_on_top=*/false);
      continue;
    }
    const bool leaves_none = std::ranges::all_of(tables, [&](const std::string& table) {
      auto found = known(table);
      return found == may_leave_no_table_.end() || found->second;
    });
    on_path.erase(entry.predicate);
    may_leave_no_table_.emplace(std::make_pair(mode, std::move(entry.predicate)), leaves_none);
    stack.pop_back();
  }
  return known(predicate)->second;
}

std::expected<EngineLimitSearch::Probe, CompileError> EngineLimitSearch::probe_within_cap(
    const RuleBuilder& build, rule_translate::NamesAllocator& names, std::size_t cap,
    bool hard_limits) {
  rule_translate::NamesAllocator lent = std::exchange(names, rule_translate::NamesAllocator());
  const std::uint64_t table_count = lent.table_count;
  const std::uint64_t var_count = lent.var_count;
  std::vector<rule_translate::NamesAllocator::Draw> drawn;
  std::vector<rule_translate::NamesAllocator::Draw>* const outer_draws =
      std::exchange(lent.draws, &drawn);
  auto probe = build(std::move(lent), cap);
  // An error is the whole rule's too: inlining deeper adds to what was inlined.
  if (!probe) return std::unexpected(std::move(probe.error()));
  const NameSet kept_predicates(probe->injections.kept.begin(), probe->injections.kept.end());
  rule_translate::RuleStructure& structure = probe->structure;
  rule_translate::NamesAllocator& built_names = structure.names_allocator;
  built_names.draws = outer_draws;
  const std::size_t levels = probe->injections.levels_below;
  const dialects::EngineLimits limits = program_.dialect().limits();
  const bool fits = !past_engine_limits(structure, program_.dialect());
  // Nothing was left out: the rule as it is built whole, unless it joins more tables than the
  // engine orders quickly, which only a build without a cap keeps apart.
  bool keep = levels <= cap &&
              (limits.planned_join_tables == 0 ||
               structure.tables.size() + structure.unnestings.size() <= limits.planned_join_tables);
  // Without a hard limit, the rule is past what the engine orders quickly only as a build that
  // keeps no tables apart has it: one without a cap may keep some and fit.
  const bool wider = !keep && !hard_limits && limits.planned_join_tables != 0 &&
                     structure.tables.size() > limits.planned_join_tables;
  if (!keep && !fits && !wider && levels != kUnboundedDepth) {
    // Inlined whole, a table the cap kept may leave no table in its place (a chain that ends in
    // facts): those are not counted as joined.
    const InjectionMode mode{
        structure.external_vocabulary && !structure.external_vocabulary->empty(),
        !built_names.value_predicates.empty(), structure.tests_existence};
    std::size_t open_tables = 0;
    for (const auto& [_, predicate] : structure.tables) {
      if (kept_predicates.contains(predicate) && may_leave_no_table(predicate, mode)) {
        ++open_tables;
      }
    }
    keep = past_engine_limits(structure, program_.dialect(), open_tables);
  }
  if (keep) {
    if (outer_draws != nullptr) outer_draws->insert(outer_draws->end(), drawn.begin(), drawn.end());
    return Probe{std::move(*probe), fits, levels, false};
  }
  for (const rule_translate::NamesAllocator::Draw& draw : drawn) {
    if (draw.table) built_names.allocated_tables.erase(draw.name);
  }
  built_names.table_count = table_count;
  built_names.var_count = var_count;
  names = std::move(built_names);
  return Probe{std::nullopt, fits, levels, wider};
}

}  // namespace quorvel::compiler::universe

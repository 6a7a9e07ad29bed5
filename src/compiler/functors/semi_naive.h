// The semi-naive forms of a recursion with distinct rules: the test that each applies and the
// program text that iterates only over the rows found new. One form serves a single linear
// predicate; the other any component that recurses until nothing changes, one delta per member.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/functors/walkers.h"
#include "parser/json.h"

namespace quorvel::compiler::functors {

// Which columns of the program's predicates a rule may fill with a null, so that a loop tests
// for nulls only where they can stand. A column holds no null when every rule of its predicate
// gives it a number, text or boolean written out, or a variable that an atom of the rule's body
// binds to a column that holds none; anything else may be null (a null literal, an expression,
// an aggregate, a column of a table the program does not define, one an application makes
// later), as is every column of a predicate whose head passes on a rest of fields.
class ColumnNulls {
 public:
  ColumnNulls() = default;
  // Over the statements of the program and the facts set aside from them.
  static ColumnNulls of(const std::vector<const parser::Json*>& statements);
  // Whether column `field` (a position or a name) of `predicate` may hold a null.
  [[nodiscard]] bool may_be_null(std::string_view predicate, const parser::Json& field) const;

 private:
  // By defined predicate, the keys of its columns that may hold a null ("*": all of them).
  std::map<std::string, std::set<std::string>, std::less<>> nullable_;
};

// The head fields of `member` (strings for named columns, integers for positional ones) when the
// component's rules allow the semi-naive form: every body names the component at most once and
// never inside a combine, and every rule of `member` is distinct, not aggregating, not
// functional, with the same head fields.
[[nodiscard]] std::optional<std::vector<parser::Json>> semi_naive_fields(
    const std::vector<parser::Json>& rules, const NameSet& component, std::string_view member);

// The program text that computes `member` semi-naively from its one-step functor, repeated
// `depth` times.
// `seeded`: whether `seed_base_rules` gave `member`'s base rules its seed.
[[nodiscard]] std::string get_semi_naive_recursion_functor(std::string_view member,
                                                           const std::vector<parser::Json>& fields,
                                                           std::int64_t depth, bool seeded,
                                                           const ColumnNulls& nulls = {});

// The parameter of a member's seed, which its base rules read: bound to a one-row predicate in
// the steps before the loop and to nil in the loop's steps, which start from the base rows and
// find only what new rows derive.
[[nodiscard]] std::string seed_parameter(std::string_view member);
// Gives each rule with a head of `heads` whose body names nothing of `recursive` (its base
// rules) an atom of the seed of `member`. Whether it gave one.
bool seed_base_rules(std::vector<parser::Json>& rules, std::string_view member,
                     const NameSet& heads, const NameSet& recursive);

// Each visible member's head fields, in byte order of the names, when a component that recurses
// until nothing changes may be computed with one delta per member: every visible member has
// rules, every mention of a member in a body is a plain atom (never negated, aggregated or
// called in an expression), and every rule of a visible member is distinct, not aggregating, not
// functional, with the same head fields.
using MemberFields = std::map<std::string, std::vector<parser::Json>, std::less<>>;
[[nodiscard]] std::optional<MemberFields> component_semi_naive_fields(
    const std::vector<parser::Json>& rules, const NameSet& component);
// The same test over the component's own rules alone.
[[nodiscard]] std::optional<MemberFields> component_semi_naive_fields(
    const std::vector<const parser::Json*>& rules, const NameSet& component);

// The name of the parameter that stands for the rows of `member` found new in the last round.
[[nodiscard]] std::string delta_parameter(std::string_view member);

// The parameters a member's one-step functor reads once its rules are split for deltas: the
// members it reads in full, those it reads as deltas, and those it reads without the rows its
// delta of them holds (`old_parameter`).
struct DeltaParameters {
  NameSet full;
  NameSet delta;
  bool base = false;    // whether it has rules that read no member
  bool seeded = false;  // whether those rules read its seed (`seed_parameter`)
  NameSet old;
};

// Splits every rule of a one-step functor that reads n members' parameters ("{}_RZero") into n
// rules, the i-th reading its i-th atom of a member from that member's delta parameter instead,
// the atoms before it from the member's old parameter (the rows known less the delta) and those
// after it in full: applied to the deltas and the rows known so far, the functor finds every row
// that a rule derives from at least one new row, each derivation once. `functors` maps the heads of
// the functors' rules (each
// "{}_ROne" and each auxiliary member) to their visible member. Returns each visible member's
// parameters.
[[nodiscard]] std::map<std::string, DeltaParameters, std::less<>> split_for_deltas(
    std::vector<parser::Json>& rules,
    const std::map<std::string, std::string, std::less<>>& functors);

// The members in the order a round computes them: along the flow of rows, each after the members
// it reads as far as the cycles allow (a reverse postorder of a depth-first walk from the members
// with rules that read no member, then from the others, each in byte order of the names), so
// that the rows a member finds reach the members after it in the same round.
[[nodiscard]] std::vector<std::string> round_order(
    const std::map<std::string, DeltaParameters, std::less<>>& reads);

// The program text that computes every member of a component semi-naively from the split
// one-step functors: per member a delta, carriers, an accumulated table, the rows new in a round
// and the round after; one iteration repeats the rounds until no member finds a new row.
// `ignition` is the step at which the iterated form would start its loop. `lockstep`: a round
// reads only what the rounds before it found, so that round i holds the rows of numbered step i
// (a fixed depth stops where its numbered steps stop); otherwise a member reads the rows found
// earlier in the same round too, which reaches the end sooner.
[[nodiscard]] std::string get_component_semi_naive_text(
    const MemberFields& fields, const std::map<std::string, DeltaParameters, std::less<>>& reads,
    std::int64_t depth, std::int64_t ignition, bool lockstep, const ColumnNulls& nulls);

// The carriers of a semi-naive form hold no rows: they are there for the compiler alone, so that
// every column's type settles and a member's delta is not taken for empty. Once the types are
// known, the accumulated and delta tables of `member` need not read them.
// The step of a carrier of `member` ("{}_sn_t{}" with a step of 1 or more), or nothing.
[[nodiscard]] std::optional<std::int64_t> carrier_step(std::string_view name,
                                                       std::string_view member);
// The member whose semi-naive form accumulates into `name` ("{}_sn_full"), or nothing.
[[nodiscard]] std::optional<std::string_view> accumulating_member(std::string_view name);
[[nodiscard]] std::string carrier_name(std::string_view member, std::int64_t step);
[[nodiscard]] std::string delta_name(std::string_view member);
// The parameter of the rows of `member` known but not in the delta read beside it.
[[nodiscard]] std::string old_parameter(std::string_view member);
// Whether `name` is a table a semi-naive loop makes in each round or adds to: a member's rows new
// in a half round, its delta, the union of the two that later members read, its accumulated rows
// and those less the rows of a delta read beside them.
[[nodiscard]] bool is_loop_table(std::string_view name);

}  // namespace quorvel::compiler::functors

// Flat and iterative unfolding of a recursive component: its members become one-step functors,
// applied step after step as numbered copies, as an iterated group, or semi-naively.
#include "compiler/functors/flat_unfolding.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/functors/semi_naive.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"
#include "support/try.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// For each visible member, the visible members its rules read, directly or through one auxiliary
// member of the component: the parameters of its one-step functor.
std::map<std::string, NameSet, std::less<>> functor_arguments(const NameSet& members,
                                                              const NameSet& visible,
                                                              const DependencyMap& direct_args) {
  std::map<std::string, NameSet, std::less<>> arguments;
  for (const std::string& member : visible) {
    NameSet& read = arguments[member];
    auto found = direct_args.find(member);
    if (found == direct_args.end()) continue;
    for (const std::string& used : found->second) {
      if (!members.contains(used)) continue;
      if (!parser::has_auxiliary_suffix(used)) {
        read.insert(used);
        continue;
      }
      auto through = direct_args.find(used);
      if (through == direct_args.end()) continue;
      for (const std::string& next : through->second) {
        if (visible.contains(next)) read.insert(next);
      }
    }
  }
  return arguments;
}

// The bindings of `member`'s functor at `step`: each parameter bound to the step before of its
// member (named with `suffix`), or to nil at the first step.
std::string bindings(const NameSet& arguments, std::string_view suffix, std::int64_t step) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ", ";
    text += argument + "_RZero: ";
    text +=
        step == 0 ? std::string("nil") : argument + std::string(suffix) + std::to_string(step - 1);
  }
  return text;
}

// The heads of the one-step functors' rules, each "{}_ROne" and each auxiliary member, with the
// visible member whose functor they make; nothing when an auxiliary member is read by no visible
// member, by two, or by another auxiliary member.
std::optional<NameMap> functor_heads(const NameSet& members, const NameSet& visible,
                                     const DependencyMap& direct_args) {
  NameMap heads;
  for (const std::string& member : visible) heads.emplace(member + "_ROne", member);
  for (const std::string& member : members) {
    auto found = direct_args.find(member);
    if (found == direct_args.end()) continue;
    for (const std::string& used : found->second) {
      if (!members.contains(used) || !parser::has_auxiliary_suffix(used)) continue;
      if (parser::has_auxiliary_suffix(member) || !heads.emplace(used, member).second) {
        return std::nullopt;
      }
    }
  }
  if (heads.size() != members.size()) return std::nullopt;
  return heads;
}

// Whether every member has rows at numbered step `depth` as far as the members alone tell: a
// member has rows at a step when one of its rules reads only members that have rows, a visible
// member at the step before, an auxiliary one (its visible member's bodies) at the same step. A
// member without rows there is proven empty by the numbered steps, which then say so; a loop
// would give no rows for it without a word, so such a component keeps its steps.
bool every_member_has_rows(const NameSet& members, const std::vector<const Json*>& member_rules,
                           std::int64_t depth) {
  struct Rule {
    const std::string* head;
    std::vector<std::string> reads;
  };
  std::vector<Rule> rules;
  for (const Json* rule : member_rules) {
    Rule read{&parser::head_predicate_name(*rule), {}};
    if (const Json* body = rule->find(keys::kBody)) {
      parser::walk_objects(*body, [&](const Json& object) {
        const Json* name = object.find(keys::kPredicateName);
        if (name != nullptr && name->is_str() && members.contains(name->as_str())) {
          read.reads.push_back(name->as_str());
        }
      });
    }
    rules.push_back(std::move(read));
  }
  NameSet before;  // the members with rows at the step before
  // Past as many steps as members, the set of members with rows no longer changes.
  const auto steps = std::min<std::int64_t>(depth, static_cast<std::int64_t>(members.size()) + 1);
  for (std::int64_t step = 0; step <= steps; ++step) {
    NameSet now;
    // Auxiliary members first: the visible ones read them at the same step.
    for (bool auxiliary : {true, false}) {
      for (const Rule& rule : rules) {
        if (parser::has_auxiliary_suffix(*rule.head) != auxiliary) continue;
        if (std::ranges::all_of(rule.reads, [&](const std::string& read) {
              return parser::has_auxiliary_suffix(read) ? now.contains(read)
                                                        : before.contains(read);
            })) {
          now.insert(*rule.head);
        }
      }
    }
    before = std::move(now);
  }
  return std::ranges::all_of(members,
                             [&](const std::string& member) { return before.contains(member); });
}

}  // namespace

bool loops_within_depth(const Functors& functors, const NameSet& members,
                        const std::vector<const Json*>& member_rules, std::int64_t depth) {
  NameSet visible;
  for (const std::string& member : members) {
    if (!parser::has_auxiliary_suffix(member)) visible.insert(member);
  }
  return functor_heads(members, visible, functors.direct_args()).has_value() &&
         component_semi_naive_fields(member_rules, members).has_value() &&
         every_member_has_rows(members, member_rules, depth);
}

std::expected<void, CompileError> unfold_recursive_predicate_flat(
    const Functors& functors, const NameSet& members, std::int64_t depth, std::vector<Json>& rules,
    bool iterative, std::int64_t ignition_step, bool capped, const ColumnNulls& nulls) {
  NameSet visible;
  for (const std::string& member : members) {
    if (!parser::has_auxiliary_suffix(member)) visible.insert(member);
  }
  const auto arguments = functor_arguments(members, visible, functors.direct_args());

  std::optional<std::vector<Json>> semi_naive;
  if (iterative && visible.size() == 1) {
    semi_naive = semi_naive_fields(rules, members, *visible.begin());
  }
  // Any other component that recurses until nothing changes gets a delta per member, rather than
  // a loop that computes every member again in full each round. A round that reads rows found in
  // the same round finds rows sooner than a numbered step would: a fixed depth runs its rounds in
  // lockstep when it is capped, and keeps its steps otherwise.
  std::optional<MemberFields> component_semi_naive;
  std::optional<NameMap> heads;
  if (iterative && !semi_naive && (depth == kUntilNothingChanges || capped)) {
    heads = functor_heads(members, visible, functors.direct_args());
    if (heads) component_semi_naive = component_semi_naive_fields(rules, members);
  }

  // One walk per rule renames every member at once.
  NameMap to_parameters;
  for (const std::string& member : visible) to_parameters[member] = member + "_RZero";
  NameMap to_functors;
  for (const std::string& member : members) to_functors[member] = member + "_ROne";
  for (Json& rule : rules) {
    const std::string head = parser::head_predicate_name(rule);
    if (members.contains(head)) {
      if (!parser::has_auxiliary_suffix(head)) {
        rule.at_mut(keys::kHead).set(keys::kPredicateName, Json(head + "_ROne"));
      }
      walk_rename_predicates(rule, to_parameters);
    } else if (head.starts_with('@') && head != "@OrderBy" && head != "@Limit" && head != "@Make" &&
               !(iterative && head == "@Ground")) {
      // The iterated forms ground every step themselves, some of them into the table of an
      // earlier step; a user's @Ground copied onto the steps would undo that, so it stays on
      // the member, which the generated text defines again.
      walk_rename_predicates(rule, to_functors);
    }
  }

  std::string text;
  auto line = [&text](const std::string& next) {
    if (!text.empty()) text += '\n';
    text += next;
  };
  if (semi_naive) {
    const std::string& member = *visible.begin();
    NameSet heads{member + "_ROne"};
    NameSet recursive{member + "_RZero"};
    for (const std::string& other : members) {
      if (parser::has_auxiliary_suffix(other)) {
        heads.insert(other);
        recursive.insert(other);
      }
    }
    const bool seeded = seed_base_rules(rules, member, heads, recursive);
    text = get_semi_naive_recursion_functor(member, *semi_naive, depth, seeded, nulls);
  } else if (component_semi_naive) {
    text =
        get_component_semi_naive_text(*component_semi_naive, split_for_deltas(rules, *heads), depth,
                                      ignition_step, depth != kUntilNothingChanges, nulls);
  } else if (iterative && depth >= ignition_step) {
    std::string first_repeated;
    std::string second_repeated;
    for (const std::string& member : visible) {
      const NameSet& read = arguments.at(member);
      for (std::int64_t step = 0; step < ignition_step; ++step) {
        const std::string name = member + "_ifr" + std::to_string(step);
        line(name + " := " + member + "_ROne(" + bindings(read, "_ifr", step) + ");");
        // The last repeated step writes over the table its successor reads next time round.
        line(step == ignition_step - 2 ? "@Ground(" + name + ", " + member + "_ifr" +
                                             std::to_string(ignition_step - 4) + ");"
                                       : "@Ground(" + name + ");");
      }
      first_repeated += (first_repeated.empty() ? "" : ", ") + member + "_ifr" +
                        std::to_string(ignition_step - 3);
      second_repeated += ", " + member + "_ifr" + std::to_string(ignition_step - 2);
      line(member + " := " + member + "_ifr" + std::to_string(ignition_step - 1) + "();");
    }
    line("@Iteration(" + *visible.begin() + ", predicates: [" + first_repeated + second_repeated +
         "], repetitions: " + std::to_string((depth - ignition_step + 1) / 2 + 1) + ");");
  } else {
    for (const std::string& member : visible) {
      const NameSet& read = arguments.at(member);
      for (std::int64_t step = 0; step <= depth; ++step) {
        const std::string name = member + "_fr" + std::to_string(step);
        line(name + " := " + member + "_ROne(" + bindings(read, "_fr", step) + ");");
        if (iterative) line("@Ground(" + name + ");");
      }
      line(member + " := " + member + "_fr" + std::to_string(depth) + "();");
    }
  }

  QUORVEL_TRY(auto parsed, parse_rules(text));
  for (Json& statement : parsed) rules.push_back(std::move(statement));
  return {};
}

}  // namespace quorvel::compiler::functors

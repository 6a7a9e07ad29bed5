// Recursion unfolding: @Recursive depths, the recursive components, the choice of style for each,
// and the vertical rewrite (the component as a functor applied depth times from "nil").
#include "compiler/functors/recursion_unfolding.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <utility>

#include "compiler/functors/flat_unfolding.h"
#include "compiler/functors/nil_horizon.h"
#include "compiler/functors/walkers.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "support/strongly_connected.h"
#include "support/try.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// Past this depth a chain of copies would be too long; the component is iterated instead.
constexpr std::int64_t kMaxVerticalDepth = 20;
// The most rules that the unfolding of a program's recursions may write.
constexpr std::size_t kMaxUnfoldedRules = 50000;
// A member with more rules than this that read nothing of its component (its facts, its base
// rules) has them written once, as a predicate of their own that every step reads, rather than
// copied into every step.
constexpr std::size_t kSharedBaseRules = 64;
constexpr std::string_view kBaseSuffix = "_recursive_base";
// An iterated component of at most this many members starts its loop after as many steps as it
// has members, which is always past the reach of its empty start; a larger one after the steps
// its rules need (nil_horizon), which is what keeps its unfolding linear in its size rather than
// quadratic.
constexpr std::size_t kMembersStartingLate = 16;

enum class Style { Vertical, Horizontal, IterativeHorizontal };

// The steps an iterated unfolding of `members` computes before its loop, of the other parity than
// the depth.
std::int64_t ignition_step(std::int64_t members, std::int64_t depth) {
  return (members + 3) % 2 == depth % 2 ? members + 4 : members + 3;
}

const Json* literal_of(const Json& field) {
  const Json* expression = field.at(keys::kValue).find(keys::kExpression);
  return expression != nullptr ? expression->find(keys::kLiteral) : nullptr;
}

// The depth an @Recursive argument gives when it is a whole number literal, or nothing.
std::optional<std::int64_t> whole_depth(const Json& field) {
  const Json* literal = literal_of(field);
  const Json* the_number = literal != nullptr ? literal->find(keys::kTheNumber) : nullptr;
  if (the_number == nullptr) return std::nullopt;
  if (the_number->is_int()) return the_number->as_int();
  if (!the_number->is_object()) return std::nullopt;
  const Json* number = the_number->find(keys::kNumber);
  if (number == nullptr) return std::nullopt;
  if (number->is_int()) return number->as_int();
  return whole_number(number->as_str());
}

std::int64_t depth_argument(const Json& field) {
  return whole_depth(field).value_or(kDefaultDepth);
}

// Whether every cycle among the members passes through the representative: the other members
// alone, along direct dependencies, form no cycle.
bool cycles_pass_through(const NameSet& members, const std::string& representative,
                         const DependencyMap& direct_args) {
  enum class Mark { Open, Done };
  std::map<std::string_view, Mark> marks;
  for (const std::string& start : members) {
    if (start == representative || marks.contains(start)) continue;
    // Each frame: a member and the successors still to visit.
    std::vector<std::pair<const std::string*, std::vector<const std::string*>>> frames;
    auto open = [&](const std::string& node) {
      marks[node] = Mark::Open;
      std::vector<const std::string*> successors;
      if (auto found = direct_args.find(node); found != direct_args.end()) {
        for (const std::string& next : found->second) {
          if (next != representative && members.contains(next)) successors.push_back(&next);
        }
      }
      frames.emplace_back(&node, std::move(successors));
    };
    open(start);
    while (!frames.empty()) {
      auto& [node, successors] = frames.back();
      if (successors.empty()) {
        marks[*node] = Mark::Done;
        frames.pop_back();
        continue;
      }
      const std::string* next = successors.back();
      successors.pop_back();
      auto mark = marks.find(*next);
      if (mark == marks.end()) {
        open(*next);
      } else if (mark->second == Mark::Open) {
        return false;
      }
    }
  }
  return true;
}

// The component of `representative` as a functor of its own recursive references, applied
// `depth` times starting from "nil".
std::expected<void, CompileError> unfold_vertically(const std::string& representative,
                                                    const NameSet& members, std::int64_t depth,
                                                    std::vector<Json>& rules) {
  const std::string& r = representative;
  NameMap in_members;      // within the component's rules
  NameMap in_annotations;  // within annotations that name its predicates
  for (const std::string& member : members) {
    in_members[member] = member == r ? r + "_recursive" : member + "_recursive_head";
    in_annotations[member] = member + "_recursive_head";
  }
  for (Json& rule : rules) {
    const std::string head = parser::head_predicate_name(rule);
    if (members.contains(head)) {
      rule.at_mut(keys::kHead).set(keys::kPredicateName, Json(head + "_recursive_head"));
      walk_rename_predicates(rule, in_members);
    } else if (head.starts_with('@') && head != "@OrderBy" && head != "@Limit" && head != "@Make") {
      walk_rename_predicates(rule, in_annotations);
    }
  }

  std::string chain = r + "_r0 := " + r + "_recursive_head(" + r + "_recursive: nil);";
  for (std::int64_t step = 1; step <= depth; ++step) {
    chain += "\n" + r + "_r" + std::to_string(step) + " := " + r + "_recursive_head(" + r +
             "_recursive: " + r + "_r" + std::to_string(step - 1) + ");";
  }
  chain += "\n" + r + " := " + r + "_r" + std::to_string(depth) + "();";
  QUORVEL_TRY(auto parsed, parse_rules(chain));
  for (Json& statement : parsed) rules.push_back(std::move(statement));

  for (const std::string& member : members) {
    if (member == r) continue;
    QUORVEL_TRY(auto defined, parse_rules(member + " := " + member + "_recursive_head(" + r +
                                          "_recursive: " + r + ");"));
    for (Json& statement : defined) rules.push_back(std::move(statement));
  }
  return {};
}

// The head fields a rule passes on unchanged to a predicate of the same columns: positions and
// names, none of them the value column nor aggregated; nothing for a head of another shape.
std::optional<std::vector<const Json*>> passed_fields(const Json& rule) {
  if (rule.contains(keys::kDistinctDenoted)) return std::nullopt;
  const Json* record = rule.at(keys::kHead).find(keys::kRecord);
  const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || fields->as_array().empty()) return std::nullopt;
  std::vector<const Json*> keys;
  for (const Json& field : fields->as_array()) {
    const Json& key = field.at(keys::kField);
    if (parser::is_value_column(key)) return std::nullopt;
    if (field.at(keys::kValue).contains(keys::kAggregation)) return std::nullopt;
    keys.push_back(&key);
  }
  return keys;
}

bool same_fields(const std::vector<const Json*>& a, const std::vector<const Json*>& b) {
  return std::ranges::equal(a, b, [](const Json* x, const Json* y) { return *x == *y; });
}

// The rules of `member` that read nothing of its component, when there are more than
// kSharedBaseRules of them and they share one head that a rule can pass on: their positions,
// and the rule that reads them back as the member's.
struct SharedBase {
  std::vector<std::size_t> positions;
  std::string bridge;  // program text
};

std::optional<SharedBase> shared_base(const std::string& member, const NameSet& members,
                                      const std::vector<Json>& rules,
                                      const std::vector<std::size_t>& positions) {
  if (positions.size() <= kSharedBaseRules) return std::nullopt;
  SharedBase base;
  std::optional<std::vector<const Json*>> fields;
  // The rule that reads the base back is distinct when they all are, so that the member's rules
  // still agree.
  bool all_distinct = true;
  for (std::size_t position : positions) {
    const Json& rule = rules[position];
    NameSet read;
    add_direct_args(rule, read);
    if (std::ranges::any_of(read, [&](const std::string& name) { return members.contains(name); }))
      continue;
    auto passed = passed_fields(rule);
    if (!passed || (fields && !same_fields(*fields, *passed))) return std::nullopt;
    if (!fields) fields = std::move(passed);
    all_distinct = all_distinct && rule.contains(keys::kDistinctDenoted);
    base.positions.push_back(position);
  }
  if (base.positions.size() <= kSharedBaseRules) return std::nullopt;
  std::string arguments;
  for (std::size_t i = 0; i < fields->size(); ++i) {
    if (i > 0) arguments += ", ";
    const Json& key = *(*fields)[i];
    if (key.is_str()) arguments += key.as_str() + ": ";
    arguments += "v" + std::to_string(i);
  }
  base.bridge = member + "(" + arguments + ")" + (all_distinct ? " distinct" : "") + " :- " +
                member + std::string(kBaseSuffix) + "(" + arguments + ");";
  return base;
}

}  // namespace

RecursionDepths recursion_depths(const std::vector<Json>& rules) {
  RecursionDepths depths;
  for (const Json& rule : rules) {
    if (parser::head_predicate_name(rule) != "@Recursive") continue;
    const Json::Array& fields =
        rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
    if (fields.empty()) continue;
    const Json* literal = literal_of(fields[0]);
    const Json* the_predicate = literal != nullptr ? literal->find(keys::kThePredicate) : nullptr;
    if (the_predicate == nullptr) continue;
    std::int64_t depth = fields.size() > 1 ? depth_argument(fields[1]) : kDefaultDepth;
    depths.insert_or_assign(the_predicate->at(keys::kPredicateName).as_str(), depth);
  }
  return depths;
}

std::optional<BadRecursive> bad_recursive(const std::vector<Json>& rules) {
  // The members of the recursive components, found only when a depth of 0 asks.
  std::optional<NameSet> recursive;
  auto is_recursive = [&](const std::string& predicate) {
    if (!recursive) {
      DependencyMap direct_args;
      for (const Json& rule : rules) {
        add_direct_args(rule, direct_args[parser::head_predicate_name(rule)]);
      }
      recursive.emplace();
      for (const NameSet& component : recursive_components(direct_args)) {
        recursive->insert(component.begin(), component.end());
      }
    }
    return recursive->contains(predicate);
  };
  for (const Json& rule : rules) {
    if (parser::head_predicate_name(rule) != "@Recursive") continue;
    const Json::Array& fields =
        rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
    const bool extra_arguments = fields.size() > 2;
    if (!extra_arguments && fields.size() < 2) continue;
    // The subject as the other annotations read theirs: a predicate, or a name written as a
    // variable, which no rule defines but whose arguments are judged all the same.
    std::optional<std::string> subject;
    const Json* expression = fields[0].at(keys::kValue).find(keys::kExpression);
    const Json* variable = expression != nullptr ? expression->find(keys::kVariable) : nullptr;
    const Json* literal = literal_of(fields[0]);
    const Json* the_predicate = literal != nullptr ? literal->find(keys::kThePredicate) : nullptr;
    if (variable != nullptr) subject = variable->at(keys::kVarName).as_var_name();
    if (the_predicate != nullptr) subject = the_predicate->at(keys::kPredicateName).as_str();
    if (!subject) continue;
    if (!extra_arguments) {
      // A depth is a number of steps, 1 or more, or -1 to repeat until nothing changes. A depth
      // of 0 leaves a recursion in place, refused where a request reads it; of a predicate that
      // does not recurse it is no depth at all.
      const std::optional<std::int64_t> depth = whole_depth(fields[1]);
      if (depth && (*depth >= 1 || *depth == -1 || (*depth == 0 && is_recursive(*subject)))) {
        continue;
      }
    }
    const Json* depth =
        fields.size() > 1 ? fields[1].at(keys::kValue).find(keys::kExpression) : nullptr;
    return BadRecursive{
        std::move(*subject), parser::full_text(rule), extra_arguments,
        !extra_arguments && depth != nullptr && parser::is_count_past_range(*depth)};
  }
  return std::nullopt;
}

std::size_t visible_count(const NameSet& component) {
  std::size_t count = 0;
  for (const std::string& member : component) {
    if (!parser::has_auxiliary_suffix(member)) ++count;
  }
  return count;
}

std::vector<NameSet> recursive_components(const DependencyMap& direct_args) {
  // A predicate is recursive when it lies on a cycle, and its component is its strongly
  // connected component: found directly, without the transitive sets, which a long chain of
  // predicates makes quadratic in size.
  auto defined_successors = [&direct_args](std::string_view node) {
    std::vector<std::string_view> successors;
    for (const std::string& successor : direct_args.find(node)->second) {
      if (direct_args.contains(successor)) successors.push_back(successor);
    }
    return successors;
  };
  std::vector<NameSet> strong;
  for (const auto& members : support::strongly_connected_components<std::string_view>(
           std::views::keys(direct_args), defined_successors)) {
    const bool cyclic =
        members.size() > 1 || direct_args.find(members.front())->second.contains(members.front());
    if (cyclic) strong.emplace_back(members.begin(), members.end());
  }
  std::map<std::string_view, const NameSet*> component_of;
  for (const NameSet& component : strong) {
    for (const std::string& member : component) component_of[member] = &component;
  }

  std::vector<NameSet> components;
  NameSet assigned;
  for (const auto& [name, component] : component_of) {
    if (assigned.contains(name) || parser::has_auxiliary_suffix(name)) continue;
    assigned.insert(component->begin(), component->end());
    components.push_back(*component);
  }
  return components;
}

std::vector<NameSet> Functors::recursive_analysis() const {
  return recursive_components(direct_args_);
}

std::expected<std::vector<Json>, CompileError> Functors::unfold_recursions(
    RecursionDepths& depths, bool iterative_only, bool loops, const ColumnNulls& nulls) && {
  struct Unfolding {
    Style style;
    const NameSet* members;
    std::map<std::string, SharedBase, std::less<>> bases;  // by member
    std::int64_t ignition = 0;                             // of an iterated style
    bool capped = false;  // a fixed depth run as a loop (`loops_within_depth`)
  };
  const std::vector<NameSet> components = recursive_analysis();
  std::map<std::string, Unfolding, std::less<>> by_representative;
  for (const NameSet& component : components) {
    std::string representative = *component.begin();
    for (const std::string& member : component) {
      if (depths.contains(member)) {
        representative = member;
        break;
      }
    }
    auto depth_entry = depths.find(representative);
    const std::int64_t depth = depth_entry != depths.end() ? depth_entry->second : kDefaultDepth;
    if (depth < -1) {
      // No number of steps can be written for it; -1 is the way to ask for iteration.
      return std::unexpected(CompileError("Recursion depth " + std::to_string(depth) +
                                              " is negative; use -1 to repeat until nothing "
                                              "changes.",
                                          representative));
    }
    Style style = Style::Vertical;
    if (depth == -1) {
      depths.insert_or_assign(representative, kUntilNothingChanges);
      style = Style::IterativeHorizontal;
    } else if (iterative_only || depth > kMaxVerticalDepth) {
      style = Style::IterativeHorizontal;
    } else if (visible_count(component) != 1 ||
               !cycles_pass_through(component, representative, direct_args_)) {
      style = Style::Horizontal;
    }
    // Where a loop may be, a fixed depth of numbered steps (or of a vertical chain, whose steps
    // are the same) is a loop of as many rounds that ends once a round finds nothing new.
    bool capped = false;
    if (loops && depth > 0) {
      std::vector<const Json*> member_rules;
      for (const std::string& member : component) {
        if (auto found = predicate_rules_.find(member); found != predicate_rules_.end()) {
          for (std::size_t position : found->second) member_rules.push_back(&rules_[position]);
        }
      }
      if (loops_within_depth(*this, component, member_rules, depth)) {
        style = Style::IterativeHorizontal;
        capped = true;
      }
    }
    by_representative.emplace(representative, Unfolding{style, &component, {}, 0, capped});
  }
  auto depth_of = [&depths](const std::string& representative) {
    auto found = depths.find(representative);
    return found != depths.end() ? found->second : kDefaultDepth;
  };
  // The step at which each iterated component starts its loop: late enough that from there on
  // the same members are empty at every step, so that the loop repeats steps alike.
  std::vector<UnfoldedComponent> unfolded;
  NameSet starting_early;  // the members of large iterated components
  for (auto& [representative, unfolding] : by_representative) {
    const std::int64_t depth = depth_of(representative);
    const auto count = static_cast<std::int64_t>(unfolding.members->size());
    unfolding.ignition = ignition_step(count, depth);
    const bool iterated =
        unfolding.style == Style::IterativeHorizontal && depth >= unfolding.ignition;
    unfolded.push_back(UnfoldedComponent{unfolding.members, iterated});
    if (iterated && unfolding.members->size() > kMembersStartingLate) {
      starting_early.insert(unfolding.members->begin(), unfolding.members->end());
    }
  }
  if (!starting_early.empty()) {
    const NeverEmpty never_empty(rules_, predicate_rules_, direct_args_, unfolded, starting_early);
    for (auto& [representative, unfolding] : by_representative) {
      if (!starting_early.contains(*unfolding.members->begin())) continue;
      auto horizon = nil_horizon(*unfolding.members, rules_, predicate_rules_, never_empty);
      if (!horizon) continue;
      unfolding.ignition =
          std::min(unfolding.ignition, ignition_step(*horizon + 1, depth_of(representative)));
    }
  }
  for (auto& [_, unfolding] : by_representative) {
    for (const std::string& member : *unfolding.members) {
      auto found = predicate_rules_.find(member);
      if (found == predicate_rules_.end()) continue;
      if (auto base = shared_base(member, *unfolding.members, rules_, found->second)) {
        unfolding.bases.emplace(member, std::move(*base));
      }
    }
  }

  // Every step of an unfolding copies the rules of the component: the copies are counted before
  // any is written, so that a program too large to unfold is refused at once.
  std::size_t unfolded_rules = 0;
  for (const auto& [representative, unfolding] : by_representative) {
    const std::int64_t depth = depth_of(representative);
    if (depth == 0) continue;
    const NameSet& members = *unfolding.members;
    std::size_t component_rules = 0;
    for (const std::string& member : members) {
      if (auto found = predicate_rules_.find(member); found != predicate_rules_.end()) {
        component_rules += found->second.size();
      }
    }
    // Rules written once are not copied; each member they leave reads them by one rule.
    for (const auto& [_, base] : unfolding.bases) component_rules -= base.positions.size() - 1;
    const std::int64_t steps =
        unfolding.style == Style::IterativeHorizontal && depth >= unfolding.ignition
            ? unfolding.ignition
            : depth + 1;
    const auto generated = static_cast<std::size_t>(steps) * component_rules;
    unfolded_rules += generated;
    if (unfolded_rules > kMaxUnfoldedRules) {
      return std::unexpected(CompileError(
          "Unfolding the recursion of " + representative + " makes more than " +
              std::to_string(kMaxUnfoldedRules) + " rules: the " + std::to_string(component_rules) +
              " rules of its " + std::to_string(members.size()) +
              " mutually recursive predicates are copied at each of " + std::to_string(steps) +
              " steps. Make fewer predicates depend on one another, or give @Recursive fewer "
              "steps.",
          representative));
    }
  }

  // From here on only the dependency index is read: the rules move, uncopied.
  std::vector<Json> working(
      std::make_move_iterator(rules_.begin()),
      std::make_move_iterator(rules_.begin() + static_cast<std::ptrdiff_t>(initial_rule_count_)));
  // Every shared base is renamed before any component is unfolded: the positions were found in
  // the rules as given, and the semi-naive form of a component rewrites the rule list.
  for (const auto& [representative, unfolding] : by_representative) {
    if (depth_of(representative) == 0) continue;
    for (const auto& [member, base] : unfolding.bases) {
      const std::string base_name = member + std::string(kBaseSuffix);
      for (std::size_t position : base.positions) {
        working[position].at_mut(keys::kHead).set(keys::kPredicateName, Json(base_name));
      }
      // An iterated unfolding writes each step as a statement of its own: the base rules are a
      // table that every step reads, not a WITH clause written into each.
      std::string text = base.bridge;
      if (unfolding.style == Style::IterativeHorizontal) text += "\n@Ground(" + base_name + ");";
      QUORVEL_TRY(auto parsed, parse_rules(text));
      for (Json& statement : parsed) working.push_back(std::move(statement));
    }
  }
  for (const auto& [representative, unfolding] : by_representative) {
    const std::int64_t depth = depth_of(representative);
    if (depth == 0) continue;
    const NameSet& members = *unfolding.members;
    if (unfolding.style == Style::Vertical) {
      QUORVEL_RETURN_IF_ERROR(unfold_vertically(representative, members, depth, working));
      continue;
    }
    QUORVEL_RETURN_IF_ERROR(unfold_recursive_predicate_flat(
        *this, members, depth, working, unfolding.style == Style::IterativeHorizontal,
        unfolding.ignition, unfolding.capped, nulls));
  }
  return working;
}

std::expected<std::vector<Json>, CompileError> unfold_recursion(
    std::vector<Json> rules, bool iterative_only, bool loops,
    const std::vector<const Json*>& set_aside) {
  // Without a recursive component the rules come back as they are, uncopied and unindexed.
  DependencyMap direct_args;
  for (const Json& rule : rules)
    add_direct_args(rule, direct_args[parser::head_predicate_name(rule)]);
  if (recursive_components(direct_args).empty()) return rules;

  RecursionDepths depths = recursion_depths(rules);
  std::vector<const Json*> statements = set_aside;
  for (const Json& rule : rules) statements.push_back(&rule);
  const ColumnNulls nulls = ColumnNulls::of(statements);
  Functors functors(std::move(rules), std::move(direct_args));
  return std::move(functors).unfold_recursions(depths, iterative_only, loops, nulls);
}

}  // namespace quorvel::compiler::functors

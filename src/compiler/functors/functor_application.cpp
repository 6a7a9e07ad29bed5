// Functor application: make records read into applications, applied in dependency order by
// copying the functor's rules (and the dependencies that use an argument) under new names.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "compiler/functors/diagnostics.h"
#include "compiler/functors/functors.h"
#include "compiler/functors/walkers.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// Functor applications can feed on each other's copies: the rules they make can grow with the
// square of the applications. Past this many the program is refused instead of exhausting memory.
constexpr std::size_t kMaxRules = 50000;
// The dependency sets of the predicates that applications read grow the same way.
constexpr std::size_t kMaxDependencyEntries = 1000000;

// The constant key of a number literal's text: a whole number in decimal, any other number (a
// fraction, an exponent, a whole number beyond 64 bits) as written, so that its constant
// predicate holds the very number. A text no number literal has gives none.
std::optional<std::string> number_key(std::string_view text) {
  if (std::optional<std::int64_t> whole = whole_number(text)) {
    return "int:" + std::to_string(*whole);
  }
  const bool number_characters = !text.empty() && std::ranges::all_of(text, [](char c) {
    return std::string_view("0123456789+-.eEinfatyINFATY").find(c) != std::string_view::npos;
  });
  if (!number_characters) return std::nullopt;
  return "num:" + std::string(text);
}

// The constant key of an argument value, or nothing when the argument is left out.
std::optional<std::string> constant_key(const Json& value) {
  if (value.is_int()) return "int:" + std::to_string(value.as_int());
  if (value.is_str()) return "str:" + value.as_str();
  if (!value.is_object()) return std::nullopt;
  const Json* literal = value.find(keys::kLiteral);
  if (literal == nullptr || !literal->is_object()) return std::nullopt;
  if (const Json* the_string = literal->find(keys::kTheString)) {
    if (the_string->is_str()) return "str:" + the_string->as_str();
    if (the_string->is_object()) {
      if (const Json* inner = the_string->find(keys::kTheString);
          inner != nullptr && inner->is_str()) {
        return "str:" + inner->as_str();
      }
    }
    return std::nullopt;
  }
  if (const Json* the_number = literal->find(keys::kTheNumber)) {
    if (the_number->is_int()) return "int:" + std::to_string(the_number->as_int());
    if (the_number->is_object()) {
      const Json* number = the_number->find(keys::kNumber);
      if (number != nullptr && number->is_int()) return "int:" + std::to_string(number->as_int());
      if (number != nullptr && number->is_str()) return number_key(number->as_str());
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool intersects(const NameSet& left, const NameSet& right) {
  // Looks the smaller set up in the larger: a functor's dependencies can number thousands
  // where its arguments are one or two.
  const NameSet& small = left.size() <= right.size() ? left : right;
  const NameSet& large = left.size() <= right.size() ? right : left;
  for (const std::string& name : small) {
    if (large.contains(name)) return true;
  }
  return false;
}

// ["a", "b"]
std::string quoted_list(const NameSet& names, std::string_view open, std::string_view close) {
  std::string text(open);
  bool first = true;
  for (const std::string& name : names) {
    if (!first) text += ", ";
    first = false;
    text += '"' + name + '"';
  }
  text += close;
  return text;
}

std::string compact(const Json& value) {
  std::string text;
  value.dump(text, false);
  return text;
}

// A string literal that the parser reads back as exactly `text`: between double quotes, which
// take their text verbatim, when it holds no double quote or line feed; else between single
// quotes, which decode escapes.
std::string string_literal(std::string_view text) {
  if (text.find_first_of("\"\n") == std::string_view::npos) {
    return "\"" + std::string(text) + "\"";
  }
  return support::backslash_quoted(text, '\'');
}

// The functor's predicate name (a string) in a make record's instruction, or nullptr.
const Json* functor_name(const MakeRecord& record) {
  const Json* functor = record.instruction.find("1");
  const Json* name =
      functor != nullptr && functor->is_object() ? functor->find(keys::kPredicateName) : nullptr;
  return name != nullptr && name->is_str() ? name : nullptr;
}

// Whether a predicate depends, through one rule or more, on a predicate still to be made, found
// by a walk over the direct dependencies instead of the predicate's dependency set: those sets
// together grow with the square of the predicates that applications make. A predicate found to
// depend on none is remembered: the predicates to be made only get fewer, and an application
// changes no dependency of an existing predicate but those of the predicate it makes.
// An iterated predicate's companions (the other predicates of its @Iteration) count as read by
// it: a copy of it takes the whole loop, so an application waits for every one of them to be
// made, or it would copy the steps it reads and leave the loop, and the rounds, behind.
class PendingReach {
 public:
  PendingReach(const Functors& functors, const NameSet& pending)
      : functors_(functors),
        direct_(functors.direct_args()),
        users_(functors.users()),
        pending_(pending) {}

  // `made`, the predicate the application makes, is left out: a step of a loop names the loop's
  // first member, which the application may be making, among its companions.
  bool reaches_pending(std::string_view start, std::string_view made) {
    if (settled_.contains(start)) return false;
    bool passed_made = false;
    NameSet visited;
    std::vector<std::string> to_visit{std::string(start)};
    // Whether `successor` is still to be made; queues it when it is new to the walk.
    auto pending_at = [&](const std::string& successor) {
      if (successor == made) {
        passed_made = true;
        return false;
      }
      if (pending_.contains(successor)) return true;
      if (settled_.contains(successor) || successor == start) return false;
      if (visited.insert(successor).second) to_visit.push_back(successor);
      return false;
    };
    // A loop's members are listed once per walk: listing them again from each member would cost
    // the square of the loop's size.
    std::set<std::size_t> loops_listed;
    while (!to_visit.empty()) {
      const std::string name = std::move(to_visit.back());
      to_visit.pop_back();
      for (std::size_t statement : functors_.iteration_statements(name)) {
        if (!loops_listed.insert(statement).second) continue;
        // A walk never queues a predicate still to be made, so any such member but `made` is
        // one the walk meets: counted, it spares a walk of the loop's members.
        const Loop& loop = loop_of(statement);
        const bool made_pending =
            !made.empty() && pending_.contains(made) && loop.members.contains(made);
        if (loop.pending > (made_pending ? 1 : 0)) return true;
        for (const std::string& other : loop.members) {
          if (other != name && pending_at(other)) return true;
        }
      }
      if (auto entry = direct_.find(name); entry != direct_.end()) {
        for (const std::string& successor : entry->second) {
          if (pending_at(successor)) return true;
        }
      }
    }
    // What reaches a predicate still to be made is not settled for other applications.
    if (passed_made) return false;
    for (const std::string& name : visited) settle(name);
    settle(std::string(start));
    return false;
  }

  // After an application: the predicates it gave rules. When one of them depends on a predicate
  // still to be made, so may every predicate that reads it, through rules or loops, and what is
  // remembered of those no longer holds. The others read none of the changed predicates, so
  // what they reach is as it was.
  void made(const std::vector<Json>& rules, std::size_t first_new, const std::string& made) {
    for (std::size_t statement : functors_.iteration_statements(made)) {
      if (auto found = loops_.find(statement);
          found != loops_.end() && found->second.members.contains(made)) {
        --found->second.pending;
      }
    }
    NameSet heads;
    for (std::size_t i = first_new; i < rules.size(); ++i) {
      // Annotation statements are read by no rule.
      if (const std::string& head = parser::head_predicate_name(rules[i]); !head.starts_with('@'))
        heads.insert(head);
    }
    for (const std::string& head : heads) {
      if (pending_.contains(head) || reaches_pending(head, {})) {
        unsettle(heads);
        return;
      }
    }
  }

 private:
  // What is settled is closed under reading: a walk settles all it passes, and unsettling takes
  // away all that reads what it takes. Past the changed predicates (the only ones with new reads;
  // loops copied with them are reached from them), a predicate that is not settled has no
  // settled reader, so the walk stops there, and a loop none of whose members is settled is not
  // listed: in a loop that reads predicates still to be made, going on would cost the loop's
  // size per application.
  void unsettle(const NameSet& changed) {
    NameSet seen = changed;
    std::vector<std::string> to_visit(changed.begin(), changed.end());
    std::set<std::size_t> loops_listed;
    auto reached = [&](const std::string& name) {
      if (seen.insert(name).second && unsettle_one(name)) to_visit.push_back(name);
    };
    while (!to_visit.empty()) {
      const std::string name = std::move(to_visit.back());
      to_visit.pop_back();
      unsettle_one(name);
      // Loop members read each other.
      for (std::size_t statement : functors_.iteration_statements(name)) {
        if (!loops_listed.insert(statement).second) continue;
        const Loop& loop = loop_of(statement);
        if (loop.settled == 0) continue;
        for (const std::string& other : loop.members) reached(other);
      }
      if (auto users = users_.find(name); users != users_.end()) {
        for (const std::string& user : users->second) reached(user);
      }
    }
  }

  // The predicates an @Iteration statement names, and how many of them are still to be made and
  // how many settled, kept as both change. Statements already made are not changed while
  // applications are made.
  struct Loop {
    NameSet members;
    std::size_t pending = 0;
    std::size_t settled = 0;
  };
  const Loop& loop_of(std::size_t statement) {
    auto found = loops_.find(statement);
    if (found == loops_.end()) {
      const Json& record = *functors_.rules()[statement].at(keys::kHead).find(keys::kRecord);
      Loop loop{extract_predicate_names(record)};
      for (const std::string& member : loop.members) {
        loop.pending += pending_.contains(member) ? 1 : 0;
        loop.settled += settled_.contains(member) ? 1 : 0;
      }
      found = loops_.emplace(statement, std::move(loop)).first;
    }
    return found->second;
  }

  // Adds `name` to, or takes it from, the settled predicates and the counts of the loops listed
  // so far; whether that changed anything.
  bool settle(const std::string& name) {
    return count_settled(name, settled_.insert(name).second, 1);
  }
  bool unsettle_one(const std::string& name) {
    return count_settled(name, settled_.erase(name) > 0, static_cast<std::size_t>(-1));
  }
  bool count_settled(const std::string& name, bool changed, std::size_t step) {
    if (!changed) return false;
    for (std::size_t statement : functors_.iteration_statements(name)) {
      if (auto found = loops_.find(statement);
          found != loops_.end() && found->second.members.contains(name)) {
        found->second.settled += step;
      }
    }
    return true;
  }

  const Functors& functors_;
  const DependencyMap& direct_;
  const DependencyMap& users_;
  std::map<std::size_t, Loop> loops_;
  const NameSet& pending_;
  NameSet settled_;
};

}  // namespace

std::optional<CompileError> bad_make_instruction(const MakeRecord& record) {
  // A functor written as anything but a predicate is as bad as a missing one.
  if (functor_name(record) != nullptr) return std::nullopt;
  return CompileError("Bad @Make instruction for " + record.name);
}

namespace {

// The first column other than the value that an atom of `argument` reads in `rule`, if any.
std::optional<std::string> column_read(const Json& rule, const std::string& argument) {
  const Json* body = rule.find(keys::kBody);
  if (body == nullptr) return std::nullopt;
  std::optional<std::string> column;
  parser::walk_objects(*body, [&](const Json& node) {
    const Json* atom = node.find(keys::kPredicate);
    if (atom == nullptr || !atom->is_object()) return parser::Walk::Descend;
    const Json* name = atom->find(keys::kPredicateName);
    if (name == nullptr || !name->is_str() || name->as_str() != argument) {
      return parser::Walk::Descend;
    }
    for (const Json& entry : parser::field_entries(*atom)) {
      const Json& field = entry.at(keys::kField);
      if (parser::is_value_column(field)) continue;
      column = parser::field_name(field);
      return parser::Walk::Stop;
    }
    return parser::Walk::Descend;
  });
  return column;
}

}  // namespace

std::expected<void, CompileError> Functors::make_all(const std::vector<MakeRecord>& records) {
  std::vector<Application> applications;
  // The arguments given a value, by application.
  std::map<std::string, std::vector<std::string>, std::less<>> valued;
  NameSet pending;
  for (const MakeRecord& record : records) {
    if (std::optional<CompileError> bad = bad_make_instruction(record)) {
      return std::unexpected(std::move(*bad));
    }
    Application application{record.name, functor_name(record)->as_str(), {}};
    if (const Json* named = record.instruction.find("2"); named != nullptr && named->is_object()) {
      for (const auto& [argument, value] : named->as_object()) {
        if (value.is_object()) {
          if (const Json* name = value.find(keys::kPredicateName);
              name != nullptr && name->is_str()) {
            application.arguments[argument] = name->as_str();
            continue;
          }
        }
        if (std::optional<std::string> key = constant_key(value)) {
          application.arguments[argument] = get_constant_function(*key);
          valued[record.name].push_back(argument);
        }
      }
    }
    pending.insert(application.made);
    applications.push_back(std::move(application));
  }

  acyclic_ = !has_cycle();
  PendingReach reach(*this, pending);
  while (!pending.empty()) {
    bool applied = false;
    for (const Application& application : applications) {
      if (!pending.contains(application.made) || pending.contains(application.functor)) continue;
      if (reach.reaches_pending(application.functor, application.made)) continue;
      NameSet replacing;
      for (const auto& [argument, name] : application.arguments) replacing.insert(name);
      if (intersects(replacing, pending)) continue;
      const std::size_t first_new = rules_.size();
      if (auto called = call_functor(application); !called) return called;
      // A value has no columns: the functor's rules must read the argument given one as a value,
      // or the refusal would come later and name the value's generated predicate.
      if (auto given = valued.find(application.made); given != valued.end()) {
        for (const std::string& argument : given->second) {
          std::vector<std::string_view> readers{application.functor};
          for (const std::string& name : dependencies_of(application.functor)) {
            readers.push_back(name);
          }
          for (std::string_view reader : readers) {
            auto positions = predicate_rules_.find(reader);
            if (positions == predicate_rules_.end()) continue;
            for (std::size_t position : positions->second) {
              const Json& rule = rules_[position];
              if (auto column = column_read(rule, argument)) {
                const Json* text = rule.find(keys::kFullText);
                return std::unexpected(CompileError(
                    "Functor " + application.made + " gives '" + argument + "' a value, but " +
                        std::string(reader) +
                        (reader == application.functor
                             ? ""
                             : ", which " + application.functor + " reads,") +
                        " reads the column '" + *column + "' of " + argument +
                        ", which a value has not. Give " + argument +
                        " a predicate, or read it as a value, as in " + argument + "().",
                    text != nullptr && text->is_str() ? text->as_str() : application.made));
              }
            }
          }
        }
      }
      if (args_entries_ > kMaxDependencyEntries) {
        return std::unexpected(CompileError("Functor application makes more than " +
                                                std::to_string(kMaxDependencyEntries) +
                                                " dependencies between predicates: with a "
                                                "recursion left in place, or an iterated "
                                                "predicate that uses an argument, each "
                                                "application tracks every predicate its functor "
                                                "reads. Apply functors to fewer predicates, or to "
                                                "predicates that read fewer applications made "
                                                "before.",
                                            application.made));
      }
      pending.erase(application.made);
      reach.made(rules_, first_new, application.made);
      applied = true;
    }
    if (applied) continue;
    for (const Application& application : applications) {
      if (!pending.contains(application.made)) continue;
      NameSet waiting_dependencies;
      for (const std::string& name : dependencies_of(application.functor)) {
        if (pending.contains(name)) waiting_dependencies.insert(name);
      }
      NameSet waiting_arguments;
      for (const auto& [argument, name] : application.arguments) {
        if (pending.contains(name)) waiting_arguments.insert(name);
      }
      emit_diagnostic("[STUCK] " + application.made + " applicant=" + application.functor +
                      " app_in_nb=" + (pending.contains(application.functor) ? "true" : "false") +
                      " app_args_inter=" + quoted_list(waiting_dependencies, "[", "]") +
                      " av_inter=" + quoted_list(waiting_arguments, "[", "]") + "\n");
    }
    return std::unexpected(
        CompileError("Could not resolve Make order for: " + quoted_list(pending, "{", "}")));
  }

  if (auto removed = remove_rules_proven_to_be_nil(); !removed) return removed;
  return append_constant_predicates();
}

NameMap Functors::resolve_functor_args(const NameMap& arguments, std::string_view functor,
                                       const DependsOn& depends_on) const {
  NameMap resolved;
  for (const auto& [argument, replacing] : arguments) {
    std::string target = argument;
    if (!depends_on(functor, argument)) {
      // An argument written without the name prefix of the functor's file finds the prefixed
      // dependency: the smallest name that is a prefix of the functor ending in "_", then the
      // argument. Only a name some predicate reads can be a dependency: a candidate is written
      // out only where a read name has its length, so a long functor name of many "_" costs
      // its length, not the square of it.
      std::vector<std::string> prefixed;
      for (std::size_t end = functor.find('_'); end != std::string_view::npos;
           end = functor.find('_', end + 1)) {
        if (!read_name_lengths_.contains(end + 1 + argument.size())) continue;
        std::string candidate = std::string(functor.substr(0, end + 1)) + argument;
        if (users_.contains(candidate)) prefixed.push_back(std::move(candidate));
      }
      std::sort(prefixed.begin(), prefixed.end());
      for (std::string& candidate : prefixed) {
        if (depends_on(functor, candidate)) {
          target = std::move(candidate);
          break;
        }
      }
    }
    resolved[target] = replacing;
  }
  return resolved;
}

std::string Functors::call_key(std::string_view name, const NameMap& resolved,
                               const DependsOn& depends_on) const {
  std::string key = std::string(name) + "(";
  bool first = true;
  for (const auto& [argument, replacing] : resolved) {
    if (!depends_on(name, argument)) continue;
    if (!first) key += ", ";
    first = false;
    key += argument + ": " + replacing;
  }
  return key + ")";
}

std::optional<NameSet> Functors::copied_without_cycles(const std::string& functor,
                                                       const NameSet& depending) const {
  // The companions of every copied predicate travel with it: when one of them depends on an
  // argument, the functor's whole dependency set decides what is copied.
  const auto& by_companion = annotation_index(kIterationAnnotation).by_companion;
  if (by_companion.size() <= depending.size()) {
    for (const auto& [companion, _] : by_companion) {
      if (depending.contains(companion)) return std::nullopt;
    }
  } else {
    for (const std::string& name : depending) {
      if (by_companion.contains(name)) return std::nullopt;
    }
  }
  // Every predicate on a path from the functor to an argument depends on that argument, so the
  // walk never leaves the predicates that do.
  NameSet copied{functor};
  std::vector<std::string_view> to_visit{functor};
  while (!to_visit.empty()) {
    auto direct = direct_args_.find(to_visit.back());
    to_visit.pop_back();
    if (direct == direct_args_.end()) continue;
    for (const std::string& successor : direct->second) {
      if (depending.contains(successor) && copied.insert(successor).second) {
        to_visit.push_back(successor);
      }
    }
  }
  return copied;
}

NameSet Functors::copied_with_dependency_sets(const std::string& functor,
                                              const NameMap& resolved) const {
  // The functor, its dependencies and their iteration companions; of these, only the functor
  // and those that use an argument are copied: a dependency that uses none (the program's
  // facts, typically) is read under its own name, and cloning it at every application would
  // make the work grow with the data.
  const NameSet& dependencies = dependencies_of(functor);
  std::vector<std::string> sources{functor};
  NameSet heads;
  auto add_source = [&](const std::string& name) {
    if (predicate_rules_.contains(name) && heads.insert(name).second) sources.push_back(name);
  };
  if (predicate_rules_.contains(functor)) heads.insert(functor);
  if (dependencies.contains(functor)) {
    emit_diagnostic("[WARNING] Failed to eliminate recursion of " + functor + ".\n");
  }
  for (const std::string& dependency : dependencies) {
    if (dependency != functor) add_source(dependency);
  }
  while (true) {
    std::vector<std::string> listed;
    for (const std::string& head : heads) {
      for (std::string& companion : iteration_companions(head)) {
        if (!heads.contains(companion)) listed.push_back(std::move(companion));
      }
    }
    if (listed.empty()) break;
    for (const std::string& companion : listed) {
      if (heads.contains(companion)) continue;
      if (dependencies_of(companion).contains(companion)) {
        emit_diagnostic("[WARNING] Failed to eliminate recursion of " + companion + ".\n");
      }
      add_source(companion);
      for (const std::string& dependency : dependencies_of(companion)) {
        if (dependency != companion) add_source(dependency);
      }
      heads.insert(companion);
    }
  }
  NameSet argument_names;
  for (const auto& [argument, replacing] : resolved) argument_names.insert(argument);
  NameSet copied;
  for (const std::string& source : sources) {
    if (source == functor || intersects(dependencies_of(source), argument_names)) {
      copied.insert(source);
    }
  }
  return copied;
}

bool Functors::stays_acyclic(const std::string& made, const NameSet& fresh) const {
  // Only the made predicate and the fresh copies got dependencies. A new cycle through a copy
  // that only fresh predicates read passes through the made predicate (the copies alone mirror
  // rules that formed no cycle); a copy that other predicates already read is checked whole.
  for (const std::string& head : fresh) {
    if (head == made) continue;
    auto users = users_.find(head);
    if (users == users_.end()) continue;
    for (const std::string& user : users->second) {
      if (user != made && !fresh.contains(user)) return !has_cycle();
    }
  }
  return !reaching(made).contains(made);
}

std::expected<void, CompileError> Functors::call_functor(const Application& application) {
  const std::string& functor = application.functor;
  const std::string& made = application.made;
  // While no dependency lies on a cycle, whether a predicate depends on an argument is read off
  // the few predicates that depend on the argument; the transitive dependency sets, which
  // together grow with the square of the predicates made, are built only otherwise.
  const bool acyclic = acyclic_;
  std::map<std::string, NameSet, std::less<>> depending_on;
  auto depending = [&](std::string_view argument) -> const NameSet& {
    auto found = depending_on.find(argument);
    if (found == depending_on.end()) {
      found = depending_on.emplace(std::string(argument), reaching(argument)).first;
    }
    return found->second;
  };
  const DependsOn depends_on = [&](std::string_view name, std::string_view argument) {
    return acyclic ? depending(argument).contains(name) : dependencies_of(name).contains(argument);
  };
  const NameMap resolved = resolve_functor_args(application.arguments, functor, depends_on);

  std::string unknown;
  for (const auto& [argument, replacing] : resolved) {
    if (depends_on(functor, argument)) continue;
    if (!unknown.empty()) unknown += ", ";
    unknown += argument;
  }
  if (!unknown.empty()) {
    return std::unexpected(CompileError(
        "Functor " + functor + " is applied to " + unknown + ", which it does not depend on.",
        made));
  }
  const std::size_t number = ++call_count_;

  std::optional<NameSet> copied_sources;
  if (acyclic) {
    NameSet depending_any;
    for (const auto& [argument, replacing] : resolved) {
      const NameSet& users = depending(argument);
      depending_any.insert(users.begin(), users.end());
    }
    copied_sources = copied_without_cycles(functor, depending_any);
  }
  if (!copied_sources) copied_sources = copied_with_dependency_sets(functor, resolved);

  std::vector<std::pair<std::string, Json>> kept;  // compact text, rule
  NameSet seen_texts;
  for (const std::string& source : *copied_sources) {
    auto rules_of = predicate_rules_.find(source);
    if (rules_of == predicate_rules_.end()) continue;
    for (std::size_t position : rules_of->second) {
      const Json& rule = rules_[position];
      std::string text = compact(rule);
      if (!seen_texts.insert(text).second) continue;
      kept.emplace_back(std::move(text), rule.clone());
    }
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto& left, const auto& right) { return left.first < right.first; });

  NameMap renaming = resolved;
  std::vector<Json> copies;
  NameSet copied;
  for (auto& [text, rule] : kept) {
    const std::string head = parser::head_predicate_name(rule);
    if (head == functor) {
      renaming[head] = made;
      copied.insert(head);
    } else if (resolved.contains(head)) {
      continue;
    } else {
      std::string key = call_key(head, resolved, depends_on);
      if (auto found = call_memo_.find(key); found != call_memo_.end()) {
        renaming[head] = found->second;
        // An earlier application made this copy with all its rules: adding them again would
        // repeat every row of the copy.
        if (!copied.contains(head)) continue;
      } else {
        std::string copy_name = head + "_f" + std::to_string(number);
        renaming[head] = copy_name;
        call_memo_.emplace(std::move(key), std::move(copy_name));
        copied.insert(head);
      }
    }
    copies.push_back(std::move(rule));
  }
  QUORVEL_TRY(auto annotations, annotation_copies(copied));
  for (Json& annotation : annotations) copies.push_back(std::move(annotation));

  NameSet fresh;  // heads that had no rules
  for (Json& copy : copies) {
    walk_rename_predicates(copy, renaming);
    if (const std::string& head = parser::head_predicate_name(copy);
        !defined_predicates_.contains(head)) {
      fresh.insert(head);
    }
    rules_.push_back(std::move(copy));
  }
  update_structure(made);
  if (acyclic_) acyclic_ = stays_acyclic(made, fresh);
  // Counted from the program's own statements, so that no amount of data is refused.
  if (rules_.size() - initial_rule_count_ > kMaxRules) {
    return std::unexpected(CompileError(
        "Functor application makes more than " + std::to_string(kMaxRules) +
            " rules: each application copies the functor and every predicate it reads that uses "
            "an argument. Apply functors to fewer predicates, or to predicates that read fewer "
            "applications made before.",
        made));
  }
  return {};
}

const Functors::AnnotationIndex& Functors::annotation_index(std::size_t kind) const {
  // Indexed as the statements are appended, so that an application pays for the statements of
  // what it copies, not for every statement of the kind.
  auto statements = predicate_rules_.find(kCopiedAnnotations[kind]);
  AnnotationIndex& index = annotation_index_[kind];
  if (statements == predicate_rules_.end() || statements->second.size() < index.indexed) {
    index = AnnotationIndex();
  }
  if (statements == predicate_rules_.end()) return index;
  const std::vector<std::size_t>& list = statements->second;
  for (; index.indexed < list.size(); ++index.indexed) {
    const Json& statement = rules_[list[index.indexed]];
    const Json* record = statement.at(keys::kHead).find(keys::kRecord);
    if (record == nullptr) continue;
    const Json::Array& fields = record->at(keys::kFieldValue).as_array();
    if (fields.empty()) continue;
    const Json& value = fields.front().at(keys::kValue);
    if (value.as_object().empty()) continue;
    const Json* expression = value.find(keys::kExpression);
    if (expression == nullptr || expression->as_object().empty()) continue;
    const Json* literal = expression->find(keys::kLiteral);
    if (literal == nullptr) continue;
    const Json* the_predicate =
        literal->as_object().empty() ? nullptr : literal->find(keys::kThePredicate);
    if (the_predicate == nullptr) {
      if (!index.first_invalid) index.first_invalid = index.indexed;
      continue;
    }
    const std::string& leader = the_predicate->at(keys::kPredicateName).as_str();
    index.by_predicate[leader].push_back(index.indexed);
    if (kind == kIterationAnnotation) {
      for (const std::string& other : extract_predicate_names(*record)) {
        if (other != leader) index.by_companion[other].push_back(index.indexed);
      }
    }
  }
  return index;
}

std::expected<std::vector<Json>, CompileError> Functors::annotation_copies(
    const NameSet& copied) const {
  std::vector<Json> copies;
  for (std::size_t kind = 0; kind < kCopiedAnnotations.size(); ++kind) {
    const AnnotationIndex& index = annotation_index(kind);
    if (index.indexed == 0) continue;
    const std::vector<std::size_t>& list = predicate_rules_.find(kCopiedAnnotations[kind])->second;
    if (index.first_invalid) {
      return std::unexpected(CompileError(
          "This annotation requires predicate symbol as the first positional argument.",
          parser::full_text(rules_[list[*index.first_invalid]])));
    }
    std::vector<std::size_t> positions;
    for (const std::string& name : copied) {
      auto found = index.by_predicate.find(name);
      if (found == index.by_predicate.end()) continue;
      positions.insert(positions.end(), found->second.begin(), found->second.end());
    }
    std::sort(positions.begin(), positions.end());
    for (std::size_t position : positions) copies.push_back(rules_[list[position]].clone());
  }
  return copies;
}

std::expected<void, CompileError> Functors::append_constant_predicates() {
  for (const std::string& key : constant_keys_) {
    const std::string& name = constants_.at(key);
    std::string text;
    if (key.starts_with("int:") || key.starts_with("num:")) {
      text = name + "() = " + key.substr(4) + ";";
    } else {
      // A text with a double quote is written so that it reads back as the very text given,
      // never as other statements.
      text = name + "() = " + string_literal(std::string_view(key).substr(4)) + ";";
    }
    auto parsed = parse_rules(text);
    if (!parsed) continue;
    for (Json& rule : *parsed) rules_.push_back(std::move(rule));
  }
  return {};
}

}  // namespace quorvel::compiler::functors

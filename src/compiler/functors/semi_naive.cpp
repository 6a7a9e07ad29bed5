// The semi-naive forms: deltas of new rows, carriers that keep the one-step functors' shapes
// known to the compiler, and an iteration that accumulates into one predicate per member.
#include "compiler/functors/semi_naive.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/walk.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// Counts the mentions of component members below `tree`, and whether one lies inside a combine.
void references(const Json& tree, const NameSet& component, std::size_t& count, bool& in_combine) {
  auto mentions = [&component](const Json& object) {
    const Json* name = object.find(keys::kPredicateName);
    return name != nullptr && name->is_str() && component.contains(name->as_str());
  };
  parser::walk(tree, [&](const Json& node, std::string_view key) {
    if (key == keys::kCombine) {
      // Below a combine every mention counts too, and tells that one lies inside a combine.
      parser::walk_objects(node, [&](const Json& object) {
        if (!mentions(object)) return;
        ++count;
        in_combine = true;
      });
      return parser::Walk::Prune;
    }
    if (node.is_object() && mentions(node)) ++count;
    return parser::Walk::Descend;
  });
}

// The head fields of a distinct rule that neither aggregates nor gives a value: the columns a
// semi-naive form carries from table to table.
std::optional<std::vector<Json>> distinct_head_fields(const Json& rule) {
  if (!rule.contains(keys::kDistinctDenoted)) return std::nullopt;
  const Json& head = rule.at(keys::kHead);
  const Json* record = head.find(keys::kRecord);
  const Json* entries = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
  if (entries == nullptr) return std::nullopt;
  std::vector<Json> fields;
  for (const Json& entry : entries->as_array()) {
    if (entry.at(keys::kValue).contains(keys::kAggregation)) return std::nullopt;
    const Json& field = entry.at(keys::kField);
    if (parser::is_value_column(field)) return std::nullopt;
    fields.push_back(field.clone());
  }
  return fields;
}

// Whether every mention of a member below `body` is an atom of its own: a delta can stand for
// the member there and nowhere else (a negation or an aggregation is a combine, and a call
// computes a value).
bool mentions_only_as_atoms(const Json& body, const NameSet& component) {
  bool atoms_only = true;
  parser::walk(body, [&](const Json& node, std::string_view key) {
    if (!node.is_object()) return parser::Walk::Descend;
    const Json* name = node.find(keys::kPredicateName);
    if (name != nullptr && name->is_str() && component.contains(name->as_str()) &&
        key != keys::kPredicate) {
      atoms_only = false;
      return parser::Walk::Stop;
    }
    if (key != keys::kCombine) return parser::Walk::Descend;
    parser::walk_objects(node, [&](const Json& object) {
      const Json* inner = object.find(keys::kPredicateName);
      if (inner != nullptr && inner->is_str() && component.contains(inner->as_str())) {
        atoms_only = false;
      }
    });
    return atoms_only ? parser::Walk::Prune : parser::Walk::Stop;
  });
  return atoms_only;
}

// The columns of a member's head as the generated rules write them: "v0, v1" for positional
// fields, "a: v0, b: v1" for named ones.
std::string argument_text(const std::vector<Json>& fields) {
  std::string args;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) args += ", ";
    if (fields[k].is_str()) args += fields[k].as_str() + ": ";
    args += "v" + std::to_string(k);
  }
  return args;
}

// The negation that a row of these columns of `member` is not among the rows of `table`, rows
// compared as a set compares them, a null equal to a null. The language's `~T(v0)` finds no row
// for a null v0: alone it would make a row holding a null new in every round, and a loop that
// never settles. So the equality test, which every engine joins by hashing or by an index, is
// joined by the null-safe test over the rows of `table` that hold a null, the only rows that can
// equal a row the first test cannot find: few, where PostgreSQL compares each with each row.
// Only the columns that may hold a null are tested null-safely, and where none may, the equality
// test is the whole test: each such test costs the engine a join of its own in every round.
std::string absent(const std::string& table, std::string_view member,
                   const std::vector<Json>& fields, const ColumnNulls& nulls) {
  const std::string equal = "~" + table + "(" + argument_text(fields) + ")";
  std::string args;
  std::string same;
  std::string some_null;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string w = "w" + std::to_string(k);
    const bool nullable = nulls.may_be_null(member, fields[k]);
    if (k > 0) args += ", ";
    if (fields[k].is_str()) args += fields[k].as_str() + ": ";
    args += w;
    same += ", " + w + (nullable ? " is v" : " == v") + std::to_string(k);
    if (nullable) some_null += (some_null.empty() ? "" : " || ") + w + " is null";
  }
  if (some_null.empty()) return equal;
  return equal + ", ~(" + table + "(" + args + ")" + same + ", " + some_null + ")";
}

// The name of the variable `expression` is (a text or a number), if it is one.
const Json* variable_name_of(const Json& expression) {
  const Json* variable = expression.is_object() ? expression.find(keys::kVariable) : nullptr;
  return variable != nullptr && variable->is_object() ? variable->find(keys::kVarName) : nullptr;
}

// The key of a column: its position's digits or its name, which never starts with a digit.
std::string column_key(const Json& field) {
  return field.is_int() ? std::to_string(field.as_int()) : field.is_str() ? field.as_str() : "*";
}

// The atom of a member's seed parameter, which its base rules read: bound to a row in the
// steps before the loop and to nil in the loop's, so that a round computes only the rows new rows
// derive, not again the base rows the loop starts from.
Json seed_atom(std::string_view member) {
  Json::Array arguments;
  arguments.push_back(parser::make_record_field(Json(std::int64_t{0}), parser::make_number("0")));
  return parser::make_atom(seed_parameter(member), std::move(arguments));
}

// Whether `rule` has a body of conjuncts and names nothing of `recursive` anywhere in it.
bool is_base_rule(const Json& rule, const NameSet& recursive) {
  const Json* body = rule.find(keys::kBody);
  const Json* conjunction = body != nullptr ? body->find(keys::kConjunction) : nullptr;
  const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  if (conjuncts == nullptr || !conjuncts->is_array()) return false;
  bool names_recursive = false;
  parser::walk_objects(*body, [&](const Json& object) {
    const Json* name = object.find(keys::kPredicateName);
    if (name != nullptr && name->is_str() && recursive.contains(name->as_str())) {
      names_recursive = true;
    }
  });
  return !names_recursive;
}

void add_seed(Json& rule, std::string_view member) {
  rule.at_mut(keys::kBody)
      .at_mut(keys::kConjunction)
      .at_mut(keys::kConjunct)
      .as_array_mut()
      .push_back(seed_atom(member));
}

}  // namespace

std::optional<std::vector<Json>> semi_naive_fields(const std::vector<Json>& rules,
                                                   const NameSet& component,
                                                   std::string_view member) {
  std::optional<std::vector<Json>> fields;
  for (const Json& rule : rules) {
    const Json& head = rule.at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (!component.contains(name)) continue;
    if (const Json* body = rule.find(keys::kBody); body != nullptr) {
      std::size_t count = 0;
      bool in_combine = false;
      references(*body, component, count, in_combine);
      if (count > 1 || in_combine) return std::nullopt;
    }
    if (name != member) continue;
    std::optional<std::vector<Json>> collected = distinct_head_fields(rule);
    if (!collected) return std::nullopt;
    if (!fields) {
      fields = std::move(collected);
    } else if (*fields != *collected) {
      return std::nullopt;
    }
  }
  return fields;
}

std::optional<MemberFields> component_semi_naive_fields(const std::vector<Json>& rules,
                                                        const NameSet& component) {
  std::vector<const Json*> own;
  for (const Json& rule : rules) {
    if (component.contains(rule.at(keys::kHead).at(keys::kPredicateName).as_str())) {
      own.push_back(&rule);
    }
  }
  return component_semi_naive_fields(own, component);
}

std::optional<MemberFields> component_semi_naive_fields(const std::vector<const Json*>& rules,
                                                        const NameSet& component) {
  const auto visible_count = static_cast<std::size_t>(std::ranges::count_if(
      component, [](const std::string& member) { return !parser::has_auxiliary_suffix(member); }));
  MemberFields fields;
  for (const Json* own : rules) {
    const Json& rule = *own;
    const std::string& name = rule.at(keys::kHead).at(keys::kPredicateName).as_str();
    if (!component.contains(name)) continue;
    if (const Json* body = rule.find(keys::kBody);
        body != nullptr && !mentions_only_as_atoms(*body, component)) {
      return std::nullopt;
    }
    // The rules of an auxiliary member are its visible member's bodies, told by their reads.
    if (parser::has_auxiliary_suffix(name)) continue;
    std::optional<std::vector<Json>> collected = distinct_head_fields(rule);
    if (!collected) return std::nullopt;
    auto [known, first] = fields.try_emplace(name);
    if (first) {
      known->second = std::move(*collected);
    } else if (known->second != *collected) {
      return std::nullopt;
    }
  }
  if (fields.size() != visible_count) return std::nullopt;
  return fields;
}

std::optional<std::int64_t> carrier_step(std::string_view name, std::string_view member) {
  const std::string prefix = std::string(member) + "_sn_t";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(std::string(digits));
}

std::optional<std::string_view> accumulating_member(std::string_view name) {
  constexpr std::string_view kFull = "_sn_full";
  if (name.size() <= kFull.size() || !name.ends_with(kFull)) return std::nullopt;
  return name.substr(0, name.size() - kFull.size());
}

std::string carrier_name(std::string_view member, std::int64_t step) {
  return std::string(member) + "_sn_t" + std::to_string(step);
}

std::string delta_name(std::string_view member) { return std::string(member) + "_sn_delta"; }

bool is_loop_table(std::string_view name) {
  for (std::string_view suffix : {"_sn_full", "_sn_delta", "_sn_new", "_sn_back", "_sn_fresh",
                                  "_sn_old_d", "_sn_old_n", "_sn_old_dn"}) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

std::string seed_parameter(std::string_view member) {
  return std::string(member) + "_sn_seed_RZero";
}

bool seed_base_rules(std::vector<Json>& rules, std::string_view member, const NameSet& heads,
                     const NameSet& recursive) {
  bool seeded = false;
  for (Json& rule : rules) {
    if (!heads.contains(parser::head_predicate_name(rule)) || !is_base_rule(rule, recursive)) {
      continue;
    }
    add_seed(rule, member);
    seeded = true;
  }
  return seeded;
}

std::string delta_parameter(std::string_view member) {
  return std::string(member) + "_sn_delta_RZero";
}

std::string old_parameter(std::string_view member) { return std::string(member) + "_sn_old_RZero"; }

std::map<std::string, DeltaParameters, std::less<>> split_for_deltas(
    std::vector<Json>& rules, const std::map<std::string, std::string, std::less<>>& functors) {
  std::map<std::string, DeltaParameters, std::less<>> reads;
  std::map<std::string, std::string, std::less<>> member_of_parameter;
  NameSet recursive;  // what a rule of the recursion reads: the functors and their parameters
  for (const auto& [head, member] : functors) {
    reads[member];
    member_of_parameter.emplace(member + "_RZero", member);
    recursive.insert(head);
    recursive.insert(member + "_RZero");
    recursive.insert(delta_parameter(member));
    recursive.insert(old_parameter(member));
  }
  // The atoms of a rule that read a member's parameter, in walk order: the same order in every
  // copy of the rule.
  auto atoms_of = [&member_of_parameter](Json& rule) {
    std::vector<Json*> atoms;
    parser::walk(rule, [&](Json& node, std::string_view key) {
      if (key != keys::kPredicate || !node.is_object()) return;
      const Json* name = node.find(keys::kPredicateName);
      if (name != nullptr && name->is_str() && member_of_parameter.contains(name->as_str())) {
        atoms.push_back(&node);
      }
    });
    return atoms;
  };
  std::vector<Json> split;
  split.reserve(rules.size());
  for (Json& rule : rules) {
    auto functor = functors.find(parser::head_predicate_name(rule));
    if (functor == functors.end()) {
      split.push_back(std::move(rule));
      continue;
    }
    DeltaParameters& read = reads[functor->second];
    const std::size_t count = atoms_of(rule).size();
    Json::Array copies;
    for (std::size_t chosen = 0; chosen < count; ++chosen) {
      Json copy = rule.clone();
      std::vector<Json*> atoms = atoms_of(copy);
      for (std::size_t i = 0; i < atoms.size(); ++i) {
        const std::string& member =
            member_of_parameter.at(atoms[i]->at(keys::kPredicateName).as_str());
        // A derivation from rows of several deltas is made by the copy of its first such atom
        // alone: the copies after it read that atom without the delta's rows.
        if (i == chosen) {
          atoms[i]->set(keys::kPredicateName, Json(delta_parameter(member)));
          read.delta.insert(member);
        } else if (i < chosen) {
          atoms[i]->set(keys::kPredicateName, Json(old_parameter(member)));
          read.old.insert(member);
        } else {
          read.full.insert(member);
        }
      }
      copies.push_back(std::move(copy));
    }
    // A rule that reads no member is the base of the recursion, kept as it is but for the seed
    // its base rules read.
    if (count == 0) {
      read.base = true;
      if (is_base_rule(rule, recursive)) {
        add_seed(rule, functor->second);
        read.seeded = true;
      }
      copies.push_back(std::move(rule));
    }
    // A distinct predicate is written from one rule: copies of a member's only rule gather
    // through an auxiliary predicate, as the parser gathers a predicate's several rules.
    Json gathered(std::move(copies));
    if (count > 1 && gathered.as_array().front().contains(keys::kDistinctDenoted)) {
      if (auto rewritten = parser::multi_body_aggregation_rewrite(gathered.clone())) {
        gathered = std::move(*rewritten);
      }
    }
    for (Json& copy : gathered.as_array_mut()) split.push_back(std::move(copy));
  }
  rules = std::move(split);
  return reads;
}

std::vector<std::string> round_order(
    const std::map<std::string, DeltaParameters, std::less<>>& reads) {
  // Rows flow from a member to the members that read it.
  std::map<std::string_view, std::vector<std::string_view>> readers;
  for (const auto& [reader, read] : reads) {
    for (const NameSet* names : {&read.delta, &read.full}) {
      for (const std::string& other : *names) {
        if (other != reader) readers[other].push_back(reader);
      }
    }
  }
  for (auto& [_, list] : readers) {
    std::ranges::sort(list);
    const auto [first, last] = std::ranges::unique(list);
    list.erase(first, last);
  }
  std::vector<std::string_view> starts;
  for (bool base : {true, false}) {
    for (const auto& [member, read] : reads) {
      if (read.base == base) starts.push_back(member);
    }
  }
  // Walked with a stack of its own: a component may have thousands of members.
  std::set<std::string_view> seen;
  std::vector<std::string> finished;
  for (std::string_view start : starts) {
    if (!seen.insert(start).second) continue;
    std::vector<std::pair<std::string_view, std::size_t>> stack{{start, 0}};
    while (!stack.empty()) {
      auto& [member, next] = stack.back();
      auto found = readers.find(member);
      if (found != readers.end() && next < found->second.size()) {
        std::string_view reader = found->second[next++];
        if (seen.insert(reader).second) stack.emplace_back(reader, 0);
        continue;
      }
      finished.emplace_back(member);
      stack.pop_back();
    }
  }
  std::ranges::reverse(finished);
  return finished;
}

std::string get_component_semi_naive_text(
    const MemberFields& fields, const std::map<std::string, DeltaParameters, std::less<>>& reads,
    std::int64_t depth, std::int64_t ignition, bool lockstep, const ColumnNulls& nulls) {
  // Enough carriers that every column's type settles as in the form for one member, and as far
  // as numbered steps would have carried it: to the step where the iterated form starts its
  // loop, by which rows from the base have reached every member that ever has rows (its delta
  // reads its last carrier).
  std::size_t widest = 0;
  for (const auto& [_, member_fields] : fields) widest = std::max(widest, member_fields.size());
  const auto carriers = std::max<std::int64_t>(static_cast<std::int64_t>(2 * widest + 1), ignition);
  const std::vector<std::string> order = round_order(reads);
  std::map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < order.size(); ++i) position.emplace(order[i], i);
  // The members read as deltas by a member after them in a round: those readers take the rows
  // found so far in the round too, a union of the member's two tables of new rows.
  NameSet fresh;
  NameSet old;  // the members some rule reads without its delta's rows
  for (const auto& [reader, read] : reads) {
    for (const std::string& other : read.delta) {
      if (!lockstep && position.at(other) < position.at(reader)) fresh.insert(other);
    }
    old.insert(read.old.begin(), read.old.end());
  }
  // What a member's functor reads of the other members, each a suffix of their names ("" for
  // nil): `full` the members it reads in full, `delta` those it reads as deltas, `old` those it
  // reads without the rows of the delta beside them; in a round, `earlier` and `old_earlier` the
  // same for a member computed before it.
  struct Reads {
    std::string full;
    std::string delta;
    std::string old;
    bool in_round = false;
    std::string earlier;
    std::string old_earlier;
  };
  // Before the loop every carrier is read alike, as full rows, delta and old rows.
  auto carrier_reads = [](const std::string& suffix) {
    return Reads{suffix, suffix, suffix, false, "", ""};
  };
  // A round's first half reads the deltas of the last round and, of a member computed before,
  // also its rows new so far in this round. Its second half reads the rows new in the round's
  // first half of the members not before it, and none of those before: the first half read them
  // all, and their second half's rows wait for the next round. Each row of a delta is so read
  // once by each member, and every derivation from a row new in a round is still made: one of
  // its rows is either read in the first half with every other row already in full, or is a row
  // of this round's first half of a member not before the reader, read in the second half.
  // A second half that so reads nothing is proven empty, and the plan empties its delta.
  const Reads first_half{"_sn_full", "_sn_delta", "_sn_old_d", true, "_sn_fresh", "_sn_old_dn"};
  const Reads second_half{"_sn_full", "_sn_new", "_sn_old_n", true, "", "_sn_full"};
  auto bindings = [&](const std::string& member, const Reads& bound) {
    std::string text;
    // The base rows before the loop; none in its rounds, which start from them.
    if (reads.at(member).seeded) {
      text = seed_parameter(member) + ": " +
             (bound.in_round ? std::string("nil") : member + "_sn_seed");
    }
    auto bind = [&text](const std::string& parameter, const std::string& member,
                        const std::string& suffix) {
      if (!text.empty()) text += ", ";
      text += parameter + ": " + (suffix.empty() ? std::string("nil") : member + suffix);
    };
    const DeltaParameters& read = reads.at(member);
    // In lockstep a round reads only what earlier rounds found, so no member is "before".
    auto before = [&](const std::string& other) {
      return bound.in_round && !lockstep && position.at(other) < position.at(member);
    };
    for (const std::string& other : read.full) bind(other + "_RZero", other, bound.full);
    for (const std::string& other : read.delta) {
      bind(delta_parameter(other), other, before(other) ? bound.earlier : bound.delta);
    }
    for (const std::string& other : read.old) {
      bind(old_parameter(other), other, before(other) ? bound.old_earlier : bound.old);
    }
    return member + "_ROne(" + text + ")";
  };
  std::string text;
  auto line = [&text](const std::string& next) {
    if (!text.empty()) text += '\n';
    text += next;
  };
  std::string news;
  std::string backs;
  std::string accumulated;
  for (const auto& [p, member_fields] : fields) {
    const std::string args = argument_text(member_fields);
    const std::string delta = p + "_sn_delta";
    const std::string full = p + "_sn_full";
    if (reads.at(p).seeded) line(p + "_sn_seed(0);");
    // The first carrier holds the base rows: the rules that read no member.
    line(p + "_sn_t0 := " + bindings(p, carrier_reads("")) + ";");
    line("@Ground(" + p + "_sn_t0);");
    std::string disjunction;
    for (std::int64_t i = 1; i <= carriers; ++i) {
      const std::string before = "_sn_t" + std::to_string(i - 1);
      const std::string carrier = p + "_sn_t" + std::to_string(i);
      const std::string step = p + "_sn_r" + std::to_string(i);
      line(step + " := " + bindings(p, carrier_reads(before)) + ";");
      // Its step's columns and no row: a limit, which no rewrite folds into a proof of no rows.
      line(carrier + "(" + args + ") :- " + step + "(" + args + ");");
      line("@Limit(" + carrier + ", 0);");
      line("@Ground(" + carrier + ");");
      disjunction += " | " + carrier + "(" + args + ")";
    }
    // A member without base rows gets its first delta in a round; reading the last carrier too
    // keeps the compiler from taking its delta for empty and dropping the rules that read it.
    line(delta + "(" + args + ") :- " + p + "_sn_t0(" + args + ") | " + p + "_sn_t" +
         std::to_string(carriers) + "(" + args + ");");
    line("@Ground(" + delta + ");");
    line(full + "(" + args + ") :- " + delta + "(" + args + ")" + disjunction + ";");
    line("@Ground(" + full + ");");
    line(p + "_sn_step := " + bindings(p, first_half) + ";");
    // A member with base rows reads none in the rounds: where its other rules all read nil, its
    // steps of a round are proven empty and get no table, and the plan runs the loop without them.
    line(p + "_sn_new(" + args + ") distinct :- " + p + "_sn_step(" + args + "), " +
         absent(full, p, member_fields, nulls) + ";");
    line("@Ground(" + p + "_sn_new);");
    line(p + "_sn_back_step := " + bindings(p, second_half) + ";");
    line(p + "_sn_back(" + args + ") distinct :- " + p + "_sn_back_step(" + args + "), " +
         absent(full, p, member_fields, nulls) + ";");
    line("@Ground(" + p + "_sn_back, " + delta + ");");
    line(p + "(" + args + ") :- " + full + "(" + args + ");");
    // Read while a round runs: the rows of the last round still unread, and those of this one.
    if (fresh.contains(p)) {
      line(p + "_sn_fresh(" + args + ") :- " + delta + "(" + args + ") | " + p + "_sn_new(" + args +
           ");");
    }
    // The rows known less those of a delta read beside them: less the last round's, less those
    // and the rows new so far in this round, or less the rows new in this round.
    if (old.contains(p)) {
      const std::string known = full + "(" + args + ")";
      const std::string not_delta = ", " + absent(delta, p, member_fields, nulls);
      const std::string not_new = ", " + absent(p + "_sn_new", p, member_fields, nulls);
      line(p + "_sn_old_d(" + args + ") :- " + known + not_delta + ";");
      line(p + "_sn_old_n(" + args + ") :- " + known + not_new + ";");
      if (fresh.contains(p))
        line(p + "_sn_old_dn(" + args + ") :- " + known + not_delta + not_new + ";");
    }
  }
  for (const std::string& p : order) {
    const std::string comma = news.empty() ? "" : ", ";
    news += comma + p + "_sn_new";
    backs += ", " + p + "_sn_back";
    accumulated += comma + p + "_sn_full";
  }
  line("@Iteration(" + fields.begin()->first + "_sn_delta, predicates: [" + news + backs +
       "], repetitions: " + std::to_string(depth) + ", accumulate: [" + accumulated + "]" +
       (lockstep ? ", lockstep: true" : "") + ");");
  return text;
}

ColumnNulls ColumnNulls::of(const std::vector<const Json*>& statements) {
  std::map<std::string, std::vector<const Json*>, std::less<>> rules;
  for (const Json* statement : statements) {
    const std::string& head = parser::head_predicate_name(*statement);
    if (!head.starts_with('@')) rules[head].push_back(statement);
  }
  ColumnNulls nulls;
  for (const auto& [predicate, _] : rules) nulls.nullable_[predicate];
  // The head's fields, each with the expression that fills it (none for an aggregate's).
  auto head_fields = [](const Json& rule) {
    std::vector<std::pair<std::string, const Json*>> fields;
    const Json* record = rule.at(keys::kHead).find(keys::kRecord);
    if (record == nullptr || !record->contains(keys::kFieldValue)) return fields;
    for (const Json& entry : record->at(keys::kFieldValue).as_array()) {
      const Json* value = entry.at(keys::kValue).find(keys::kExpression);
      fields.emplace_back(column_key(entry.at(keys::kField)), value);
    }
    return fields;
  };
  // Whether `expression` in `rule` never is null while no column yet known nullable is.
  auto holds_no_null = [&nulls](const Json& rule, const Json* expression) {
    if (expression == nullptr || !expression->is_object()) return false;
    if (const Json* literal = expression->find(keys::kLiteral)) {
      return literal->contains(keys::kTheNumber) || literal->contains(keys::kTheString) ||
             literal->contains(keys::kTheBool);
    }
    const Json* name = variable_name_of(*expression);
    const Json* body = rule.find(keys::kBody);
    const Json* conjunction = body != nullptr ? body->find(keys::kConjunction) : nullptr;
    if (!name || conjunction == nullptr) return false;
    for (const Json& conjunct : conjunction->at(keys::kConjunct).as_array()) {
      const Json* atom = conjunct.find(keys::kPredicate);
      const Json* read = atom != nullptr ? atom->find(keys::kPredicateName) : nullptr;
      if (read == nullptr || !read->is_str()) continue;
      auto columns = nulls.nullable_.find(read->as_str());
      const Json* record = atom->find(keys::kRecord);
      if (columns == nulls.nullable_.end() || record == nullptr || columns->second.contains("*") ||
          !record->contains(keys::kFieldValue)) {
        continue;
      }
      for (const Json& entry : record->at(keys::kFieldValue).as_array()) {
        const std::string key = column_key(entry.at(keys::kField));
        const Json* value = entry.at(keys::kValue).find(keys::kExpression);
        if (key != "*" && !columns->second.contains(key) && value != nullptr &&
            variable_name_of(*value) != nullptr && *variable_name_of(*value) == *name) {
          return true;
        }
      }
    }
    return false;
  };
  // Until nothing changes, a column becomes nullable where some rule may fill it with a null;
  // one that no rule fills so stays without nulls, recursion included (its rows all come from
  // rules that give none).
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [predicate, stated] : rules) {
      std::set<std::string>& nullable = nulls.nullable_.at(predicate);
      if (nullable.contains("*")) continue;
      std::map<std::string, std::size_t> filled;  // by column, the rules that fill it
      for (const Json* rule : stated) {
        for (const auto& [key, expression] : head_fields(*rule)) {
          ++filled[key];
          if (!nullable.contains(key) && (key == "*" || !holds_no_null(*rule, expression))) {
            nullable.insert(key);
            changed = true;
          }
        }
      }
      // A column that some rule leaves out is not known to hold a value there.
      for (const auto& [key, count] : filled) {
        if (count != stated.size() && nullable.insert(key).second) changed = true;
      }
    }
  }
  return nulls;
}

bool ColumnNulls::may_be_null(std::string_view predicate, const Json& field) const {
  auto found = nullable_.find(predicate);
  if (found == nullable_.end()) return true;
  return found->second.contains("*") || found->second.contains(column_key(field));
}

std::string get_semi_naive_recursion_functor(std::string_view member,
                                             const std::vector<Json>& fields, std::int64_t depth,
                                             bool seeded, const ColumnNulls& nulls) {
  const std::string p(member);
  // The base rows before the loop; none in its rounds, which start from them.
  const std::string before = seeded ? ", " + seed_parameter(p) + ": " + p + "_sn_seed" : "";
  const std::string in_round = seeded ? ", " + seed_parameter(p) + ": nil" : "";
  const std::string seed = seeded ? p + "_sn_seed(0);\n" : "";
  const std::string args = argument_text(fields);
  // Enough carriers that every column's type settles before the iteration reads them.
  const std::size_t carriers = 2 * fields.size() + 1;
  // The carriers take their steps' columns and hold no row: a limit, which no rewrite folds into
  // a proof of no rows.
  std::string block = p + "_sn_t0(" + args + ") :- " + p + "_sn_delta(" + args + ");\n@Limit(" + p +
                      "_sn_t0, 0);\n@Ground(" + p + "_sn_t0);";
  std::string disjunction;
  for (std::size_t i = 1; i <= carriers; ++i) {
    const std::string step = std::to_string(i);
    const std::string carrier = p + "_sn_t" + step;
    block += "\n" + p + "_sn_r" + step + " := " + p + "_ROne(" + p + "_RZero: " + p + "_sn_t" +
             std::to_string(i - 1) + before + ");\n" + carrier + "(" + args + ") :- " + p +
             "_sn_r" + step + "(" + args + ");\n@Limit(" + carrier + ", 0);\n@Ground(" + carrier +
             ");";
    disjunction += " | " + carrier + "(" + args + ")";
  }
  const std::string delta = p + "_sn_delta";
  const std::string full = p + "_sn_full";
  return seed + delta + " := " + p + "_ROne(" + p + "_RZero: nil" + before + ");\n" +  //
         "@Ground(" + delta + ");\n" +                                                 //
         block + "\n" +                                                                //
         full + "(" + args + ") :- " + delta + "(" + args + ")" + disjunction + ";\n" + "@Ground(" +
         full + ");\n" +  //
         p + "_sn_step := " + p + "_ROne(" + p + "_RZero: " + delta + in_round + ");\n" + p +
         "_sn_new(" + args + ") distinct :- " + p + "_sn_step(" + args + "), " +
         absent(full, p, fields, nulls) + ";\n" +  //
         "@Ground(" + p + "_sn_new);\n" +          //
         p + "_sn_back_step := " + p + "_ROne(" + p + "_RZero: " + p + "_sn_new" + in_round +
         ");\n" + p + "_sn_back(" + args + ") distinct :- " + p + "_sn_back_step(" + args + "), " +
         absent(full, p, fields, nulls) + ";\n" +          //
         "@Ground(" + p + "_sn_back, " + delta + ");\n" +  //
         p + "(" + args + ") :- " + full + "(" + args + ");\n" + "@Iteration(" + delta +
         ", predicates: [" + p + "_sn_new, " + p +
         "_sn_back], repetitions: " + std::to_string(depth) + ", accumulate: " + full + ");";
}

}  // namespace quorvel::compiler::functors

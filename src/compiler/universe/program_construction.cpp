// Building a `PemoraProgram`: the stages from the parsed statements to a program whose rules,
// annotations, flags and column types later requests read, and the library rule cache.
#include "compiler/universe/program_construction.h"

#include <algorithm>
#include <bit>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotation_messages.h"
#include "compiler/dialects/dialects.h"
#include "compiler/functors/functors.h"
#include "compiler/functors/generated_names.h"
#include "compiler/functors/make_statements.h"
#include "compiler/functors/recursion_unfolding.h"
#include "compiler/functors/recursions_left.h"
#include "compiler/functors/semi_naive.h"
#include "compiler/functors/walkers.h"
#include "compiler/rule_translate/aggregate_calls.h"
#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/rule_translate/rule_variables.h"
#include "compiler/type_inference/builder.h"
#include "compiler/universe/fact_rows.h"
#include "compiler/universe/sql_types.h"
#include "compiler/universe/universe.h"
#include "parser/deferred_facts.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/program.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/embedded.h"
#include "support/fault.h"
#include "support/steps.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;

namespace {

// The prefix of the names `_` takes, one a place: a blank keeps them apart from any name a
// program can write, and messages show what stands before it.
constexpr std::string_view kAnonymousVariable = "_ anonymous ";

RuleList pair_with_heads(Json::Array statements) {
  RuleList rules;
  rules.reserve(statements.size());
  for (Json& statement : statements) {
    std::string name = parser::head_predicate_name(statement);
    rules.emplace_back(std::move(name), std::make_shared<const Json>(std::move(statement)));
  }
  return rules;
}

// The statements alone, in program order, for the readers that take no names.
std::vector<const Json*> statements_of(const RuleList& rules) {
  std::vector<const Json*> statements;
  statements.reserve(rules.size());
  for (const auto& [_, statement] : rules) statements.push_back(statement.get());
  return statements;
}

bool is_annotation(std::string_view name) { return name.starts_with('@'); }

// The refusal of a @Recursive whose arguments give no depth.
CompileError bad_depth(const functors::BadRecursive& bad) {
  return CompileError(
      bad.extra_arguments   ? annotations::recursive_argument_count_error(bad.predicate)
      : bad.depth_too_large ? annotations::recursive_depth_too_large_error(bad.predicate)
                            : annotations::recursive_depth_error(bad.predicate),
      bad.rule_text);
}

// The predicates that the program's functor applications (`@Make` statements) make.
NameSet made_predicates(const Json::Array& statements) {
  NameSet made;
  for (const Json& statement : statements) {
    if (parser::head_predicate_name(statement) != "@Make") continue;
    if (auto record = functors::make_record_of(statement)) made.insert(std::move(record->name));
  }
  return made;
}

// Functor application: every `@Make` statement becomes the rules of the predicate it makes. Without
// one the statements pass through as they are, uncopied.
std::expected<Json::Array, CompileError> run_makes_with_deps(Json::Array statements,
                                                             functors::NameSet& proven_empty) {
  const bool has_make = std::ranges::any_of(statements, [](const Json& statement) {
    return parser::head_predicate_name(statement) == "@Make";
  });
  if (!has_make) return statements;
  return functors::run_makes(std::move(statements), &proven_empty);
}

// The library rules after the program's statements; their names become library predicates. The
// rules are the thread's parsed list itself, shared rather than copied: nothing edits a statement
// of a built program.
RuleList append_library(RuleList rules, const dialects::Dialect& dialect,
                        NameSet& library_predicates) {
  std::shared_ptr<const Json::Array> library = library_rules(dialect);
  rules.reserve(rules.size() + library->size());
  for (const Json& rule : *library) {
    const std::string& name = parser::head_predicate_name(rule);
    library_predicates.insert(name);
    rules.emplace_back(name, Statement(library, &rule));
  }
  return rules;
}

// On engines that would compute a WITH table again at every read, a derived predicate read more
// than once is stored as a table named after itself.
void ground_reused_predicates(annotations::Annotations& annotations, const RuleList& rules,
                              const dialects::Dialect& dialect) {
  if (!dialect.recomputes_with_tables()) return;
  for (const std::string& name : reused_derived_predicates(rules)) {
    annotations::Annotations::Entries& entries = annotations.predicate_annotations[name];
    if (!entries.contains("ground")) entries.emplace("ground", Json(name));
  }
}

// A predicate stated by many facts and by nothing else is written once, as a table named after
// itself that the plan creates first, rather than again into every statement that reads it (every
// round of an iterated recursion is a statement of its own).
void ground_fact_tables(annotations::Annotations& annotations, const RuleList& rules,
                        const NameSet& library_predicates, const FactTables* fact_tables) {
  std::map<std::string_view, std::size_t> facts;
  NameSet derived;
  for (const auto& [name, statement] : rules) {
    if (is_annotation(name)) continue;
    if (statement->contains(keys::kBody)) {
      derived.insert(name);
    } else {
      ++facts[name];
    }
  }
  // A predicate kept as rows has a tree for a few of them only.
  if (fact_tables != nullptr) {
    for (const auto& [name, rows] : fact_tables->predicates) facts[name] = rows.size();
  }
  for (const auto& [name, count] : facts) {
    if (count <= kFactTableRows || derived.contains(name) || library_predicates.contains(name)) {
      continue;
    }
    annotations::Annotations::Entries& entries =
        annotations.predicate_annotations[std::string(name)];
    if (!entries.contains("ground")) entries.emplace("ground", Json(std::string(name)));
  }
}

// A predicate of one rule is inlined into every rule that reads it, with every rule inlined below
// it: read from two places or more, all of that is written again at each. Once inlining it writes
// more than this many conjuncts (a chain of steps, each with a condition, read by the next step
// and by a later negation of it, say), such a predicate is written once, as a table its readers
// read by name, so that what is written grows with the program and not with its square. A chain
// that only renames adds no conjunct. Programs without so large a shared rule are written as
// before.
constexpr std::size_t kSharedInlinedConjuncts = 100;

// Marks the predicates of one rule that are read twice or more and would write more than
// `kSharedInlinedConjuncts` conjuncts wherever they are inlined: they are not inlined.
void separate_large_shared_rules(annotations::Annotations& annotations, const RuleList& rules,
                                 const NameSet& library_predicates) {
  struct Predicate {
    std::size_t rules = 0;
    bool distinct = false;
    std::size_t conjuncts = 0;
    std::vector<std::string> reads;        // every predicate its body reads, once per occurrence
    std::vector<std::string> conjunct_of;  // the predicates that are a conjunct of its body
  };
  std::map<std::string, Predicate, std::less<>> predicates;
  std::map<std::string, std::size_t, std::less<>> read_count;
  for (const auto& [name, statement] : rules) {
    if (is_annotation(name) || library_predicates.contains(name)) continue;
    Predicate& predicate = predicates[name];
    ++predicate.rules;
    predicate.distinct = predicate.distinct || statement->contains(keys::kDistinctDenoted);
    const Json* body = statement->find(keys::kBody);
    if (body == nullptr) continue;
    const std::size_t before = predicate.reads.size();
    reads(*body, predicate.reads);
    for (std::size_t read = before; read < predicate.reads.size(); ++read) {
      ++read_count[predicate.reads[read]];
    }
    const Json* conjunction = body->find(keys::kConjunction);
    const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
    if (conjuncts == nullptr || !conjuncts->is_array()) {
      ++predicate.conjuncts;
      continue;
    }
    for (const Json& conjunct : conjuncts->as_array()) {
      ++predicate.conjuncts;
      const Json* read = conjunct.find(keys::kPredicate);
      const Json* read_name = read != nullptr ? read->find(keys::kPredicateName) : nullptr;
      if (read_name != nullptr && read_name->is_str()) {
        predicate.conjunct_of.push_back(read_name->as_str());
      }
    }
  }
  NameSet separated;
  auto inlined = [&](const std::string& name) {
    auto found = predicates.find(name);
    return found != predicates.end() && found->second.rules == 1 && !found->second.distinct &&
           !separated.contains(name) && annotations.ok_injection(name);
  };
  // The conjuncts inlining a predicate writes, each predicate after those it reads: its own, an
  // inlined read replaced by the conjuncts of its rule. Walked with a stack of its own, since
  // chains may be thousands of predicates long. Rules that read one another twice at every level
  // count past any bound: the count stops growing there.
  constexpr std::size_t kCountCap = std::size_t{1} << 40;
  std::map<std::string, std::size_t, std::less<>> inlined_conjuncts;
  for (const auto& [start, _] : predicates) {
    if (inlined_conjuncts.contains(start)) continue;
    std::vector<std::pair<std::string, bool>> stack{{start, false}};
    while (!stack.empty()) {
      auto [name, expanded] = std::move(stack.back());
      stack.pop_back();
      auto predicate = predicates.find(name);
      if (predicate == predicates.end() || (inlined_conjuncts.contains(name) && !expanded)) {
        continue;
      }
      if (!expanded) {
        inlined_conjuncts.emplace(name, 0);  // a cycle ends here
        stack.emplace_back(name, true);
        for (const std::string& read : predicate->second.reads) {
          if (!inlined_conjuncts.contains(read)) stack.emplace_back(read, false);
        }
        continue;
      }
      std::size_t count = predicate->second.conjuncts;
      for (const std::string& read : predicate->second.conjunct_of) {
        if (inlined(read)) --count;
      }
      for (const std::string& read : predicate->second.reads) {
        if (!inlined(read)) continue;
        auto below = inlined_conjuncts.find(read);
        if (below != inlined_conjuncts.end()) count = std::min(kCountCap, count + below->second);
      }
      inlined_conjuncts.insert_or_assign(name, count);
      auto reads_of = read_count.find(name);
      if (count > kSharedInlinedConjuncts && reads_of != read_count.end() && reads_of->second > 1 &&
          inlined(name)) {
        separated.insert(name);
      }
    }
  }
  for (const std::string& name : separated) {
    annotations::Annotations::Entries& entries = annotations.predicate_annotations[name];
    if (!entries.contains("no_inject")) entries.emplace("no_inject", Json(true));
  }
}

// On an engine that writes WITH tables into their readers, a program with a chain of more WITH
// tables than this makes them tables of their own: a chain of predicates of two rules each costs
// 2^n copies there (2^16 take SQLite a second to prepare).
constexpr std::size_t kExpandedWithChain = 10;

// An engine that writes each WITH table into every query that reads it copies a predicate of two
// rules twice at each level of a chain of them, and nests each negation's table inside the next:
// a chain whose copies pass 2^`kExpandedWithChain` passes its limits of time and depth. A table
// read from a rule that is inlined is copied wherever that rule is written. There the predicates
// that would be WITH tables are tables of their own, each written once; programs without so deep
// a chain are written as before.
void ground_deep_with_chains(annotations::Annotations& annotations, const RuleList& rules,
                             const NameSet& library_predicates) {
  std::map<std::string, std::vector<std::string>, std::less<>> read_by;  // predicate: what it reads
  std::map<std::string, std::size_t, std::less<>> rule_count;
  NameSet own_table;  // not inlined into its readers: a WITH table of its own
  NameSet read_in_subqueries;
  for (const auto& [name, statement] : rules) {
    if (is_annotation(name) || library_predicates.contains(name)) continue;
    ++rule_count[name];
    const Json* body = statement->find(keys::kBody);
    std::vector<std::string>& reads_of = read_by[name];
    if (body == nullptr) continue;
    reads(*body, reads_of);
    if (statement->contains(keys::kDistinctDenoted) || rule_translate::holds_combine(*body))
      own_table.insert(name);
    parser::walk_objects(*body, [&read_in_subqueries](const Json& node) {
      if (const Json* combine = node.find(keys::kCombine)) {
        std::vector<std::string> inside;
        reads(*combine, inside);
        for (std::string& read : inside) read_in_subqueries.insert(std::move(read));
      }
    });
  }
  for (const auto& [name, count] : rule_count) {
    if (count > 1 || !annotations.ok_injection(name)) own_table.insert(name);
  }
  // In how many places each rule is written: a table of its own once; a rule inlined into its
  // readers wherever they are written, and once when nothing reads it (it is the one asked for).
  // Walked up the readers with a stack of its own; a cycle counts once where it closes.
  constexpr std::size_t kCopiesCap = std::size_t{1} << 40;
  std::map<std::string, std::vector<std::string>, std::less<>> readers;
  for (const auto& [reader, reads_of] : read_by) {
    for (const std::string& read : reads_of) readers[read].push_back(reader);
  }
  std::map<std::string, std::size_t, std::less<>> written;
  for (const auto& [start, _] : rule_count) {
    std::vector<std::pair<std::string, bool>> stack{{start, false}};
    while (!stack.empty()) {
      auto [name, expanded] = std::move(stack.back());
      stack.pop_back();
      if (written.contains(name) && !expanded) continue;
      auto read_from = readers.find(name);
      if (own_table.contains(name) || read_from == readers.end()) {
        written.insert_or_assign(name, 1);
        continue;
      }
      if (!expanded) {
        written.emplace(name, 1);
        stack.emplace_back(name, true);
        for (const std::string& reader : read_from->second) {
          if (!written.contains(reader)) stack.emplace_back(reader, false);
        }
        continue;
      }
      std::size_t places = 0;
      for (const std::string& reader : read_from->second) {
        places = std::min(kCopiesCap, places + written.at(reader));
      }
      written.insert_or_assign(name, places);
    }
  }
  // How many doublings the copies of a table make where it is read: the copies are its reads,
  // each counting the places its reader is written in, and they multiply with the copies of the
  // queries that read it; a table nested (read in a subquery) makes one at least. A step of a
  // recursion read six times by the next step makes six copies at every step, not two.
  auto doublings = [&](const std::string& name) -> std::size_t {
    // A table stored already is read, never copied.
    if (!own_table.contains(name) || annotations.ground(name)) return 0;
    std::size_t copies = 0;
    if (auto read_from = readers.find(name); read_from != readers.end()) {
      for (const std::string& reader : read_from->second) {
        copies = std::min(kCopiesCap, copies + written.at(reader));
      }
    }
    const std::size_t once = read_in_subqueries.contains(name) ? 1 : 0;
    // The base-2 logarithm of the copies, rounded up.
    if (copies < 2) return once;
    return std::max(once, static_cast<std::size_t>(std::bit_width(copies - 1)));
  };
  // The most such tables on a chain of reads from each predicate down, itself included; walked
  // with a stack of its own, since chains may be thousands of predicates long.
  std::map<std::string, std::size_t, std::less<>> depth;
  std::size_t deepest = 0;
  for (const auto& [start, _] : read_by) {
    if (depth.contains(start)) continue;
    std::vector<std::pair<std::string, bool>> stack{{start, false}};
    while (!stack.empty()) {
      auto [name, expanded] = stack.back();
      stack.pop_back();
      auto reads_of = read_by.find(name);
      if (reads_of == read_by.end() || (depth.contains(name) && !expanded)) continue;
      if (!expanded) {
        depth.emplace(name, 0);  // a cycle (iterations read themselves) ends here
        stack.emplace_back(name, true);
        for (const std::string& read : reads_of->second) {
          if (!depth.contains(read)) stack.emplace_back(read, false);
        }
        continue;
      }
      std::size_t below = 0;
      for (const std::string& read : reads_of->second) {
        if (auto found = depth.find(read); found != depth.end())
          below = std::max(below, found->second);
      }
      const std::size_t own = below + doublings(name);
      depth.insert_or_assign(name, own);
      deepest = std::max(deepest, own);
    }
  }
  if (deepest <= kExpandedWithChain) return;
  for (const std::string& name : own_table) {
    if (!rule_count.contains(name) || read_by[name].empty()) {
      continue;
    }
    annotations::Annotations::Entries& entries = annotations.predicate_annotations[name];
    if (!entries.contains("ground")) entries.emplace("ground", Json(name));
  }
}

// The atom that is a rule's whole body, or nothing.
const Json* sole_atom(const Json& rule) {
  const Json* body = rule.find(keys::kBody);
  const Json* conjunction = body != nullptr ? body->find(keys::kConjunction) : nullptr;
  const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
  if (conjuncts == nullptr || !conjuncts->is_array() || conjuncts->as_array().size() != 1) {
    return nullptr;
  }
  const Json* atom = conjuncts->as_array().front().find(keys::kPredicate);
  const Json* name = atom != nullptr ? atom->find(keys::kPredicateName) : nullptr;
  return name != nullptr && name->is_str() ? atom : nullptr;
}

// A predicate empty by intent has the statement of no rows for its SQL, which has none of its
// columns: a table made of it (@Ground) or a WITH table of it would not have the columns its
// readers name. Its readers read "nil" instead, as they do once a functor's application proved
// it empty; a predicate value naming it stays as written, and so does a combine reading it, whose
// rule gives no rows where it reads one (rule_sql.cpp): a "nil" there would make the whole rule
// give none.
void read_nil_for_empty(ProgramParts& program) {
  if (program.nil_by_intent.empty()) return;
  auto renamed = [&](const std::string& own, const Json& node) -> const std::string* {
    const Json* name = node.is_object() ? node.find(keys::kPredicateName) : nullptr;
    if (name == nullptr || !name->is_str() || name->as_str() == own) return nullptr;
    return program.nil_by_intent.contains(name->as_str()) ? &name->as_str() : nullptr;
  };
  for (auto& [head, statement] : program.rules) {
    if (head.starts_with('@')) continue;
    auto visit_reads = [&](auto& tree, auto&& act) {
      parser::walk(tree, [&](auto& node, std::string_view key) {
        if (key == keys::kThePredicate || key == keys::kCombine) return parser::Walk::Prune;
        if (renamed(head, node) != nullptr) act(node);
        return parser::Walk::Descend;
      });
    };
    bool reads = false;
    visit_reads(*statement, [&](const Json&) { reads = true; });
    if (!reads) continue;
    Json copy = statement->clone();
    visit_reads(copy, [](Json& node) { node.set(keys::kPredicateName, Json("nil")); });
    statement = std::make_shared<const Json>(std::move(copy));
  }
}

// The carriers of a semi-naive form hold no rows (functors/semi_naive.h) and have done their part
// once the types are known: the accumulated table reads only the delta, the delta only the
// member's base rows, and the delta of a member without base rows the earliest of its carriers
// that is left, so that the plan makes neither the later carriers nor the steps between them.
// The rows are those of before; the types were inferred with every carrier read.
void unread_empty_carriers(ProgramParts& program) {
  auto iterations = program.annotations.iterations();
  if (!iterations) return;
  for (const auto& [_, iteration] : *iterations) {
    for (const std::string& full : iteration.accumulate) {
      const std::optional<std::string_view> member = functors::accumulating_member(full);
      if (!member) continue;
      auto carrier_read = [&](std::size_t position) -> std::optional<std::int64_t> {
        const Json* atom = sole_atom(*program.rules[position].second);
        if (atom == nullptr) return std::nullopt;
        return functors::carrier_step(atom->at(keys::kPredicateName).as_str(), *member);
      };
      auto reads_carrier = [&](std::size_t position) { return carrier_read(position).has_value(); };
      // A rule of a read proven empty gives no rows either.
      auto gives_rows = [&](std::size_t position) {
        const Json* atom = sole_atom(*program.rules[position].second);
        return !reads_carrier(position) &&
               (atom == nullptr || atom->at(keys::kPredicateName).as_str() != "nil");
      };
      // Whether a rule that reads no carrier gives rows: those that read one are then dropped.
      auto drop_carrier_reads = [&](std::vector<std::size_t>& positions) {
        if (std::ranges::none_of(positions, gives_rows)) return false;
        std::erase_if(positions, reads_carrier);
        return true;
      };
      if (auto found = program.rules_by_predicate.find(full);
          found != program.rules_by_predicate.end()) {
        drop_carrier_reads(found->second);
      }
      auto delta = program.rules_by_predicate.find(functors::delta_name(*member));
      if (delta == program.rules_by_predicate.end() || drop_carrier_reads(delta->second)) continue;
      for (std::size_t position : delta->second) {
        const std::int64_t read = *carrier_read(position);
        std::int64_t earliest = 1;
        while (earliest < read) {
          auto carrier = program.rules_by_predicate.find(functors::carrier_name(*member, earliest));
          if (carrier != program.rules_by_predicate.end() && !carrier->second.empty()) break;
          ++earliest;
        }
        if (earliest == read) continue;
        Json copy = program.rules[position].second->clone();
        Json& atom = copy.at_mut(keys::kBody)
                         .at_mut(keys::kConjunction)
                         .at_mut(keys::kConjunct)
                         .as_array_mut()
                         .front()
                         .at_mut(keys::kPredicate);
        atom.set(keys::kPredicateName, Json(functors::carrier_name(*member, earliest)));
        program.rules[position].second = std::make_shared<const Json>(std::move(copy));
      }
    }
  }
}

expr_translate::FlagValues overlay_flags(const annotations::Annotations& annotations,
                                         const TextMap& overrides) {
  expr_translate::FlagValues flags = annotations.flag_values;
  for (const auto& [name, value] : overrides) flags.insert_or_assign(name, value);
  return flags;
}

NameSet defined_names(const RuleList& rules) {
  NameSet names;
  for (const auto& [name, _] : rules) {
    if (!is_annotation(name)) names.insert(name);
  }
  return names;
}

// The predicates of rules that are no sets, none aggregating, that only rules which are sets
// read (distinct, aggregating nothing), each read as a body conjunct of its own: such a reader
// has the same rows whether it reads the predicate as a bag or a set, so the forms may read it as
// a set (a test for rows in place of a join that repeats the reader's rows before its DISTINCT
// drops them again). A read inside a combine, a negation or an expression counts rows or values:
// the predicate is then no set. A predicate written as the query keeps its own head.
NameSet sets_read(const RuleList& rules, const NameSet& library_predicates) {
  std::map<std::string, bool, std::less<>> only_sets;
  NameSet read_by_others;
  for (const auto& [name, statement] : rules) {
    if (is_annotation(name) || library_predicates.contains(name)) continue;
    const bool candidate =
        !statement->contains(keys::kDistinctDenoted) && statement->contains(keys::kBody);
    auto [found, _] = only_sets.try_emplace(name, candidate);
    found->second = found->second && candidate;
  }
  for (const auto& [name, statement] : rules) {
    const Json* head = statement->find(keys::kHead);
    const Json* record = head != nullptr ? head->find(keys::kRecord) : nullptr;
    const Json* body = statement->find(keys::kBody);
    bool set = !is_annotation(name) && statement->contains(keys::kDistinctDenoted);
    if (set && record != nullptr) {
      for (const Json& field : parser::field_entries(*head)) {
        set = set && !field.at(keys::kValue).contains(keys::kAggregation);
      }
    }
    std::map<std::string, std::size_t, std::less<>> conjuncts;
    if (set && body != nullptr) {
      for (const Json& conjunct : parser::body_conjuncts(*body)) {
        const Json* call = conjunct.find(keys::kPredicate);
        const Json* called =
            call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
        if (called != nullptr && called->is_str()) ++conjuncts[called->as_str()];
      }
    }
    std::map<std::string, std::size_t, std::less<>> reads;
    auto count = [&](const Json& tree) {
      parser::walk_objects(tree, [&](const Json& node) {
        const Json* called = node.find(keys::kPredicateName);
        if (called != nullptr && called->is_str() && only_sets.contains(called->as_str())) {
          ++reads[called->as_str()];
        }
        return parser::Walk::Descend;
      });
    };
    if (record != nullptr) count(*record);
    if (body != nullptr) count(*body);
    for (const auto& [read, times] : reads) {
      if (conjuncts[read] != times) only_sets[read] = false;
      if (read != name) read_by_others.insert(read);
    }
  }
  // A predicate no rule reads is only the query's: its own head decides.
  NameSet names;
  for (const auto& [name, only] : only_sets) {
    if (only && read_by_others.contains(name)) names.insert(name);
  }
  return names;
}

std::expected<void, CompileError> check_distinct_denotation(const RuleList& rules) {
  std::map<std::string_view, bool> distinct;
  for (const auto& [name, rule] : rules) {
    if (is_annotation(name)) continue;
    bool is_distinct = rule->contains(keys::kDistinctDenoted);
    auto [found, first] = distinct.try_emplace(name, is_distinct);
    if (!first && found->second != is_distinct) {
      return std::unexpected(CompileError(rule_translate::distinct_denotation_message(name),
                                          parser::full_text(*rule)));
    }
  }
  return {};
}

// The head's field list, or nullptr when the head has no record or the record no list.
const Json::Array* head_fields(const Json& statement) {
  const Json* record = statement.at(keys::kHead).find(keys::kRecord);
  if (record == nullptr) return nullptr;
  const Json* fields = record->find(keys::kFieldValue);
  return fields == nullptr ? nullptr : &fields->as_array();
}

// The lower-case names of the columns that heads name, and the predicates each of whose rules
// defines the value column: read in one pass over the heads, which a program of many facts makes
// long.
struct HeadColumns {
  NameSet lower_case_names;
  NameSet value_predicates;
};

HeadColumns head_columns(const RuleList& rules) {
  HeadColumns columns;
  std::map<std::string, bool, std::less<>> every_rule;
  for (const auto& [name, statement] : rules) {
    bool defines = false;
    if (const Json::Array* fields = head_fields(*statement)) {
      for (const Json& field : *fields) {
        const Json& key = field.at(keys::kField);
        if (!key.is_str()) continue;
        columns.lower_case_names.insert(support::ascii_lower(key.as_str()));
        defines = defines || parser::is_value_column(key);
      }
    }
    auto [found, first] = every_rule.try_emplace(name, defines);
    if (!first) found->second = found->second && defines;
  }
  for (const auto& [name, all] : every_rule) {
    if (all) columns.value_predicates.insert(name);
  }
  return columns;
}

}  // namespace

// The columns a predicate's heads give, as the program writes them: the names, and "col{}" of
// each position; none known when a head passes on a record's fields (..r).
struct WrittenColumns {
  bool rest = false;
  std::size_t rules = 0;
  bool distinct = false;
  std::set<std::string, std::less<>> positions;
  std::set<std::string, std::less<>> names;
};

// One build of a program: what the caller gave, what each step hands on to the next, and the
// program the steps fill.
struct ProgramBuild {
  using BuildResult = std::expected<void, CompileError>;

  Json parsed;
  // The caller's engine, when given: it replaces the program's `@Engine`.
  std::optional<std::string_view> engine;
  TextMap flag_overrides;
  // Whether the program serves plans, whose runner repeats loops (`unfold_recursion`).
  bool loops = false;
  std::string engine_name;
  Json::Array statements;
  // What the program itself says of its recursions and functors, read before unfolding rewrites
  // it, to name a cycle that neither stage leaves without.
  functors::RecursionDepths depths;
  NameSet made_by_functors;
  functors::NameSet proven_empty;
  // Facts waiting outside `statements` while recursion and functors are handled: those taken
  // before unfolding, then those of the base predicates unfolding makes, each with its positions
  // in the statements of its time.
  std::vector<std::vector<std::pair<std::size_t, Json>>> facts_aside;
  // The runs of facts the parse left in their text, until the first take places them.
  std::vector<DeferredRun> deferred;
  // The columns the program's own heads give the predicates that its atoms or its functor
  // applications read, as written; and, where it applies functors, its heads' names.
  std::map<std::string, WrittenColumns, std::less<>> written_columns;
  NameSet written_heads;
  ProgramParts program;

  // A functor application copies the rules of the predicates it names: one that names a
  // predicate the program does not define (nor a library of any engine) would make its predicate
  // of nothing, read as a database table of its name. Judged on the program as written.
  static BuildResult refuse_functors_of_undefined_names(const Json::Array& statements) {
    std::vector<std::pair<std::string, std::vector<std::string>>> applications;
    for (const Json& statement : statements) {
      if (parser::is_deferred_facts(statement) ||
          parser::head_predicate_name(statement) != "@Make") {
        continue;
      }
      const Json* record = statement.at(keys::kHead).find(keys::kRecord);
      if (record == nullptr || record->find(keys::kFieldValue) == nullptr) continue;
      std::optional<functors::MakeRecord> made = functors::make_record_of(statement);
      const Json* functor = made ? made->instruction.find("1") : nullptr;
      const Json* functor_name = functor != nullptr && functor->is_object()
                                     ? functor->find(keys::kPredicateName)
                                     : nullptr;
      if (functor_name == nullptr || !functor_name->is_str()) continue;
      std::vector<std::string> names{functor_name->as_str()};
      if (const Json* arguments = made->instruction.find("2")) {
        for (const auto& [_, argument] : arguments->as_object()) {
          const Json* name = argument.is_object() ? argument.find(keys::kPredicateName) : nullptr;
          if (name != nullptr && name->is_str()) names.push_back(name->as_str());
        }
      }
      applications.emplace_back(std::move(made->name), std::move(names));
    }
    if (applications.empty()) return {};
    NameSet defined;
    for (const Json& statement : statements) {
      if (parser::is_deferred_facts(statement)) {
        parser::for_each_deferred_fact(
            parser::deferred_statements(statement),
            [&defined](parser::FactForm form, std::string_view fact) {
              defined.insert(parser::deferred_fact_predicate(form, fact));
            });
        continue;
      }
      const std::string& name = parser::head_predicate_name(statement);
      if (!name.starts_with('@')) defined.insert(name);
    }
    for (const auto& [made, _] : applications) defined.insert(made);
    for (const auto& [made, names] : applications) {
      for (const std::string& name : names) {
        if (name.empty() || name.front() < 'A' || name.front() > 'Z' || defined.contains(name) ||
            rule_translate::reserved_predicate_names().contains(name)) {
          continue;
        }
        return std::unexpected(CompileError(
            "Functor " + made + " names '" + name + "', which the program does not define.", made));
      }
    }
    return {};
  }

  // A @Limit, @OrderBy, @Ground or @Recursive about a predicate that the program does not
  // define (nor `@Make` makes, nor an `@Iteration` loops over, nor a library of any engine)
  // changes nothing: a misspelt limit
  // would give every row. Refused in check's words, on the program as written; the arguments of
  // a @Recursive are judged first, as unfolding judges those of any predicate's.
  static BuildResult refuse_annotations_of_undefined_predicates(
      const Json::Array& statements, const std::vector<DeferredRun>& deferred) {
    NameSet defined;
    bool annotated = false;
    for (const Json& statement : statements) {
      const std::string& name = parser::head_predicate_name(statement);
      if (!name.starts_with('@')) defined.insert(name);
      if (name == "@Iteration") {
        for (std::string& table : annotations::iteration_tables(statement)) {
          defined.insert(std::move(table));
        }
      }
      annotated = annotated || name == "@Limit" || name == "@OrderBy" || name == "@Ground" ||
                  name == "@Recursive";
    }
    if (!annotated) return {};
    for (const DeferredRun& run : deferred) {
      parser::for_each_deferred_fact(run.statements,
                                     [&defined](parser::FactForm form, std::string_view fact) {
                                       defined.insert(parser::deferred_fact_predicate(form, fact));
                                     });
    }
    defined.merge(made_predicates(statements));
    for (const Json& statement : statements) {
      const std::string& name = parser::head_predicate_name(statement);
      if (name != "@Limit" && name != "@OrderBy" && name != "@Ground" && name != "@Recursive") {
        continue;
      }
      const std::vector<annotations::Argument> arguments =
          annotations::field_values(statement.at(keys::kHead));
      std::optional<std::string> subject =
          arguments.empty() ? std::nullopt
                            : annotations::extract_predicate_name(*arguments.front().value);
      if (!subject || defined.contains(*subject) ||
          rule_translate::reserved_predicate_names().contains(*subject)) {
        continue;
      }
      if (auto bad = functors::bad_recursive(statements)) return std::unexpected(bad_depth(*bad));
      return std::unexpected(CompileError(annotations::undefined_subject_error(name, *subject),
                                          parser::full_text(statement)));
    }
    return {};
  }

  // Whether the predicate's one rule is written into the rules that read it: one rule, not
  // distinct, and no annotation that keeps it a table.
  static std::expected<bool, CompileError> inlined_where_read(const Json::Array& statements,
                                                              std::string_view predicate,
                                                              const WrittenColumns& columns) {
    if (columns.rules != 1 || columns.distinct) return false;
    std::vector<const Json*> trees;
    for (const Json& statement : statements) {
      if (!parser::is_deferred_facts(statement)) trees.push_back(&statement);
    }
    QUORVEL_TRY(const annotations::Annotations written, annotations::Annotations::extract(trees));
    return written.ok_injection(predicate);
  }

  // A positional argument of an atom reads the column "col{}" of its position, which only a head
  // with a positional argument there gives; a named one the column of its name, which some head
  // must name. Read of a predicate whose heads do not, it names a column that no rule gives,
  // which the engine would refuse only once the script runs, or never where the column is left
  // unused (a predicate written where it is read is refused so already). Judged on the program
  // as written, as check judges it: a named column in an atom of a body, outside an inclusion,
  // and any position; a database table's columns are the engine's to judge.
  BuildResult refuse_unknown_columns(const Json::Array& statements) {
    struct Read {
      const std::string* predicate;
      std::vector<std::int64_t> positions;
      std::vector<const std::string*> names;
      const Json* statement;
    };
    static const NameSet passed_over = [] {
      std::vector<std::string_view> lines =
          support::embedded_data_lines("verifier/arity_builtins.txt");
      return NameSet(lines.begin(), lines.end());
    }();
    std::vector<Read> reads;
    for (const Json& statement : statements) {
      if (parser::is_deferred_facts(statement)) continue;
      const Json& head = statement.at(keys::kHead);
      if (parser::head_predicate_name(statement).starts_with('@')) continue;
      // The trees to walk, each with whether its atoms' named columns count; an inclusion is
      // walked apart, as one where they do not.
      std::vector<std::pair<const Json*, bool>> trees;
      auto look = [&](const Json& tree, bool in_body) {
        parser::walk_objects(tree, [&](const Json& node) {
          if (in_body && &node != &tree && node.contains(keys::kInclusion)) {
            trees.emplace_back(&node, false);
            return parser::Walk::Prune;
          }
          // An atom, or a call as a value (G(1)), whose predicate's rules make it a table. A
          // call of a built-in function's name is the function's, or the clash refused later.
          const Json* atom = node.find(keys::kPredicate);
          const bool call = atom == nullptr;
          if (call) atom = node.find(keys::kCall);
          const Json* name =
              atom != nullptr && atom->is_object() ? atom->find(keys::kPredicateName) : nullptr;
          if (name == nullptr || !name->is_str()) return parser::Walk::Descend;
          if (call && rule_translate::built_in_function_names().contains(name->as_str())) {
            return parser::Walk::Descend;
          }
          Read read{&name->as_str(), {}, {}, &statement};
          const bool names = in_body && !call && !passed_over.contains(name->as_str()) &&
                             !rule_translate::built_in_function_names().contains(name->as_str());
          for (const Json& field : parser::field_entries(*atom)) {
            const Json* column = field.find(keys::kField);
            if (column == nullptr) continue;
            if (column->is_int()) read.positions.push_back(column->as_int());
            if (names && column->is_str() && column->as_str() != "*") {
              read.names.push_back(&column->as_str());
            }
          }
          if (!read.positions.empty() || !read.names.empty()) reads.push_back(std::move(read));
          return parser::Walk::Descend;
        });
      };
      if (const Json* body = statement.find(keys::kBody)) {
        const parser::Conjuncts conjuncts = parser::body_conjuncts(*body);
        for (auto conjunct = conjuncts.rbegin(); conjunct != conjuncts.rend(); ++conjunct) {
          trees.emplace_back(&*conjunct, !conjunct->contains(keys::kInclusion));
        }
      }
      while (!trees.empty()) {
        const auto [tree, in_body] = trees.back();
        trees.pop_back();
        look(*tree, in_body);
      }
      // A record of literals (a fact's, most often) holds no atom.
      const Json* record = head.find(keys::kRecord);
      if (record != nullptr && !functors::is_plain_record(*record)) look(*record, false);
    }
    // The predicates that functor applications give as arguments, whose columns are judged
    // once the applications are made.
    NameSet replacing;
    for (const Json& statement : statements) {
      if (parser::is_deferred_facts(statement) ||
          parser::head_predicate_name(statement) != "@Make") {
        continue;
      }
      std::optional<functors::MakeRecord> made = functors::make_record_of(statement);
      const Json* arguments = made ? made->instruction.find("2") : nullptr;
      if (arguments == nullptr || !arguments->is_object()) continue;
      for (const auto& [_, argument] : arguments->as_object()) {
        const Json* name = argument.is_object() ? argument.find(keys::kPredicateName) : nullptr;
        if (name != nullptr && name->is_str()) replacing.insert(name->as_str());
      }
    }
    if (reads.empty() && replacing.empty()) return {};
    std::map<std::string, WrittenColumns, std::less<>>& columns = written_columns;
    for (const Read& read : reads) columns.try_emplace(*read.predicate);
    for (const std::string& name : replacing) columns.try_emplace(name);
    std::vector<parser::FactLiteral> literals;
    for (const Json& statement : statements) {
      if (parser::is_deferred_facts(statement)) {
        parser::for_each_deferred_fact(
            parser::deferred_statements(statement),
            [&](parser::FactForm form, std::string_view fact) {
              const std::string predicate = parser::deferred_fact_predicate(form, fact);
              if (!replacing.empty()) written_heads.emplace(predicate);
              auto found = columns.find(predicate);
              if (found == columns.end()) return;
              ++found->second.rules;
              literals.clear();
              parser::append_fact_literals(form, fact, literals);
              for (std::size_t i = 0; i < literals.size(); ++i) {
                if (literals[i].field.empty()) {
                  found->second.positions.insert("col" + std::to_string(i));
                } else {
                  found->second.names.insert(std::string(literals[i].field));
                }
              }
            });
        continue;
      }
      if (!replacing.empty()) written_heads.insert(parser::head_predicate_name(statement));
      auto found = columns.find(parser::head_predicate_name(statement));
      if (found == columns.end()) continue;
      ++found->second.rules;
      found->second.distinct = found->second.distinct || statement.contains(keys::kDistinctDenoted);
      for (const Json& field : parser::field_entries(statement.at(keys::kHead))) {
        const Json& column = field.at(keys::kField);
        const std::string name = parser::field_name(column);
        found->second.rest = found->second.rest || name == "*";
        (column.is_str() ? found->second.names : found->second.positions).insert(name);
      }
    }
    std::erase_if(columns, [](const auto& entry) { return entry.second.rules == 0; });
    for (const Read& read : reads) {
      auto found = columns.find(*read.predicate);
      if (found == columns.end() || found->second.rest) continue;
      const WrittenColumns& read_columns = found->second;
      for (std::int64_t position : read.positions) {
        const std::string column = "col" + std::to_string(position);
        if (read_columns.positions.contains(column) || read_columns.names.contains(column)) {
          continue;
        }
        return std::unexpected(
            CompileError(rule_translate::missing_argument_message(*read.predicate, column),
                         parser::full_text(*read.statement)));
      }
      std::set<std::string_view> unknown;
      for (const std::string* column : read.names) {
        if (!read_columns.names.contains(*column)) unknown.insert(*column);
      }
      if (!unknown.empty()) {
        // A predicate written where it is read is refused in the words of its inlining; one
        // read as a table in check's.
        QUORVEL_TRY(const bool inlined,
                    inlined_where_read(statements, *read.predicate, read_columns));
        const std::string_view column = *unknown.begin();
        return std::unexpected(
            CompileError(inlined ? rule_translate::missing_argument_message(*read.predicate, column)
                                 : rule_translate::unknown_column_message(*read.predicate, column),
                         parser::full_text(*read.statement)));
      }
    }
    // Kept for the applications: the predicates they are given.
    std::erase_if(columns,
                  [&replacing](const auto& entry) { return !replacing.contains(entry.first); });
    return {};
  }

  // Every statement names its head predicate (the rule list's shape); the engine is the caller's,
  // else the program's `@Engine` as written.
  static BuildResult read_engine(ProgramBuild& build) {
    Json::Array& parsed = build.parsed.at_mut(keys::kRule).as_array_mut();
    QUORVEL_RETURN_IF_ERROR(refuse_functors_of_undefined_names(parsed));
    QUORVEL_RETURN_IF_ERROR(build.refuse_unknown_columns(parsed));
    if (std::ranges::any_of(parsed, parser::is_deferred_facts)) {
      Json::Array trees;
      trees.reserve(parsed.size());
      for (Json& statement : parsed) {
        if (parser::is_deferred_facts(statement)) {
          build.deferred.push_back({trees.size(), parser::take_deferred_statements(statement)});
        } else {
          trees.push_back(std::move(statement));
        }
      }
      parsed = std::move(trees);
    }
    for (const Json& statement : parsed) {
      static_cast<void>(parser::head_predicate_name(statement));
    }
    QUORVEL_TRY(auto written,
                annotations::Annotations::extract_statements(build.parsed.at(keys::kRule)));
    QUORVEL_RETURN_IF_ERROR(refuse_annotations_of_undefined_predicates(parsed, build.deferred));
    build.statements = std::move(build.parsed.at_mut(keys::kRule).as_array_mut());
    build.engine_name = build.engine ? std::string(*build.engine) : written.engine;
    return {};
  }

  // Before unfolding, facts of predicates with rules too move to a predicate of their own.
  static BuildResult take_facts_aside(ProgramBuild& build) {
    auto tables = std::make_shared<FactTables>();
    QUORVEL_TRY(auto taken,
                take_fact_tables_aside(build.statements, &build.program.moved_fact_predicates,
                                       std::move(build.deferred), tables.get()));
    build.deferred.clear();
    if (!tables->predicates.empty()) build.program.fact_tables = std::move(tables);
    build.facts_aside.push_back(std::move(taken));
    return {};
  }

  static BuildResult take_base_facts_aside(ProgramBuild& build) {
    QUORVEL_TRY(auto taken, take_fact_tables_aside(build.statements, nullptr, {}, nullptr));
    build.facts_aside.push_back(std::move(taken));
    return {};
  }

  // The last facts taken aside go back first, so that each set finds the statements it left.
  static BuildResult put_facts_back(ProgramBuild& build) {
    while (!build.facts_aside.empty()) {
      build.statements = universe::put_facts_back(std::move(build.statements),
                                                  std::move(build.facts_aside.back()));
      build.facts_aside.pop_back();
    }
    return {};
  }

  // Every `_` is a variable of its own: two of them in one rule (or one in a combine and one
  // around it) never join. Each gets a name no program can write (a blank in it), shown as `_`.
  static BuildResult name_anonymous_variables(ProgramBuild& build) {
    std::size_t count = 0;
    std::vector<Json*> pending;
    for (Json& statement : build.statements) {
      if (parser::head_predicate_name(statement).starts_with('@')) continue;
      pending.push_back(&statement);
      while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_array()) {
          for (Json& element : node->as_array_mut()) pending.push_back(&element);
          continue;
        }
        if (!node->is_object()) continue;
        if (Json* variable = node->find_mut(keys::kVariable);
            variable != nullptr && variable->is_object()) {
          Json* name = variable->find_mut(keys::kVarName);
          if (name != nullptr && name->is_str() && name->as_str() == "_") {
            *name = Json(std::string(kAnonymousVariable) + std::to_string(++count));
          }
          continue;
        }
        for (auto& [_, value] : node->as_object_mut()) pending.push_back(&value);
      }
    }
    return {};
  }

  // Before unfolding, which would take the call for a recursion without its base.
  static BuildResult refuse_built_in_name_clashes(ProgramBuild& build) {
    for (const Json& statement : build.statements) {
      if (std::optional<std::string> clash = rule_translate::built_in_name_clash(statement)) {
        const Json* text = statement.find(keys::kFullText);
        return std::unexpected(CompileError(
            *clash, text != nullptr && text->is_str() ? text->as_str() : std::string()));
      }
    }
    return {};
  }

  // A rule that declares its predicate empty with nil gives no rows, but its head's variables are
  // still bound only by what nil's call names: one it does not name is unbound, as in any rule.
  static BuildResult refuse_unbound_nil_declarations(ProgramBuild& build) {
    auto variables = [](const Json& tree) {
      std::set<std::string> names;
      parser::walk(tree, [&names](const Json& node, std::string_view key) {
        // A combine binds its own variables.
        if (key == keys::kCombine) return parser::Walk::Prune;
        const Json* variable = node.is_object() ? node.find(keys::kVariable) : nullptr;
        const Json* name = variable == nullptr ? nullptr : variable->find(keys::kVarName);
        if (name != nullptr) names.insert(name->as_var_name());
        return parser::Walk::Descend;
      });
      return names;
    };
    for (const Json& statement : build.statements) {
      const Json* body = statement.find(keys::kBody);
      const Json* record = statement.at(keys::kHead).find(keys::kRecord);
      if (body == nullptr || record == nullptr) continue;
      const parser::Conjuncts conjuncts = parser::body_conjuncts(*body);
      if (conjuncts.size() != 1) continue;
      const Json* call = conjuncts.front().find(keys::kPredicate);
      const Json* called = call == nullptr ? nullptr : call->find(keys::kPredicateName);
      if (called == nullptr || !called->is_str() || called->as_str() != "nil") continue;
      const std::set<std::string> bound = variables(*call);
      for (const std::string& name : variables(*record)) {
        if (bound.contains(name)) continue;
        // The text of an unbound variable in any other rule (an anonymous one is shown as `_`).
        const std::string variable = name.starts_with("x_")
                                         ? std::string("A variable")
                                         : "Variable " + name.substr(0, name.find(' '));
        return std::unexpected(CompileError(
            variable + " is not bound: no predicate, `in` or equation with a bound value gives "
                       "it a value.",
            parser::full_text(statement)));
      }
    }
    return {};
  }

  static BuildResult unfold_recursion(ProgramBuild& build) {
    if (auto bad = functors::bad_recursive(build.statements)) {
      return std::unexpected(bad_depth(*bad));
    }
    build.depths = functors::recursion_depths(build.statements);
    build.made_by_functors = made_predicates(build.statements);
    // An engine that is not ours is refused by find_dialect, after the errors of unfolding and
    // of the functors.
    auto dialect = dialects::get(build.engine_name);
    const bool iterative_only = dialect && (*dialect)->unfolds_recursion_by_iteration();
    // The facts set aside state what their predicates' columns hold, nulls or none.
    std::vector<const Json*> set_aside;
    for (const auto& taken : build.facts_aside) {
      for (const auto& [_, fact] : taken) set_aside.push_back(&fact);
    }
    QUORVEL_TRY(build.statements,
                functors::unfold_recursion(std::move(build.statements), iterative_only, build.loops,
                                           set_aside));
    return {};
  }

  static BuildResult apply_functors(ProgramBuild& build) {
    QUORVEL_TRY(build.statements,
                run_makes_with_deps(std::move(build.statements), build.proven_empty));
    return build.refuse_unknown_replaced_columns();
  }

  // An application's copies read the predicates it is given by the columns of those they
  // replace: a column their heads do not give would reach the engine. Refused as check refuses
  // it, the atoms of the copies' bodies; where the predicate's one rule is written into its
  // reader, its inlining refuses it in its own words, as check does.
  BuildResult refuse_unknown_replaced_columns() const {
    if (written_heads.empty()) return {};
    for (const Json& rule : statements) {
      const std::string& head = parser::head_predicate_name(rule);
      if (head.starts_with('@') || written_heads.contains(head)) continue;
      const Json* body = rule.find(keys::kBody);
      if (body == nullptr) continue;
      for (const Json& conjunct : parser::body_conjuncts(*body)) {
        const Json* atom = conjunct.find(keys::kPredicate);
        const Json* name = atom != nullptr ? atom->find(keys::kPredicateName) : nullptr;
        if (name == nullptr || !name->is_str()) continue;
        auto known = written_columns.find(name->as_str());
        if (known == written_columns.end() || known->second.rest ||
            (known->second.rules == 1 && !known->second.distinct)) {
          continue;
        }
        for (const Json& entry : parser::field_entries(*atom)) {
          const Json& field = entry.at(keys::kField);
          if (!field.is_str() || parser::is_value_column(field) || field.as_str() == "*" ||
              known->second.names.contains(field.as_str()) ||
              known->second.positions.contains(field.as_str())) {
            continue;
          }
          return std::unexpected(
              CompileError(rule_translate::unknown_column_message(name->as_str(), field.as_str()),
                           parser::full_text(rule)));
        }
      }
    }
    return {};
  }

  static BuildResult find_dialect(ProgramBuild& build) {
    QUORVEL_TRY(build.program.dialect, dialects::get(build.engine_name));
    return {};
  }

  static BuildResult find_recursions_left(ProgramBuild& build) {
    ProgramParts& program = build.program;
    program.recursions_left =
        functors::recursions_left(build.statements, build.made_by_functors, build.depths).readers;
    program.proven_empty_predicates.insert(build.proven_empty.begin(), build.proven_empty.end());
    return {};
  }

  static BuildResult append_library_rules(ProgramBuild& build) {
    ProgramParts& program = build.program;
    const std::size_t own = build.statements.size();
    program.rules = append_library(pair_with_heads(std::move(build.statements)), *program.dialect,
                                   program.library_predicates);
    // A rule of the program's own that defines a library predicate with other columns than the
    // library's would make a union of rules of other columns: the predicate is the engine's, and
    // the name the program's mistake. (A program may repeat the library's own rules.)
    auto columns_of = [](const Json& statement) {
      std::vector<std::string> columns;
      if (const Json::Array* fields = head_fields(statement)) {
        for (const Json& field : *fields) {
          columns.push_back(parser::field_name(field.at(keys::kField)));
        }
      }
      std::ranges::sort(columns);
      return columns;
    };
    for (std::size_t i = 0; i < own; ++i) {
      const auto& [name, statement] = program.rules[i];
      if (auto refused = rule_translate::refused_count_message(*statement)) {
        return std::unexpected(CompileError(*refused, parser::full_text(*statement, name)));
      }
      if (!program.library_predicates.contains(name)) continue;
      const std::vector<std::string> columns = columns_of(*statement);
      bool same = false;
      for (std::size_t j = own; j < program.rules.size() && !same; ++j) {
        same = program.rules[j].first == name && columns_of(*program.rules[j].second) == columns;
      }
      if (same) continue;
      const Json* text = statement->find(keys::kFullText);
      return std::unexpected(
          CompileError("Reserved predicate name '" + name +
                           "': it is a built-in library predicate and cannot be redefined",
                       text != nullptr && text->is_str() ? text->as_str() : name));
    }
    for (std::size_t i = 0; i < program.rules.size(); ++i) {
      program.rules_by_predicate[program.rules[i].first].push_back(i);
    }
    return {};
  }

  static BuildResult read_annotations(ProgramBuild& build) {
    ProgramParts& program = build.program;
    QUORVEL_TRY(program.annotations,
                annotations::Annotations::extract(statements_of(program.rules)));
    if (build.engine) program.annotations.engine = std::string(*build.engine);
    return {};
  }

  static BuildResult ground_tables(ProgramBuild& build) {
    ProgramParts& program = build.program;
    ground_reused_predicates(program.annotations, program.rules, *program.dialect);
    ground_fact_tables(program.annotations, program.rules, program.library_predicates,
                       program.fact_tables.get());
    // Before the chains of WITH tables are counted: the predicates separated here are such tables.
    separate_large_shared_rules(program.annotations, program.rules, program.library_predicates);
    if (program.dialect->limits().expands_with_tables) {
      ground_deep_with_chains(program.annotations, program.rules, program.library_predicates);
    }
    return {};
  }

  static BuildResult read_flags(ProgramBuild& build) {
    build.program.flag_values = overlay_flags(build.program.annotations, build.flag_overrides);
    return {};
  }

  static BuildResult find_defined_predicates(ProgramBuild& build) {
    build.program.defined_predicates = defined_names(build.program.rules);
    return {};
  }

  static BuildResult find_aggregates(ProgramBuild& build) {
    const std::vector<const Json*> statements = statements_of(build.program.rules);
    build.program.aggregates = rule_translate::derived_aggregates(statements);
    build.program.aggregate_wrappers = type_inference::aggregate_wrappers(statements);
    return {};
  }

  static BuildResult find_sets_read(ProgramBuild& build) {
    build.program.sets_read = sets_read(build.program.rules, build.program.library_predicates);
    return {};
  }

  static BuildResult check_distinct_denotation(ProgramBuild& build) {
    return universe::check_distinct_denotation(build.program.rules);
  }

  // Inference runs even where type checking is off: the SQL casts and declares the types it
  // finds, so a program that type-checks is written alike either way.
  static BuildResult infer_types(ProgramBuild& build) {
    ProgramParts& program = build.program;
    auto types = PemoraProgram::run_typechecker(program.rules, *program.dialect);
    if (!types) {
      std::optional<std::string> refusal =
          program.annotations.type_mismatch_refusal(std::move(types.error().message));
      if (refusal) {
        return std::unexpected(
            CompileError(std::move(*refusal), std::move(types.error().rule_text)));
      }
      return {};
    }
    program.predicate_types = std::move(types->predicates);
    program.rule_variable_types = std::move(types->rule_variables);
    return {};
  }

  static BuildResult unread_empty_carriers(ProgramBuild& build) {
    universe::unread_empty_carriers(build.program);
    return {};
  }

  static BuildResult collect_column_names(ProgramBuild& build) {
    ProgramParts& program = build.program;
    HeadColumns columns = head_columns(program.rules);
    program.column_names = std::move(columns.lower_case_names);
    program.value_predicates = std::move(columns.value_predicates);
    program.nil_by_intent = functors::nil_by_intent(statements_of(program.rules), true);
    for (const auto& [_, rule] : program.rules) {
      const Json* head = rule->find(keys::kHead);
      const Json* record = head != nullptr ? head->find(keys::kRecord) : nullptr;
      const Json* fields = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
      const Json* name = head != nullptr ? head->find(keys::kPredicateName) : nullptr;
      if (rule->contains(keys::kBody) || fields == nullptr || !fields->is_array() ||
          name == nullptr || !name->is_str() ||
          std::ranges::any_of(fields->as_array(), [](const Json& field) {
            const Json* column = field.find(keys::kField);
            return column == nullptr || parser::is_value_column(*column);
          })) {
        continue;
      }
      bool states_variable = false;
      rule_translate::for_each_mentioned_variable(
          *head, true, false, [&](std::string_view) { states_variable = true; });
      if (states_variable) program.facts_stating_variables.insert(name->as_str());
    }
    program.functions_of_arguments =
        rule_translate::vars::functions_of_arguments(statements_of(program.rules));
    return {};
  }

  static BuildResult read_nil_for_empty(ProgramBuild& build) {
    universe::read_nil_for_empty(build.program);
    return {};
  }

  // A call of a predicate whose rules define no value column reads a column its table lacks.
  static BuildResult refuse_values_of_tables(ProgramBuild& build) {
    ProgramParts& program = build.program;
    const NameSet& functions = rule_translate::built_in_function_names();
    std::optional<CompileError> refusal;
    for (const auto& [name, statement] : program.rules) {
      if (program.library_predicates.contains(name)) continue;
      if (!statement->contains(keys::kBody) && statement->at(keys::kHead).is_object() &&
          !parser::any_object(statement->at(keys::kHead),
                              [](const Json& node) { return node.contains(keys::kCall); })) {
        continue;
      }
      parser::walk_objects(*statement, [&](const Json& node) {
        const Json* call = node.find(keys::kCall);
        const Json* called =
            call == nullptr || !call->is_object() ? nullptr : call->find(keys::kPredicateName);
        if (called == nullptr || !called->is_str()) return parser::Walk::Descend;
        const std::string& predicate = called->as_str();
        if (!program.defined_predicates.contains(predicate) ||
            program.value_predicates.contains(predicate) || functions.contains(predicate) ||
            program.library_predicates.contains(predicate)) {
          return parser::Walk::Descend;
        }
        auto rules = program.rules_by_predicate.find(predicate);
        if (rules == program.rules_by_predicate.end() || rules->second.empty()) {
          return parser::Walk::Descend;
        }
        std::vector<std::string> columns;
        if (const Json::Array* fields = head_fields(*program.rules[rules->second.front()].second)) {
          for (const Json& field : *fields) {
            columns.push_back(parser::field_name(field.at(keys::kField)));
          }
        }
        // The rest of a row passed on: its columns are not known here.
        if (std::ranges::find(columns, "*") != columns.end()) return parser::Walk::Descend;
        const Json* text = statement->find(keys::kFullText);
        refusal = CompileError(rule_translate::value_of_table_message(predicate, columns),
                               text != nullptr && text->is_str() ? text->as_str() : std::string());
        return parser::Walk::Stop;
      });
      if (refusal) return std::unexpected(std::move(*refusal));
    }
    return {};
  }

  static BuildResult size_request_budget(ProgramBuild& build) {
    ProgramParts& program = build.program;
    std::size_t with_bodies = 0;
    for (const auto& [_, rule] : program.rules) with_bodies += rule->contains(keys::kBody);
    program.rules_allowed =
        std::max(PemoraProgram::kMaxRulesPerRequest, PemoraProgram::kWritesPerRule * with_bodies);
    return {};
  }

  static BuildResult collect_rule_record_types(ProgramBuild& build) {
    ProgramParts& program = build.program;
    if (!program.dialect->declares_record_types()) return {};
    for (const auto& [_, statement] : program.rules) {
      collect_record_types(*statement, program.rule_record_types);
    }
    return {};
  }
};

namespace {

// The build, in order; the first step that fails ends it and its error is the result.
constexpr support::NamedStep<ProgramBuild, ProgramBuild::BuildResult> kBuildSteps[] = {
    // Unfolding depends on the engine, so it is known before anything runs.
    {"read_engine", &ProgramBuild::read_engine},
    // Many plain facts wait aside until the stages that only rewrite rules are done; those of a
    // predicate with rules too become a predicate of their own first.
    {"take_facts_aside", &ProgramBuild::take_facts_aside},
    {"name_anonymous_variables", &ProgramBuild::name_anonymous_variables},
    {"refuse_built_in_name_clashes", &ProgramBuild::refuse_built_in_name_clashes},
    {"refuse_unbound_nil_declarations", &ProgramBuild::refuse_unbound_nil_declarations},
    {"unfold_recursion", &ProgramBuild::unfold_recursion},
    // The facts of a recursive predicate are now those of its base predicate.
    {"take_base_facts_aside", &ProgramBuild::take_base_facts_aside},
    // Unfolding writes functor applications.
    {"apply_functors", &ProgramBuild::apply_functors},
    {"find_dialect", &ProgramBuild::find_dialect},
    {"find_recursions_left", &ProgramBuild::find_recursions_left},
    {"put_facts_back", &ProgramBuild::put_facts_back},
    // The library's rules follow the program's once those are final.
    {"append_library_rules", &ProgramBuild::append_library_rules},
    // Read again, now over every rule, for good.
    {"read_annotations", &ProgramBuild::read_annotations},
    // Grounding sees the final annotations and rules.
    {"ground_tables", &ProgramBuild::ground_tables},
    {"read_flags", &ProgramBuild::read_flags},
    {"find_defined_predicates", &ProgramBuild::find_defined_predicates},
    {"find_aggregates", &ProgramBuild::find_aggregates},
    {"check_distinct_denotation", &ProgramBuild::check_distinct_denotation},
    {"find_sets_read", &ProgramBuild::find_sets_read},
    // Type inference reads the whole program, library included.
    {"infer_types", &ProgramBuild::infer_types},
    // The semi-naive forms' carriers have given their types.
    {"unread_empty_carriers", &ProgramBuild::unread_empty_carriers},
    // The column names and the record types are read from the final rules.
    {"collect_column_names", &ProgramBuild::collect_column_names},
    {"collect_rule_record_types", &ProgramBuild::collect_rule_record_types},
    {"refuse_values_of_tables", &ProgramBuild::refuse_values_of_tables},
    // After the refusals that name the predicates as the program reads them.
    {"read_nil_for_empty", &ProgramBuild::read_nil_for_empty},
    {"size_request_budget", &ProgramBuild::size_request_budget},
};

}  // namespace

std::expected<PemoraProgram, CompileError> PemoraProgram::new_with_engine(
    Json parsed, TextMap table_replacements, TextMap flag_overrides,
    std::optional<std::string_view> engine, bool loops) {
  ProgramBuild build;
  build.parsed = std::move(parsed);
  build.engine = engine;
  build.loops = loops;
  build.flag_overrides = std::move(flag_overrides);
  build.program.table_replacements = std::move(table_replacements);
  if (auto built = support::run_steps("build", kBuildSteps, build); !built) {
    std::vector<std::string_view> heads;
    for (const Json& statement : build.statements) {
      heads.push_back(parser::head_predicate_name(statement));
    }
    for (const auto& [head, _] : build.program.rules) heads.push_back(head);
    return std::unexpected(functors::named_as_written(std::move(built.error()), heads));
  }
  return PemoraProgram(std::move(build.program));
}

std::vector<std::string> PemoraProgram::user_defined_predicates() const {
  std::vector<std::string> names;
  for (const std::string& name : defined_predicates()) {
    // The rules of a predicate proven empty are kept aside only; they have nothing to compute.
    // The predicates that facts were moved to are the build's, not the program's.
    if (!library_predicates().contains(name) && !proven_empty_predicates().contains(name) &&
        !moved_fact_predicates().contains(name)) {
      names.push_back(name);
    }
  }
  return names;  // the set iterates in byte order
}

rule_translate::NamesAllocator PemoraProgram::new_names_allocator() const {
  rule_translate::NamesAllocator allocator;
  allocator.column_names.insert(column_names().begin(), column_names().end());
  allocator.value_predicates.insert(value_predicates().begin(), value_predicates().end());
  return allocator;
}

namespace {

// What a plain fact tells type inference: its predicate and, per field, the field's key and the
// kind of its literal. Two facts alike in this tell it the same.
std::string fact_typing(const std::string& predicate, const Json& fact) {
  std::string typing = predicate;
  for (const Json& field :
       fact.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const Json& key = field.at(keys::kField);
    typing += '\0';
    typing += key.is_int() ? std::to_string(key.as_int()) : key.as_str();
    const Json& literal = field.at(keys::kValue).at(keys::kExpression).at(keys::kLiteral);
    typing += '\0';
    if (const Json* number = literal.find(keys::kTheNumber)) {
      const Json* text = number->is_object() ? number->find(keys::kNumber) : nullptr;
      const bool whole = number->is_int() || (text != nullptr && text->is_int()) ||
                         (text != nullptr && text->is_str() &&
                          text->as_str().find_first_of(".eE") == std::string::npos);
      typing += whole ? "int" : "float";
    } else {
      for (const auto& [kind, _] : literal.as_object()) typing += kind.view();
    }
  }
  return typing;
}

}  // namespace

std::expected<type_inference::ProgramTypes, CompileError> PemoraProgram::run_typechecker(
    const RuleList& rules, const dialects::Dialect& dialect) {
  // A plain fact alike another one before it (the same predicate, fields and kinds of literals)
  // adds nothing to the types: only the first of each kind is typed, so that a predicate of
  // thousands of facts costs a few. A fact names no variable, so those left out have none.
  std::vector<const Json*> statements;
  statements.reserve(rules.size());
  std::vector<bool> typed(rules.size(), true);
  std::unordered_set<std::string> fact_typings;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& [name, statement] = rules[i];
    if (!is_annotation(name) && is_plain_fact(*statement) &&
        !fact_typings.insert(fact_typing(name, *statement)).second) {
      typed[i] = false;
      continue;
    }
    statements.push_back(statement.get());
  }
  auto typing_error = [](const type_inference::TypeInferenceError& error) {
    return CompileError("Type inference error: " + error.text(), error.rule);
  };
  QUORVEL_TRY_MAPPING_ERROR(auto types, typing_error,
                            type_inference::infer_program_types(
                                std::span<const Json* const>(statements), *typed_library(dialect)));
  if (statements.size() == rules.size()) return types;
  std::vector<expr_translate::VariableTypes> variables(rules.size());
  for (std::size_t i = 0, next = 0; i < rules.size(); ++i) {
    if (typed[i]) variables[i] = std::move(types.rule_variables[next++]);
  }
  types.rule_variables = std::move(variables);
  return types;
}

std::shared_ptr<const Json::Array> library_rules(const dialects::Dialect& dialect) {
  // Per process: the lists are parsed once per engine and only read after, as the programs that
  // hold them are. Calls from threads with small stacks run on a fresh thread each, which a
  // per-thread list would parse again every time.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Json::Array>, std::less<>> cache;
  {
    std::lock_guard lock(mutex);
    auto found = cache.find(dialect.name());
    if (found != cache.end()) return found->second;
  }
  auto rules = std::make_shared<Json::Array>();
  std::string_view program = dialect.library_program();
  if (!program.empty()) {
    auto parsed = parser::parse_file(program, std::nullopt, {});
    // A library that does not parse leaves the engine without library rules.
    if (parsed) *rules = parsed->at(keys::kRule).as_array();
  }
  std::lock_guard lock(mutex);
  return cache.emplace(std::string(dialect.name()), std::move(rules)).first->second;
}

std::shared_ptr<const type_inference::TypedLibrary> typed_library(
    const dialects::Dialect& dialect) {
  // Per process: typing reads only the parsed rules and keeps no pointer into them.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const type_inference::TypedLibrary>, std::less<>>
      cache;
  {
    std::lock_guard lock(mutex);
    auto found = cache.find(dialect.name());
    if (found != cache.end()) return found->second;
  }
  std::shared_ptr<const Json::Array> rules = library_rules(dialect);
  std::vector<const Json*> statements;
  statements.reserve(rules->size());
  for (const Json& rule : *rules) statements.push_back(&rule);
  auto typed = type_inference::type_library(std::span<const Json* const>(statements));
  // Two threads may type the same library at once; the first one kept serves both.
  std::lock_guard lock(mutex);
  return cache.try_emplace(std::string(dialect.name()), std::move(typed)).first->second;
}

void reads(const Json& tree, std::vector<std::string>& names) {
  parser::walk_objects(tree, [&names](const Json& node) {
    const Json* predicate = node.find(keys::kPredicate);
    if (predicate != nullptr && predicate->is_object()) {
      const Json* name = predicate->find(keys::kPredicateName);
      if (name != nullptr && name->is_str()) names.push_back(name->as_str());
    }
  });
}

std::vector<std::string> reused_derived_predicates(const RuleList& rules) {
  NameSet derived;
  std::map<std::string, std::size_t, std::less<>> read_count;
  for (const auto& [name, statement] : rules) {
    if (is_annotation(name)) continue;
    const Json* body = statement->find(keys::kBody);
    if (body == nullptr) continue;
    std::vector<std::string> found;
    reads(*body, found);
    if (!found.empty()) derived.insert(name);
    for (const std::string& read : found) ++read_count[read];
  }
  std::vector<std::string> kept;
  for (const auto& [name, count] : read_count) {
    if (count >= 2 && derived.contains(name) && !functors::is_unfolded_name(name))
      kept.push_back(name);
  }
  return kept;
}

std::vector<Statement> PemoraProgram::get_predicate_rules(std::string_view predicate) const {
  std::vector<Statement> found;
  auto positions = rules_by_predicate().find(predicate);
  if (positions == rules_by_predicate().end()) return found;
  for (std::size_t position : positions->second) found.push_back(rules()[position].second);
  return found;
}

const expr_translate::VariableTypes* PemoraProgram::rule_types(std::string_view predicate,
                                                               std::size_t index) const {
  auto positions = rules_by_predicate().find(predicate);
  if (positions == rules_by_predicate().end() || index >= positions->second.size()) return nullptr;
  const std::size_t position = positions->second[index];
  return position < rule_variable_types().size() ? &rule_variable_types()[position] : nullptr;
}

}  // namespace quorvel::compiler::universe

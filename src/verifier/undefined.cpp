// The undefined-name check, its collectors of referenced and called names (walks over explicit
// stacks; they fill ordered sets, so the order of the walk does not matter) and the suggestion
// of a close name.
#include "verifier/undefined.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/suggestions.h"
#include "verifier/assertion_arguments.h"
#include "verifier/errors.h"
#include "verifier/name_lists.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

std::string UndefinedError::text() const {
  if (is_function) return VerifyError{VerifyError::UndefinedFunction{name, suggestion}}.text();
  std::string did_you_mean = suggestion ? message("did_you_mean", {*suggestion}) : std::string();
  if (!file.empty()) return message("undefined_predicate_in_file", {name, file, did_you_mean});
  return message("undefined_predicate", {name, did_you_mean});
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::undefined {
namespace {

using parser::Json;

// Either the conjuncts of a body or one value to look into for combines.
struct RefTask {
  Conjuncts conjuncts{};
  const Json* value = nullptr;
};

void collect_refs(std::vector<RefTask> stack, NameSet& names) {
  while (!stack.empty()) {
    RefTask task = stack.back();
    stack.pop_back();
    if (task.value == nullptr) {
      for (const Json& conjunct : task.conjuncts) {
        if (const Json* predicate = conjunct.find(keys::kPredicate)) {
          names.insert(predicate->at(keys::kPredicateName).as_str());
          stack.push_back({{}, predicate});
          continue;
        }
        if (const Json* disjunction = conjunct.find(keys::kDisjunction)) {
          for (const Json& disjunct : disjuncts_of(*disjunction)) {
            stack.push_back({disjunct_conjuncts(disjunct), nullptr});
          }
        }
        if (const Json* unification = conjunct.find(keys::kUnification)) {
          if (const Json* right = unification->find(keys::kRightHandSide)) {
            stack.push_back({{}, right});
          }
          if (const Json* left = unification->find(keys::kLeftHandSide)) {
            stack.push_back({{}, left});
          }
        }
      }
      continue;
    }
    const Json& value = *task.value;
    if (value.is_array()) {
      for (const Json& element : value.as_array()) stack.push_back({{}, &element});
    } else if (value.is_object()) {
      if (const Json* combine = value.find(keys::kCombine)) {
        if (const Json* body = combine->find(keys::kBody)) {
          stack.push_back({body_conjuncts(*body), nullptr});
        }
        continue;
      }
      for (const auto& [key, child] : value.as_object()) stack.push_back({{}, &child});
    }
  }
}

bool starts_with_ascii_capital(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

const std::vector<std::string>& always_known_functions() {
  static const std::vector<std::string> names =
      read_name_list("verifier/always_known_functions.txt");
  return names;
}

// The predicates the statements define: their heads' names, as views of the statements' own, and
// the names @Make statements make.
struct StatedAndMade {
  std::vector<std::string_view> stated;
  std::vector<std::string> made;
};

StatedAndMade stated_and_made(const std::vector<const Json*>& statements) {
  StatedAndMade names;
  for (const Json* statement : statements) {
    const std::string& name = parser::head_predicate_name(*statement);
    if (name == "@Make") {
      if (std::optional<std::string> made = assertions::made_predicate(*statement)) {
        names.made.push_back(std::move(*made));
      }
    } else if (!name.starts_with("@")) {
      names.stated.push_back(name);
    }
  }
  return names;
}

}  // namespace

const NameSet& builtin_function_names() {
  static const NameSet names = reserved::build_builtin_function_names();
  return names;
}

NameSet defined_predicates(const std::vector<const Json*>& statements) {
  StatedAndMade defined = stated_and_made(statements);
  NameSet names(defined.stated.begin(), defined.stated.end());
  for (std::string& made : defined.made) names.insert(std::move(made));
  return names;
}

void collect_body_refs(const Json& body, NameSet& names) {
  collect_refs({{body_conjuncts(body), nullptr}}, names);
}

void collect_expr_refs(const Json& value, NameSet& names) { collect_refs({{{}, &value}}, names); }

void collect_calls(const Json& value, NameSet& names) {
  parser::walk_objects(value, [&names](const Json& node) {
    const Json* call = node.find(keys::kCall);
    if (call == nullptr) return;
    const Json* name = call->find(keys::kPredicateName);
    if (name != nullptr && name->is_str()) names.insert(name->as_str());
  });
}

std::vector<UndefinedError> check_undefined(const std::vector<const Json*>& statements,
                                            const FileOf& file_of) {
  // The names `defined_predicates` gives, as views: a program of many long names is not copied.
  const StatedAndMade stated_and_made_names = stated_and_made(statements);
  std::vector<std::string_view> defined = stated_and_made_names.stated;
  defined.insert(defined.end(), stated_and_made_names.made.begin(),
                 stated_and_made_names.made.end());
  const NameSet& builtins = builtin_function_names();
  const NameSet& reserved = reserved::reserved_predicate_names();
  // Names are looked up by hash: a lookup in the ordered set of many long names compares the
  // name with a dozen of them, each a cache miss.
  const std::unordered_set<std::string_view> defined_names(defined.begin(), defined.end());
  // The candidates, distinct and in byte order: built at the first undefined name, as most
  // programs have none.
  auto candidates = [&defined](const auto& more) {
    std::vector<std::string_view> sorted = defined;
    std::ranges::sort(sorted);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::string_view> names;
    names.reserve(sorted.size() + more.size());
    std::ranges::set_union(sorted, more, std::back_inserter(names), std::less<>());
    return names;
  };
  std::optional<support::Suggestions> predicate_candidates;
  std::optional<support::Suggestions> function_candidates;
  auto predicate_suggestion = [&](const std::string& name) {
    if (!predicate_candidates) predicate_candidates.emplace(candidates(reserved));
    return predicate_candidates->closest(name);
  };
  auto function_suggestion = [&](const std::string& name) {
    if (!function_candidates) {
      const std::vector<std::string>& known = always_known_functions();
      function_candidates.emplace(candidates(NameSet(known.begin(), known.end())));
    }
    return function_candidates->closest(name);
  };

  std::vector<UndefinedError> errors;
  std::unordered_set<std::string> reported;
  // Whether `name` is to be reported now: capitalised, unknown and not reported before.
  auto is_new = [&](const std::string& name) {
    if (!starts_with_ascii_capital(name)) return false;
    if (defined_names.contains(name) || builtins.contains(name) || reserved.contains(name)) {
      return false;
    }
    return reported.insert(name).second;
  };
  for (const Json* statement : statements) {
    const Json& head = statement->at(keys::kHead);
    const bool is_annotation = head.at(keys::kPredicateName).as_str().starts_with("@");

    NameSet predicates;
    if (const Json* body = statement->find(keys::kBody)) collect_body_refs(*body, predicates);
    if (!is_annotation) {
      if (const Json* record = head.find(keys::kRecord)) collect_expr_refs(*record, predicates);
    }
    const std::string* file = file_of ? file_of(*statement) : nullptr;
    for (const std::string& name : predicates) {
      if (!is_new(name)) continue;
      errors.push_back(
          {name, predicate_suggestion(name), false, file != nullptr ? *file : std::string()});
    }

    if (is_annotation) continue;
    NameSet calls;
    collect_calls(*statement, calls);
    for (const std::string& name : calls) {
      if (!is_new(name)) continue;
      errors.push_back({name, function_suggestion(name), true, std::string()});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::undefined

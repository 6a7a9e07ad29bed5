// The undefined-name check, its collectors of referenced and called names (walks over explicit
// stacks; they fill ordered sets, so the order of the walk does not matter) and the suggestion
// of a close name.
#include "verifier/undefined.h"

#include <algorithm>

#include "parser/keys.h"
#include "parser/walk.h"
#include "support/utf8.h"
#include "verifier/assertion_arguments.h"
#include "verifier/errors.h"
#include "verifier/name_lists.h"
#include "verifier/safety.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

std::string UndefinedError::text() const {
  if (is_function) return VerifyError{VerifyError::UndefinedFunction{name, suggestion}}.text();
  std::string did_you_mean = suggestion ? message("did_you_mean", {*suggestion}) : std::string();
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

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t at = 0; at < text.size();) {
    support::utf8::Decoded decoded = support::utf8::decode(text, at);
    points.push_back(decoded.code_point);
    at += decoded.length;
  }
  return points;
}

std::size_t edit_distance(const std::vector<char32_t>& left, const std::vector<char32_t>& right) {
  std::vector<std::size_t> previous(right.size() + 1);
  std::vector<std::size_t> current(right.size() + 1);
  for (std::size_t j = 0; j <= right.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= left.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      std::size_t substitution = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[right.size()];
}

const std::vector<std::string>& always_known_functions() {
  static const std::vector<std::string> names =
      read_name_list("verifier/always_known_functions.txt");
  return names;
}

}  // namespace

const NameSet& builtin_function_names() {
  static const NameSet names = reserved::build_builtin_function_names();
  return names;
}

NameSet defined_predicates(const std::vector<const Json*>& statements) {
  NameSet names;
  for (const Json* statement : statements) {
    const std::string& name = statement->at(keys::kHead).at(keys::kPredicateName).as_str();
    if (name == "@Make") {
      if (std::optional<std::string> made = assertions::made_predicate(*statement)) {
        names.insert(std::move(*made));
      }
    } else if (!name.starts_with("@")) {
      names.insert(name);
    }
  }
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

std::optional<std::string> closest_match(std::string_view name, const NameSet& candidates) {
  const std::vector<char32_t> own = code_points(name);
  const std::size_t limit = std::max<std::size_t>(own.size() / 3, 1);
  // Among equally close candidates a name that begins with a letter beats an operator ("="
  // is one edit from any one-letter name), then byte order decides.
  auto starts_with_letter = [](std::string_view text) {
    return !text.empty() && ((text.front() >= 'A' && text.front() <= 'Z') ||
                             (text.front() >= 'a' && text.front() <= 'z'));
  };
  const std::string* best = nullptr;
  std::size_t best_distance = limit + 1;
  for (const std::string& candidate : candidates) {
    std::vector<char32_t> other = code_points(candidate);
    // The distance is at least the difference of the lengths.
    std::size_t gap =
        own.size() > other.size() ? own.size() - other.size() : other.size() - own.size();
    if (gap > best_distance) continue;
    std::size_t distance = edit_distance(own, other);
    if (distance == 0) continue;
    bool closer =
        distance < best_distance || (distance == best_distance && best != nullptr &&
                                     starts_with_letter(candidate) && !starts_with_letter(*best));
    if (closer) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::vector<UndefinedError> check_undefined(const std::vector<const Json*>& statements) {
  const NameSet defined = defined_predicates(statements);
  const NameSet& builtins = builtin_function_names();
  const NameSet& reserved = reserved::reserved_predicate_names();
  NameSet predicate_candidates = defined;
  predicate_candidates.insert(reserved.begin(), reserved.end());

  std::vector<UndefinedError> errors;
  NameSet reported;
  // Whether `name` is to be reported now: capitalised, unknown and not reported before.
  auto is_new = [&](const std::string& name) {
    if (!starts_with_ascii_capital(name)) return false;
    if (defined.contains(name) || builtins.contains(name) || reserved.contains(name)) return false;
    return reported.insert(name).second;
  };
  for (const Json* statement : statements) {
    const std::string text = safety::rule_text(*statement);
    const Json& head = statement->at(keys::kHead);
    const bool is_annotation = head.at(keys::kPredicateName).as_str().starts_with("@");

    NameSet predicates;
    if (const Json* body = statement->find(keys::kBody)) collect_body_refs(*body, predicates);
    if (!is_annotation) {
      if (const Json* record = head.find(keys::kRecord)) collect_expr_refs(*record, predicates);
    }
    for (const std::string& name : predicates) {
      if (!is_new(name)) continue;
      errors.push_back({name, text, closest_match(name, predicate_candidates), false});
    }

    if (is_annotation) continue;
    NameSet calls;
    collect_calls(*statement, calls);
    for (const std::string& name : calls) {
      if (!is_new(name)) continue;
      NameSet function_candidates = defined;
      for (const std::string& known : always_known_functions()) function_candidates.insert(known);
      errors.push_back({name, text, closest_match(name, function_candidates), true});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::undefined

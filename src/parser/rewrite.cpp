// The rewrites that end parsing. All of them walk trees with explicit stacks (their own or the
// shared walk's), never recursion, so the depth of a program's nesting is bounded by memory alone.
#include "parser/rewrite.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parser/expression_builders.h"
#include "parser/keys.h"
#include "parser/parse_internal.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::parser {
namespace {

using tree::object;

// The variable named by a head's field, which is a name or a position.
Json variable_expression(const Json& name) {
  return object(keys::kVariable, object(keys::kVarName, name));
}

// The error of a rewrite, shown over its own copy of `text` (so with no surrounding context).
ParsingException error_at(std::string message, std::string text) {
  return ParsingException(std::move(message), SpanString(std::move(text)));
}

// ---- Disjunctive normal form ----

using Alternative = std::vector<Json>;
using Alternatives = std::vector<Alternative>;

enum class TaskKind { Expand, Conjunction, Disjunction };

// One entry of the work stack: a proposition to expand, or the combination of the last `count`
// results. `Node` is Json while leaves are moved out, const Json while only counting.
template <class Node>
struct Task {
  TaskKind kind;
  Node* proposition = nullptr;
  std::size_t count = 0;
};

const Json* find(const Json& object, std::string_view key) { return object.find(key); }
Json* find(Json& object, std::string_view key) { return object.find_mut(key); }
const Json& at(const Json& object, std::string_view key) { return object.at(key); }
Json& at(Json& object, std::string_view key) { return object.at_mut(key); }
const Json::Array& elements(const Json& array) { return array.as_array(); }
Json::Array& elements(Json& array) { return array.as_array_mut(); }

// Replaces the expand task on top of `tasks` by the combination of the proposition's parts and
// the expand tasks of the parts, the first part on top. Answers false for a leaf, which is left
// to the caller.
template <class Node>
bool expand_parts(std::vector<Task<Node>>& tasks) {
  Node& proposition = *tasks.back().proposition;
  if (!proposition.is_object()) return false;
  Node* parts = nullptr;
  TaskKind combine = TaskKind::Conjunction;
  if (Node* conjunction = find(proposition, keys::kConjunction)) {
    parts = &at(*conjunction, keys::kConjunct);
  } else if (Node* disjunction = find(proposition, keys::kDisjunction)) {
    parts = &at(*disjunction, keys::kDisjunct);
    combine = TaskKind::Disjunction;
  } else {
    return false;
  }
  auto& list = elements(*parts);
  tasks.back() = {combine, nullptr, list.size()};
  for (auto part = list.rbegin(); part != list.rend(); ++part) {
    tasks.push_back({TaskKind::Expand, &*part, 0});
  }
  return true;
}

std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(left, right, &sum) ? UINT64_MAX : sum;
}
std::uint64_t saturating_multiply(std::uint64_t left, std::uint64_t right) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(left, right, &product) ? UINT64_MAX : product;
}

// The estimated size of a tree in memory: 64 bytes a node, plus its texts and keys.
std::uint64_t tree_bytes(const Json& tree) {
  constexpr std::uint64_t kNodeBytes = 64;
  std::uint64_t bytes = 0;
  walk(tree, [&bytes](const Json& node, std::string_view key) {
    bytes += kNodeBytes + key.size();
    if (node.is_str()) bytes += node.as_str().size();
  });
  return bytes;
}

// What a body multiplies out to, saturating rather than overflowing: its alternatives, the
// estimated bytes of the trees of all of them, and the bytes of its leaves as written.
struct Expansion {
  std::uint64_t alternatives = 0;
  std::uint64_t bytes = 0;
  std::uint64_t written_bytes = 0;
};

// Measured before anything is built, so that a body too large to build costs no memory.
Expansion measure_expansion(const Json& proposition) {
  std::vector<Task<const Json>> tasks{{TaskKind::Expand, &proposition, 0}};
  std::vector<Expansion> results;
  std::uint64_t written_bytes = 0;
  while (!tasks.empty()) {
    if (tasks.back().kind == TaskKind::Expand) {
      if (!expand_parts(tasks)) {
        const std::uint64_t bytes = tree_bytes(*tasks.back().proposition);
        tasks.pop_back();
        written_bytes = saturating_add(written_bytes, bytes);
        results.push_back({1, bytes, 0});
      }
      continue;
    }
    Task<const Json> task = tasks.back();
    tasks.pop_back();
    auto first = results.end() - static_cast<std::ptrdiff_t>(task.count);
    Expansion combined{task.kind == TaskKind::Conjunction ? 1u : 0u, 0, 0};
    for (auto part = first; part != results.end(); ++part) {
      if (task.kind == TaskKind::Disjunction) {
        combined.alternatives = saturating_add(combined.alternatives, part->alternatives);
        combined.bytes = saturating_add(combined.bytes, part->bytes);
      } else {
        // Each alternative so far is joined with each of the part's: the trees so far are
        // copied once per alternative of the part, and the part's once per alternative so far.
        combined.bytes = saturating_add(saturating_multiply(combined.bytes, part->alternatives),
                                        saturating_multiply(combined.alternatives, part->bytes));
        combined.alternatives = saturating_multiply(combined.alternatives, part->alternatives);
      }
    }
    results.erase(first, results.end());
    results.push_back(combined);
  }
  Expansion expansion = results.empty() ? Expansion{} : results.back();
  expansion.written_bytes = written_bytes;
  return expansion;
}

// Every a + b with a over `left` (slowest) and b over `right`.
Alternatives multiply(Alternatives left, Alternatives&& right) {
  if (right.size() == 1) {  // the common case: no disjunction in this conjunct
    for (std::size_t index = 0; index < left.size(); ++index) {
      Alternative& target = left[index];
      if (index + 1 == left.size()) {
        for (Json& tree : right.front()) target.push_back(std::move(tree));
      } else {
        for (const Json& tree : right.front()) target.push_back(tree.clone());
      }
    }
    return left;
  }
  Alternatives product;
  product.reserve(left.size() * right.size());
  for (const Alternative& a : left) {
    for (const Alternative& b : right) {
      Alternative joined;
      joined.reserve(a.size() + b.size());
      for (const Json& tree : a) joined.push_back(tree.clone());
      for (const Json& tree : b) joined.push_back(tree.clone());
      product.push_back(std::move(joined));
    }
  }
  return product;
}

// The alternatives of `proposition`, in disjunctive normal form order; its leaves are moved out
// of it.
Alternatives proposition_to_dnf(Json& proposition) {
  std::vector<Task<Json>> tasks{{TaskKind::Expand, &proposition, 0}};
  std::vector<Alternatives> results;
  while (!tasks.empty()) {
    if (tasks.back().kind == TaskKind::Expand) {
      if (!expand_parts(tasks)) {
        Alternatives leaf(1);
        leaf.front().push_back(std::move(*tasks.back().proposition));
        tasks.pop_back();
        results.push_back(std::move(leaf));
      }
      continue;
    }
    Task<Json> task = tasks.back();
    tasks.pop_back();
    auto first = results.end() - static_cast<std::ptrdiff_t>(task.count);
    Alternatives combined;
    if (task.kind == TaskKind::Conjunction) {
      bool has_empty = std::any_of(first, results.end(),
                                   [](const Alternatives& factor) { return factor.empty(); });
      if (!has_empty) {
        combined.resize(1);  // the one empty alternative
        for (auto factor = first; factor != results.end(); ++factor) {
          combined = multiply(std::move(combined), std::move(*factor));
        }
      }
    } else {
      std::size_t size = 0;
      for (auto part = first; part != results.end(); ++part) size += part->size();
      combined.reserve(size);
      for (auto part = first; part != results.end(); ++part) {
        for (Alternative& alternative : *part) combined.push_back(std::move(alternative));
      }
    }
    results.erase(first, results.end());
    results.push_back(std::move(combined));
  }
  if (results.empty()) return Alternatives{};
  return std::move(results.back());
}

// ---- Multi-body aggregation ----

struct HeadFields {
  Json auxiliary = Json::empty_array();
  Json final = Json::empty_array();
};

// The rule's own fields move to the auxiliary list: its head takes that list in their place.
HeadFields head_fields(Json& rule) {
  HeadFields fields;
  for (Json& field :
       rule.at_mut(keys::kHead).at_mut(keys::kRecord).at_mut(keys::kFieldValue).as_array_mut()) {
    const Json& name = field.at(keys::kField);
    const Json& value = field.at(keys::kValue);
    if (const Json* aggregation = value.find(keys::kAggregation)) {
      const Json& operator_text = aggregation->at(keys::kOperator);
      const Json& argument = aggregation->at(keys::kArgument);
      const Json& heritage = aggregation->at(keys::kExpressionHeritage);
      fields.auxiliary.push_back(make_record_field(name, argument));

      Json gathered = object(keys::kOperator, operator_text, keys::kArgument,
                             variable_expression(name), keys::kExpressionHeritage, heritage);
      fields.final.push_back(
          make_field_value(name, object(keys::kAggregation, std::move(gathered))));
    } else {
      fields.final.push_back(make_record_field(name, variable_expression(name)));
      fields.auxiliary.push_back(std::move(field));
    }
  }
  return fields;
}

Json auxiliary_rule(Json rule, const std::string& auxiliary_name, Json fields) {
  Json copy = std::move(rule);
  copy.erase(keys::kDistinctDenoted);
  Json& head = copy.at_mut(keys::kHead);
  head.set(keys::kPredicateName, auxiliary_name);
  head.at_mut(keys::kRecord).set(keys::kFieldValue, std::move(fields));
  return copy;
}

std::string signature(const Json& final_fields) {
  return strip_aggregation_heritage(final_fields).to_string_fmt(false);
}

Json gathering_rule(const std::string& name, const std::string& auxiliary_name,
                    const Json& final_fields, const Json& full_text) {
  Json columns = Json::empty_array();
  for (const Json& field : final_fields.as_array()) {
    const Json& column = field.at(keys::kField);
    columns.push_back(make_record_field(column, variable_expression(column)));
  }
  Json call = object(keys::kPredicateName, auxiliary_name);
  call.set(keys::kRecord, object(keys::kFieldValue, std::move(columns)));
  Json conjuncts = Json::empty_array();
  conjuncts.push_back(object(keys::kPredicate, std::move(call)));

  Json head = object(keys::kPredicateName, name);
  head.set(keys::kRecord, object(keys::kFieldValue, final_fields));
  Json rule = object(keys::kHead, std::move(head));
  rule.set(keys::kBody, object(keys::kConjunction, object(keys::kConjunct, std::move(conjuncts))));
  rule.set(keys::kFullText, full_text);
  rule.set(keys::kDistinctDenoted, true);
  return rule;
}

// ---- Aggregations as expressions ----

std::string_view aggregate_function(std::string_view operator_text) {
  if (operator_text == "+") return "Agg+";
  if (operator_text == "++") return "Agg++";
  if (operator_text == "*") return "`*`";
  return operator_text;
}

void rewrite_aggregation(Json& aggregation) {
  const std::string function(aggregate_function(aggregation.at(keys::kOperator).as_str()));
  const Json& heritage = aggregation.at(keys::kExpressionHeritage);
  Json argument = std::move(aggregation.at_mut(keys::kArgument));  // the tree is ours: no copy

  Json::Array fields;
  fields.push_back(make_record_field(Json(0), std::move(argument)));
  Json expression = make_call(function, std::move(fields));
  expression.set(keys::kExpressionHeritage, heritage);

  aggregation.erase(keys::kOperator);
  aggregation.erase(keys::kArgument);
  aggregation.set(keys::kExpression, std::move(expression));
}

}  // namespace

ParseResult<Json> dnf_rewrite(Json rules) {
  Json::Array output_rules;
  output_rules.reserve(rules.as_array().size());
  Json output(std::move(output_rules));
  // What the expansions so far add to the file's rules, and the size of those rules as written.
  std::uint64_t added_bytes = 0;
  std::uint64_t written_bytes = 0;
  for (Json& rule : rules.as_array_mut()) {
    Json* found = rule.find_mut(keys::kBody);  // a rule that is no object is a fault
    if (found == nullptr) {
      output.push_back(std::move(rule));
      continue;
    }
    Json body = std::move(*found);
    rule.erase(keys::kBody);
    const Expansion expansion = measure_expansion(body);
    if (expansion.alternatives > kMaxRulesPerStatement) {
      return std::unexpected(error_at(
          "The disjunctions of this rule multiply out to more than " +
              std::to_string(kMaxRulesPerStatement) +
              " rules: split it into smaller rules, or give a group of alternatives a predicate "
              "of its own.",
          parser::full_text(rule)));
    }
    // Every alternative copies the rest of the rule (its head, its text) as well as its trees.
    const std::uint64_t rest = tree_bytes(rule);
    const std::uint64_t built =
        saturating_add(saturating_multiply(expansion.alternatives, rest), expansion.bytes);
    const std::uint64_t written = saturating_add(rest, expansion.written_bytes);
    if (built > written) added_bytes = saturating_add(added_bytes, built - written);
    written_bytes = saturating_add(written_bytes, written);
    if (added_bytes > saturating_add(kMaxExpansionBytes, written_bytes)) {
      return std::unexpected(error_at(
          "The disjunctions of this rule multiply out to rules too large to hold: split it into "
          "smaller rules, or give a group of alternatives a predicate of its own.",
          parser::full_text(rule)));
    }
    Alternatives alternatives = proposition_to_dnf(body);
    for (std::size_t index = 0; index < alternatives.size(); ++index) {
      Json conjuncts = Json::empty_array();
      for (Json& tree : alternatives[index]) conjuncts.push_back(std::move(tree));
      Json rewritten = index + 1 == alternatives.size() ? std::move(rule) : rule.clone();
      rewritten.set(keys::kBody,
                    object(keys::kConjunction, object(keys::kConjunct, std::move(conjuncts))));
      output.push_back(std::move(rewritten));
    }
  }
  return output;
}

ParseResult<Json> multi_body_aggregation_rewrite(Json rules) {
  Json::Array& list = rules.as_array_mut();

  // Groups by head predicate name, in the order of each name's first rule.
  struct Group {
    std::size_t rules = 0;
    bool first_distinct = false;
    bool rewritten = false;
  };
  std::vector<std::string> names;
  std::unordered_map<std::string, Group> groups;
  // The group of each rule, so that the rules are not read again to find it (the map's entries
  // stay where they are).
  std::vector<const Group*> group_of;
  group_of.reserve(list.size());
  for (const Json& rule : list) {
    const std::string& name = parser::head_predicate_name(rule);
    auto [group, added] = groups.try_emplace(name);
    if (added) {
      names.push_back(name);
      group->second.first_distinct = rule.contains(keys::kDistinctDenoted);
    }
    ++group->second.rules;
    group_of.push_back(&group->second);
  }
  std::unordered_set<std::string> rewritten;
  for (const std::string& name : names) {
    Group& group = groups.at(name);
    group.rewritten = group.rules >= 2 && group.first_distinct;
    if (group.rewritten) rewritten.insert(name);
  }
  if (rewritten.empty()) return rules;

  struct Signature {
    Json final_fields;
    Json stripped;
  };
  // Only the rewritten predicates' last texts are ever read, so only theirs are kept.
  std::unordered_map<std::string, Json> last_full_text;
  std::unordered_map<std::string, Signature> signatures;
  Json::Array output_rules;
  output_rules.reserve(list.size() + rewritten.size());
  Json output(std::move(output_rules));
  for (std::size_t index = 0; index < list.size(); ++index) {
    Json& rule = list[index];
    if (!group_of[index]->rewritten) {
      output.push_back(std::move(rule));
      continue;
    }
    const Json& full_text = rule.at(keys::kFullText);
    std::string name = parser::head_predicate_name(rule);
    last_full_text.insert_or_assign(name, full_text);
    if (!rule.contains(keys::kDistinctDenoted)) {
      return std::unexpected(error_at("Inconsistency in distinct denoting.", name));
    }
    HeadFields fields = head_fields(rule);
    auto stored = signatures.find(name);
    if (stored == signatures.end()) {
      Json stripped = strip_aggregation_heritage(fields.final);
      signatures.emplace(name, Signature{std::move(fields.final), std::move(stripped)});
    } else {
      // Equal trees print the same text: only trees that differ are printed and compared, so
      // the facts of a predicate by the ten thousand are printed none.
      Json stripped = strip_aggregation_heritage(std::move(fields.final));
      if (stripped != stored->second.stripped &&
          signature(stripped) != signature(stored->second.stripped)) {
        return std::unexpected(error_at("Signature differs for bodies.", parser::full_text(rule)));
      }
    }
    output.push_back(auxiliary_rule(std::move(rule), name + std::string(kAuxiliarySuffix),
                                    std::move(fields.auxiliary)));
  }
  for (const std::string& name : names) {
    if (!rewritten.contains(name)) continue;
    output.push_back(gathering_rule(name, name + std::string(kAuxiliarySuffix),
                                    signatures.at(name).final_fields, last_full_text.at(name)));
  }
  return output;
}

std::string_view split_predicate_name(std::string_view name) {
  if (name.ends_with(kAuxiliarySuffix)) name.remove_suffix(kAuxiliarySuffix.size());
  return name;
}

bool is_gathering_rule(const Json& rule) {
  const Json* head = rule.find(keys::kHead);
  const Json* body = rule.find(keys::kBody);
  if (head == nullptr || body == nullptr || !head->is_object() || !body->is_object()) return false;
  const Json* name = head->find(keys::kPredicateName);
  const Json* conjunction = body->find(keys::kConjunction);
  const Json* conjuncts = conjunction != nullptr && conjunction->is_object()
                              ? conjunction->find(keys::kConjunct)
                              : nullptr;
  if (name == nullptr || !name->is_str() || conjuncts == nullptr || !conjuncts->is_array() ||
      conjuncts->as_array().size() != 1) {
    return false;
  }
  const Json& only = conjuncts->as_array().front();
  const Json* call = only.is_object() ? only.find(keys::kPredicate) : nullptr;
  const Json* called =
      call != nullptr && call->is_object() ? call->find(keys::kPredicateName) : nullptr;
  return called != nullptr && called->is_str() &&
         called->as_str() == name->as_str() + std::string(kAuxiliarySuffix);
}

Json strip_aggregation_heritage(Json fields) {
  Json copy = std::move(fields);
  for (Json& field : copy.as_array_mut()) {
    Json& value = field.at_mut(keys::kValue);
    if (Json* aggregation = value.find_mut(keys::kAggregation)) {
      aggregation->erase(keys::kExpressionHeritage);
    }
  }
  return copy;
}

Json rewrite_aggregations_as_expressions(Json tree) {
  Json copy = std::move(tree);
  walk_objects(copy, [](Json& node) {
    for (auto& [key, value] : node.as_object_mut()) {
      if (!value.is_object()) continue;
      Json* aggregation = value.find_mut(keys::kAggregation);
      if (aggregation != nullptr && aggregation->is_object()) rewrite_aggregation(*aggregation);
    }
  });
  return copy;
}

}  // namespace quorvel::parser

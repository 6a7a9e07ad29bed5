// The undefined-name check, its collectors of referenced and called names (walks over explicit
// stacks; they fill ordered sets, so the order of the walk does not matter) and the suggestion
// of a close name.
#include "verifier/undefined.h"

#include <algorithm>

#include "parser/keys.h"
#include "parser/readers.h"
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

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t at = 0; at < text.size();) {
    support::utf8::Decoded decoded = support::utf8::decode(text, at);
    points.push_back(decoded.code_point);
    at += decoded.length;
  }
  return points;
}

// Whether `name` begins with an ASCII letter: among equally close suggestions such a name beats
// an operator ("=" is one edit from any one-letter name).
bool starts_with_letter(std::string_view name) {
  return !name.empty() && ((name.front() >= 'A' && name.front() <= 'Z') ||
                           (name.front() >= 'a' && name.front() <= 'z'));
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
    const std::string& name = parser::head_predicate_name(*statement);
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

Suggestions::Suggestions(const NameSet& candidates)
    : names_(candidates.begin(), candidates.end()), nodes_(1) {
  // Each name's characters, and the names in the order of their characters (byte order but for
  // bytes that are no UTF-8, each read as one replacement character).
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [from, to) of `characters_`
  spans.reserve(names_.size());
  for (const std::string& name : names_) {
    const std::vector<char32_t> own = code_points(name);
    spans.emplace_back(characters_.size(), characters_.size() + own.size());
    characters_.insert(characters_.end(), own.begin(), own.end());
  }
  auto text = [this, &spans](std::size_t index) {
    return std::u32string_view(characters_.data() + spans[index].first,
                               spans[index].second - spans[index].first);
  };
  std::vector<std::size_t> order(names_.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  std::ranges::stable_sort(order, std::less<>(), text);
  // Each name's node hangs below the path of the previous name it shares a prefix with, kept as
  // (node, depth) from the root; a node on that path whose edge runs past the shared prefix is
  // split where the prefix ends.
  std::vector<std::pair<std::size_t, std::size_t>> path{{0, 0}};
  std::u32string_view previous;
  for (std::size_t index : order) {
    const std::u32string_view own = text(index);
    const std::size_t start = spans[index].first;
    std::size_t shared = 0;
    while (shared < own.size() && shared < previous.size() && own[shared] == previous[shared]) {
      ++shared;
    }
    std::size_t cut = kNoName;  // the last node left, whose edge may run past the prefix
    while (path.back().second > shared) {
      cut = path.back().first;
      path.pop_back();
    }
    if (path.back().second < shared) {
      // A node where the prefix ends takes the place of `cut`, which hangs below it.
      const auto [parent, depth] = path.back();
      const std::size_t middle = nodes_.size();
      nodes_.emplace_back();
      Node& split = nodes_[middle];
      split.from = start + depth;
      split.to = start + shared;
      split.children = {cut};
      split.shortest = nodes_[cut].shortest;
      split.longest = nodes_[cut].longest;
      nodes_[cut].from += shared - depth;
      nodes_[parent].children.back() = middle;
      path.emplace_back(middle, shared);
    }
    if (shared == own.size()) {
      // The empty name, or characters the name before has too: the later name in byte order
      // ends here.
      nodes_[path.back().first].name = index;
    } else {
      const std::size_t leaf = nodes_.size();
      nodes_.emplace_back();
      nodes_[leaf].from = start + shared;
      nodes_[leaf].to = start + own.size();
      nodes_[leaf].name = index;
      nodes_[path.back().first].children.push_back(leaf);
      path.emplace_back(leaf, own.size());
    }
    for (const auto& [node, depth] : path) {
      nodes_[node].shortest = std::min(nodes_[node].shortest, own.size());
      nodes_[node].longest = std::max(nodes_[node].longest, own.size());
    }
    previous = own;
  }
}

std::optional<std::string> Suggestions::closest(std::string_view name) const {
  const std::vector<char32_t> own = code_points(name);
  const std::size_t limit = std::min(std::max<std::size_t>(own.size() / 3, 1), kMaxDistance);
  std::size_t best_distance = limit;
  std::size_t best = kNoName;
  // Closer, or as close and earlier in the order of suggestions: names that begin with a letter
  // first, then byte order, which is the order of the indexes.
  auto consider = [&](std::size_t candidate, std::size_t distance) {
    if (candidate == kNoName || distance == 0 || distance > best_distance) return;
    const bool letter = starts_with_letter(names_[candidate]);
    const bool closer = best == kNoName || distance < best_distance ||
                        (letter != starts_with_letter(names_[best]) ? letter : candidate < best);
    if (closer) {
      best = candidate;
      best_distance = distance;
    }
  };
  struct Visit {
    std::size_t node;
    std::size_t depth;
    std::vector<std::size_t> row;
    std::size_t low;  // the row's smallest entry: no name below is closer
  };
  std::vector<Visit> stack;
  std::vector<Visit> children;
  std::vector<std::size_t> next_row;
  // One search of the tree for names within `width` edits. Each place keeps only the band of its
  // row of edit distances that can stay within it: entry t of the row at depth i stands for
  // `own`'s prefix of i - width + t characters; places outside the band or the name count as
  // `outside`.
  auto search = [&](std::size_t width) {
    const std::size_t outside = width + 1;
    const std::size_t band = 2 * width + 1;
    // The distance between `own` and the name that ends at a node of `depth` characters.
    auto whole = [&](const Visit& visit) {
      if (visit.depth + width < own.size() || own.size() + width < visit.depth) return outside;
      return visit.row[own.size() + width - visit.depth];
    };
    // The row at `depth` after `character`, from the row above it; its smallest entry.
    auto step = [&](const std::vector<std::size_t>& above_row, char32_t character,
                    std::size_t depth, std::vector<std::size_t>& row) {
      row.assign(band, outside);
      std::size_t low = outside;
      for (std::size_t t = 0; t < band; ++t) {
        if (depth + t < width) continue;  // before the name's start
        const std::size_t j = depth + t - width;
        if (j > own.size()) break;
        if (j == 0) {
          row[t] = std::min(depth, outside);
        } else {
          // The row above stands one place to the right: its entry t + 1 is column j.
          const std::size_t above = t + 1 < band ? above_row[t + 1] : outside;
          const std::size_t diagonal = above_row[t] + (own[j - 1] == character ? 0 : 1);
          const std::size_t left = t > 0 ? row[t - 1] : outside;
          row[t] = std::min({above + 1, left + 1, diagonal, outside});
        }
        low = std::min(low, row[t]);
      }
      return low;
    };
    Visit root{0, 0, std::vector<std::size_t>(band, outside), 0};
    for (std::size_t j = 0; j <= std::min(width, own.size()); ++j) root.row[j + width] = j;
    consider(nodes_[0].name, whole(root));
    stack.push_back(std::move(root));
    std::vector<std::size_t> matching;
    while (!stack.empty()) {
      Visit visit = std::move(stack.back());
      stack.pop_back();
      if (visit.low > best_distance) continue;
      children.clear();
      // With no edit to spare, only a child whose first character is the name's next one at a
      // place still within the bound can stay within it: those are looked up, not every child.
      const std::vector<std::size_t>& all = nodes_[visit.node].children;
      const bool spare = visit.low < best_distance || all.size() <= band;
      if (!spare) {
        matching.clear();
        const std::size_t depth = visit.depth + 1;
        for (std::size_t t = 0; t < band; ++t) {
          if (visit.row[t] > best_distance || depth + t < width + 1) continue;
          const std::size_t j = depth + t - width;
          if (j > own.size()) break;
          auto found = std::ranges::lower_bound(
              all, own[j - 1], std::less<>(),
              [this](std::size_t child) { return characters_[nodes_[child].from]; });
          if (found != all.end() && characters_[nodes_[*found].from] == own[j - 1]) {
            matching.push_back(*found);
          }
        }
        std::ranges::sort(matching);
        matching.erase(std::unique(matching.begin(), matching.end()), matching.end());
      }
      for (std::size_t child : spare ? all : matching) {
        // The distance is at least the difference of the lengths.
        const Node& below = nodes_[child];
        if (below.shortest > own.size() + best_distance ||
            below.longest + best_distance < own.size()) {
          continue;
        }
        // Along the edge no name ends: it is followed while a name below may stay within the
        // bound.
        Visit next{child, visit.depth, visit.row, visit.low};
        for (std::size_t at = below.from; at < below.to && next.low <= best_distance; ++at) {
          next.low = step(next.row, characters_[at], ++next.depth, next_row);
          next.row.swap(next_row);
        }
        if (next.low > best_distance) continue;
        consider(below.name, whole(next));
        children.push_back(std::move(next));
      }
      // The most promising child is searched first: the sooner a close name is found, the more
      // branches the bound cuts off (the choice itself does not depend on the order of the
      // search).
      std::ranges::sort(children, std::greater<>(), &Visit::low);
      for (Visit& child : children) stack.push_back(std::move(child));
    }
  };
  // A search within few edits leaves a wrong branch within a few characters, where one within
  // `limit` follows it for about twice as many: searches within 1, 2, 4, ... edits find the name
  // that one search within `limit` finds, since the closest within a bound is the closest of all.
  for (std::size_t width = 1;; width = std::min(2 * width, limit)) {
    best_distance = width;
    search(width);
    if (best != kNoName || width == limit) break;
  }
  if (best == kNoName) return std::nullopt;
  return names_[best];
}

std::optional<std::string> closest_match(std::string_view name, const NameSet& candidates) {
  return Suggestions(candidates).closest(name);
}

std::vector<UndefinedError> check_undefined(const std::vector<const Json*>& statements,
                                            const FileOf& file_of) {
  const NameSet defined = defined_predicates(statements);
  const NameSet& builtins = builtin_function_names();
  const NameSet& reserved = reserved::reserved_predicate_names();
  // Built at the first undefined name: most programs have none.
  std::optional<Suggestions> predicate_candidates;
  std::optional<Suggestions> function_candidates;
  auto predicate_suggestion = [&](const std::string& name) {
    if (!predicate_candidates) {
      NameSet names = defined;
      names.insert(reserved.begin(), reserved.end());
      predicate_candidates.emplace(names);
    }
    return predicate_candidates->closest(name);
  };
  auto function_suggestion = [&](const std::string& name) {
    if (!function_candidates) {
      NameSet names = defined;
      names.insert(always_known_functions().begin(), always_known_functions().end());
      function_candidates.emplace(names);
    }
    return function_candidates->closest(name);
  };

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
    const std::string* file = file_of ? file_of(*statement) : nullptr;
    for (const std::string& name : predicates) {
      if (!is_new(name)) continue;
      errors.push_back(
          {name, text, predicate_suggestion(name), false, file != nullptr ? *file : std::string()});
    }

    if (is_annotation) continue;
    NameSet calls;
    collect_calls(*statement, calls);
    for (const std::string& name : calls) {
      if (!is_new(name)) continue;
      errors.push_back({name, text, function_suggestion(name), true, std::string()});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::undefined

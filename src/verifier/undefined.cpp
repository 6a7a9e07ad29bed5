// The undefined-name check, its collectors of referenced and called names (walks over explicit
// stacks; they fill ordered sets, so the order of the walk does not matter) and the suggestion
// of a close name.
#include "verifier/undefined.h"

#include <algorithm>
#include <tuple>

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

Suggestions::Suggestions(const NameSet& candidates) : names_(candidates.begin(), candidates.end()) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [from, to) of `characters_`
  spans.reserve(names_.size());
  for (const std::string& name : names_) {
    const std::size_t from = characters_.size();
    for (std::size_t at = 0; at < name.size();) {
      const support::utf8::Decoded decoded = support::utf8::decode(name, at);
      characters_.push_back(decoded.code_point);
      at += decoded.length;
    }
    spans.emplace_back(from, characters_.size());
  }
  build(forward_, spans);
  // Read from the back, a name's characters [from, to) are [size - to, size - from).
  backward_.backward = true;
  const std::size_t size = characters_.size();
  for (auto& [from, to] : spans) std::tie(from, to) = std::pair(size - to, size - from);
  build(backward_, spans);
}

void Suggestions::build(Tree& tree, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  auto length = [&spans](std::size_t index) { return spans[index].second - spans[index].first; };
  auto at = [this, &tree, &spans](std::size_t index, std::size_t k) {
    return character(tree, spans[index].first + k);
  };
  // The names in the order of their characters as the tree reads them. From the front that is
  // byte order but for bytes that are no UTF-8, each read as one replacement character; names
  // read alike keep byte order.
  std::vector<std::size_t> order(names_.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  std::ranges::stable_sort(order, [&](std::size_t left, std::size_t right) {
    const std::size_t common = std::min(length(left), length(right));
    for (std::size_t k = 0; k < common; ++k) {
      if (at(left, k) != at(right, k)) return at(left, k) < at(right, k);
    }
    return length(left) < length(right);
  });
  // The tree as it grows, each node with its children's list. Each name's node hangs below the
  // path of the previous name it shares a prefix with, kept as (node, depth) from the root; a
  // node on that path whose edge runs past the shared prefix is split where the prefix ends.
  struct Draft {
    std::vector<std::size_t> children;
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t name = kNoName;
    std::size_t shortest = kNoName;
    std::size_t longest = 0;
  };
  std::vector<Draft> drafts(1);
  std::vector<std::pair<std::size_t, std::size_t>> path{{0, 0}};
  std::size_t previous = kNoName;
  for (std::size_t index : order) {
    const std::size_t own = length(index);
    const std::size_t start = spans[index].first;
    std::size_t shared = 0;
    if (previous != kNoName) {
      const std::size_t common = std::min(own, length(previous));
      while (shared < common && at(index, shared) == at(previous, shared)) ++shared;
    }
    std::size_t cut = kNoName;  // the last node left, whose edge may run past the prefix
    while (path.back().second > shared) {
      cut = path.back().first;
      path.pop_back();
    }
    if (path.back().second < shared) {
      // A node where the prefix ends takes the place of `cut`, which hangs below it.
      const auto [parent, depth] = path.back();
      const std::size_t middle = drafts.size();
      drafts.emplace_back();
      Draft& split = drafts[middle];
      split.from = start + depth;
      split.to = start + shared;
      split.children = {cut};
      split.shortest = drafts[cut].shortest;
      split.longest = drafts[cut].longest;
      drafts[cut].from += shared - depth;
      drafts[parent].children.back() = middle;
      path.emplace_back(middle, shared);
    }
    if (shared == own) {
      // The empty name, or characters the name before has too: the later name in byte order
      // ends here.
      drafts[path.back().first].name = index;
    } else {
      const std::size_t leaf = drafts.size();
      drafts.emplace_back();
      drafts[leaf].from = start + shared;
      drafts[leaf].to = start + own;
      drafts[leaf].name = index;
      drafts[path.back().first].children.push_back(leaf);
      path.emplace_back(leaf, own);
    }
    for (const auto& [node, depth] : path) {
      drafts[node].shortest = std::min(drafts[node].shortest, own);
      drafts[node].longest = std::max(drafts[node].longest, own);
    }
    previous = index;
  }
  // Laid out breadth first, so that a node's children stand next to one another.
  tree.nodes.assign(drafts.size(), Node{});
  std::vector<std::size_t> queue{0};
  queue.reserve(drafts.size());
  for (std::size_t head = 0; head < queue.size(); ++head) {
    Draft& draft = drafts[queue[head]];
    Node& node = tree.nodes[head];
    node.from = draft.from;
    node.to = draft.to;
    node.first_child = queue.size();
    node.child_count = draft.children.size();
    node.name = draft.name;
    node.shortest = draft.shortest;
    node.longest = draft.longest;
    node.first = draft.from < draft.to ? character(tree, draft.from) : 0;
    queue.insert(queue.end(), draft.children.begin(), draft.children.end());
    draft.children = {};
  }
}

// Closer, or as close and earlier in the order of suggestions: names that begin with a letter
// first, then byte order, which is the order of the indexes.
void Suggestions::consider(std::size_t candidate, std::size_t distance) {
  if (candidate == kNoName || distance == 0 || distance > best_distance_) return;
  const bool letter = starts_with_letter(names_[candidate]);
  const bool closer = best_ == kNoName || distance < best_distance_ ||
                      (letter != starts_with_letter(names_[best_]) ? letter : candidate < best_);
  if (closer) {
    best_ = candidate;
    best_distance_ = distance;
  }
}

// Each place keeps only the band of its row of edit distances that can stay within `width`: entry
// t of the row at depth i stands for `query`'s prefix of j = i - width + t characters (its
// column); places outside the band or the query count as `outside`. An entry before column
// `half` holding more than half the best distance is `outside` too: a name the search leaves for
// it is at least as close through its other half, which the other tree's search keeps.
void Suggestions::search(const Tree& tree, const std::vector<char32_t>& query, std::size_t half,
                         std::size_t width) {
  const std::size_t size = query.size();
  const std::size_t outside = width + 1;
  const std::size_t band = 2 * width + 1;
  auto bound = [&](std::size_t column) {
    return column < half ? best_distance_ / 2 : best_distance_;
  };
  // The distance between `query` and the name that ends at `depth` characters.
  auto whole = [&](const std::uint8_t* row, std::size_t depth) -> std::size_t {
    if (depth + width < size || size + width < depth) return outside;
    return row[size + width - depth];
  };
  // The row at `depth` after `character`, from the row above it; its smallest entry.
  auto step = [&](const std::uint8_t* above_row, char32_t character, std::size_t depth,
                  std::uint8_t* row) {
    std::fill(row, row + band, static_cast<std::uint8_t>(outside));
    std::size_t low = outside;
    for (std::size_t t = 0; t < band; ++t) {
      if (depth + t < width) continue;  // before the query's start
      const std::size_t j = depth + t - width;
      if (j > size) break;
      std::size_t value = 0;
      if (j == 0) {
        value = std::min(depth, outside);
      } else {
        // The row above stands one place to the right: its entry t + 1 is column j.
        const std::size_t above = t + 1 < band ? above_row[t + 1] : outside;
        const std::size_t diagonal = above_row[t] + (query[j - 1] == character ? 0 : 1);
        const std::size_t left = t > 0 ? row[t - 1] : outside;
        value = std::min({above + 1, left + 1, diagonal, outside});
      }
      if (value > bound(j)) value = outside;
      row[t] = static_cast<std::uint8_t>(value);
      low = std::min(low, value);
    }
    return low;
  };
  auto push = [&](const Visit& visit, const std::uint8_t* row) {
    stack_.push_back(visit);
    stack_rows_.resize(stack_.size() * band);
    std::copy(row, row + band, stack_rows_.end() - static_cast<std::ptrdiff_t>(band));
  };
  stack_.clear();
  stack_rows_.clear();
  row_.assign(band, static_cast<std::uint8_t>(outside));
  for (std::size_t j = 0; j <= std::min(width, size) && j <= bound(j); ++j) row_[j + width] = j;
  consider(tree.nodes[0].name, whole(row_.data(), 0));
  push({0, 0, 0, 0}, row_.data());
  walk_.resize(band);
  step_.resize(band);
  while (!stack_.empty()) {
    const Visit visit = stack_.back();
    stack_.pop_back();
    if (visit.low > best_distance_) continue;
    const std::uint8_t* kept = stack_rows_.data() + stack_.size() * band;
    row_.assign(kept, kept + band);
    const Node& node = tree.nodes[visit.node];
    children_.clear();
    child_rows_.clear();
    // Follows the edge to `child` while a name below may stay within the bound (along it no
    // name ends).
    auto follow = [&](std::size_t child) {
      const Node& below = tree.nodes[child];
      // The distance is at least the difference of the lengths.
      if (below.shortest > size + best_distance_ || below.longest + best_distance_ < size) return;
      std::copy(row_.begin(), row_.end(), walk_.begin());
      std::size_t depth = visit.depth;
      std::size_t low = visit.low;
      for (std::size_t at = below.from; at < below.to && low <= best_distance_; ++at) {
        low = step(walk_.data(), character(tree, at), ++depth, step_.data());
        walk_.swap(step_);
      }
      if (low > best_distance_) return;
      consider(below.name, whole(walk_.data(), depth));
      children_.push_back({child, depth, children_.size(), low});
      child_rows_.insert(child_rows_.end(), walk_.begin(), walk_.end());
    };
    // A child whose first character is none of the query's next ones costs an edit at once: it
    // can stay within the bound only where an entry can afford one. Otherwise only the children
    // whose first character is the query's next one at an entry still within the bound are
    // looked up, not every child.
    bool spare = node.child_count <= band;
    for (std::size_t t = 0; !spare && t < band; ++t) {
      if (visit.depth + t < width) continue;
      const std::size_t j = visit.depth + t - width;
      if (j > size) break;
      spare = row_[t] + std::size_t{1} <= bound(std::min(j + 1, size));
    }
    const std::size_t first = node.first_child;
    const std::size_t last = first + node.child_count;
    if (spare) {
      for (std::size_t child = first; child < last; ++child) follow(child);
    } else {
      matching_.clear();
      for (std::size_t t = 0; t < band; ++t) {
        if (visit.depth + t < width) continue;
        const std::size_t j = visit.depth + t - width;
        if (j >= size) break;
        if (row_[t] > bound(j + 1)) continue;
        std::size_t low = first;
        std::size_t high = last;
        while (low < high) {
          const std::size_t middle = low + (high - low) / 2;
          if (tree.nodes[middle].first < query[j]) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
        if (low < last && tree.nodes[low].first == query[j]) matching_.push_back(low);
      }
      std::ranges::sort(matching_);
      matching_.erase(std::unique(matching_.begin(), matching_.end()), matching_.end());
      for (std::size_t child : matching_) follow(child);
    }
    // The most promising child is searched first: the sooner a close name is found, the more
    // branches the bound cuts off (the choice itself does not depend on the order of the
    // search).
    std::ranges::sort(children_, std::greater<>(), &Visit::low);
    for (const Visit& child : children_) {
      push({child.node, child.depth, 0, child.low}, child_rows_.data() + child.row * band);
    }
  }
}

std::optional<std::string> Suggestions::closest(std::string_view name) {
  query_.clear();
  for (std::size_t at = 0; at < name.size();) {
    const support::utf8::Decoded decoded = support::utf8::decode(name, at);
    query_.push_back(decoded.code_point);
    at += decoded.length;
  }
  reversed_.assign(query_.rbegin(), query_.rend());
  const std::size_t size = query_.size();
  const std::size_t limit = std::min(std::max<std::size_t>(size / 3, 1), kMaxDistance);
  const std::size_t half = size / 2;
  best_ = kNoName;
  // A search within few edits leaves a wrong branch within a few characters, where one within
  // `limit` follows it for about twice as many: searches within 1, 2, 4, ... edits find the name
  // that one search within `limit` finds, since the closest within a bound is the closest of all.
  for (std::size_t width = 1;; width = std::min(2 * width, limit)) {
    best_distance_ = width;
    // Read from the back, the query's first `half` characters come after the others.
    search(forward_, query_, half, width);
    search(backward_, reversed_, size - half, width);
    if (best_ != kNoName || width == limit) break;
  }
  if (best_ == kNoName) return std::nullopt;
  return names_[best_];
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

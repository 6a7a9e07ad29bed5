// The suggestion of a close name: its two tries, built once, and the bounded search over them.
#include "support/suggestions.h"

#include <algorithm>

#include "support/utf8.h"

namespace quorvel::support {
namespace {

// Whether `name` begins with an ASCII letter: among equally close suggestions such a name beats
// an operator ("=" is one edit from any one-letter name).
bool starts_with_letter(std::string_view name) {
  return !name.empty() && ((name.front() >= 'A' && name.front() <= 'Z') ||
                           (name.front() >= 'a' && name.front() <= 'z'));
}

// A node of a tree of names as it grows, its children a list.
constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
struct Draft {
  std::size_t from = 0;  // the edge: [from, to) of the names' labels
  std::size_t to = 0;
  std::uint32_t first_child = kNone;
  std::uint32_t last_child = kNone;
  std::uint32_t previous = kNone;  // siblings
  std::uint32_t next = kNone;
  std::uint32_t name = kNone;
  std::uint32_t shortest = kNone;
  std::uint32_t longest = 0;
};

}  // namespace

Suggestions::Suggestions(const NameSet& candidates)
    : Suggestions(std::vector<std::string_view>(candidates.begin(), candidates.end())) {}

Suggestions::Suggestions(std::span<const std::string_view> candidates) {
  // The trees count in 32 bits: names past 4 GiB of them, which no program holds, are left out.
  std::size_t count = 0;
  std::size_t bytes = 0;
  while (count < candidates.size() && count + 1 < kNoName &&
         bytes + candidates[count].size() < kNoName) {
    bytes += candidates[count++].size();
  }
  text_.reserve(bytes);
  name_starts_.reserve(count + 1);
  letter_.reserve(count);
  std::size_t characters = 0;
  std::vector<std::size_t> starts;  // name i's characters: [starts[i], starts[i + 1])
  starts.reserve(count + 1);
  std::array<bool, 128> ascii_seen{};
  std::vector<char32_t> others;
  for (const std::string_view name : candidates.first(count)) {
    name_starts_.push_back(text_.size());
    text_ += name;
    letter_.push_back(starts_with_letter(name));
    starts.push_back(characters);
    for (std::size_t at = 0; at < name.size();) {
      const utf8::Decoded decoded = utf8::decode(name, at);
      ++characters;
      if (decoded.code_point < ascii_seen.size()) {
        ascii_seen[decoded.code_point] = true;
      } else {
        others.push_back(decoded.code_point);
      }
      at += decoded.length;
    }
  }
  name_starts_.push_back(text_.size());
  starts.push_back(characters);
  std::ranges::sort(others);
  others.erase(std::unique(others.begin(), others.end()), others.end());
  for (char32_t c = 0; c < ascii_seen.size(); ++c) {
    if (ascii_seen[c]) alphabet_.push_back(c);
  }
  alphabet_.insert(alphabet_.end(), others.begin(), others.end());
  // Rank 255 is kept for the characters no candidate holds.
  narrow_ = alphabet_.size() < 256;
  if (!narrow_) {
    alphabet_ = {};
    build_trees(wide_trees_, starts);
    return;
  }
  ascii_ranks_.fill(255);
  for (std::size_t r = 0; r < alphabet_.size() && alphabet_[r] < ascii_ranks_.size(); ++r) {
    ascii_ranks_[alphabet_[r]] = static_cast<std::uint8_t>(r);
  }
  build_trees(narrow_trees_, starts);
}

std::uint8_t Suggestions::rank(char32_t character) const {
  if (character < ascii_ranks_.size()) return ascii_ranks_[character];
  auto found = std::ranges::lower_bound(alphabet_, character);
  if (found == alphabet_.end() || *found != character) return 255;
  return static_cast<std::uint8_t>(found - alphabet_.begin());
}

template <class Label>
void Suggestions::build_trees(Trees<Label>& trees, const std::vector<std::size_t>& starts) {
  // The names' characters, decoded again rather than kept from the first reading: as ranks
  // they take a quarter of the room.
  std::vector<Label> readings;
  readings.reserve(starts.back());
  for (std::size_t index = 0; index + 1 < name_starts_.size(); ++index) {
    // Each name on its own: a byte sequence cut short at a name's end must not run into the next.
    const std::string_view name = std::string_view(text_).substr(
        name_starts_[index], name_starts_[index + 1] - name_starts_[index]);
    for (std::size_t at = 0; at < name.size();) {
      const utf8::Decoded decoded = utf8::decode(name, at);
      const char32_t c = decoded.code_point;
      if constexpr (sizeof(Label) == 1) {
        readings.push_back(c < ascii_ranks_.size() ? ascii_ranks_[c] : rank(c));
      } else {
        readings.push_back(c);
      }
      at += decoded.length;
    }
  }
  build(trees.forward, readings, starts);
  // Read from the back, each name's characters in place, reversed.
  for (std::size_t index = 0; index + 1 < starts.size(); ++index) {
    std::reverse(readings.begin() + static_cast<std::ptrdiff_t>(starts[index]),
                 readings.begin() + static_cast<std::ptrdiff_t>(starts[index + 1]));
  }
  build(trees.backward, readings, starts);
}

template <class Label>
void Suggestions::build(Tree<Label>& tree, const std::vector<Label>& readings,
                        const std::vector<std::size_t>& starts) {
  const std::size_t count = starts.size() - 1;
  auto length = [&starts](std::size_t index) { return starts[index + 1] - starts[index]; };
  auto at = [&](std::size_t index, std::size_t k) { return readings[starts[index] + k]; };
  // The names in the order of their characters as the tree reads them. From the front that is
  // byte order but for bytes that are no UTF-8, each read as one replacement character; names
  // read alike keep byte order. Each name's first characters, packed in one number, settle most
  // comparisons without reading the names.
  constexpr std::size_t kBits = sizeof(Label) == 1 ? 8 : 32;
  constexpr std::size_t kPacked = 64 / kBits;
  std::vector<std::uint64_t> keys(count);
  for (std::size_t index = 0; index < count; ++index) {
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < kPacked; ++k) {
      // A name that ends comes first: 0, and each character one more than its label (a label is
      // never 255 where it is one byte).
      const std::uint64_t value = k < length(index) ? std::uint64_t{at(index, k)} + 1 : 0;
      key = (key << (kBits % 64)) | value;
    }
    keys[index] = key;
  }
  auto before = [&](std::size_t left, std::size_t right) {
    if (keys[left] != keys[right]) return keys[left] < keys[right];
    const std::size_t common = std::min(length(left), length(right));
    for (std::size_t k = kPacked; k < common; ++k) {
      if (at(left, k) != at(right, k)) return at(left, k) < at(right, k);
    }
    return length(left) < length(right);
  };
  std::vector<std::uint32_t> order(count);
  for (std::size_t index = 0; index < count; ++index) order[index] = index;
  if (!std::ranges::is_sorted(order, before)) std::ranges::stable_sort(order, before);
  keys = {};
  // The tree as it grows (the names' `Draft`s), the path of the previous name kept as
  // (node, depth) from the root. Each name's node hangs below the deepest node of that path it
  // shares a prefix with; a node on the path whose edge runs past the shared prefix is split
  // where the prefix ends.
  std::vector<Draft> drafts(1);
  drafts.reserve(2 * count + 1);
  auto append_child = [&drafts](std::uint32_t parent, std::uint32_t child) {
    Draft& above = drafts[parent];
    drafts[child].previous = above.last_child;
    if (above.last_child == kNone) {
      above.first_child = child;
    } else {
      drafts[above.last_child].next = child;
    }
    above.last_child = child;
  };
  std::vector<std::pair<std::uint32_t, std::size_t>> path{{0, 0}};
  std::size_t previous = kNoName;
  for (const std::uint32_t index : order) {
    const std::size_t own = length(index);
    const std::size_t start = starts[index];
    std::size_t shared = 0;
    if (previous != kNoName) {
      const std::size_t common = std::min(own, length(previous));
      while (shared < common && at(index, shared) == at(previous, shared)) ++shared;
    }
    std::uint32_t cut = kNone;  // the last node left, whose edge may run past the prefix
    while (path.back().second > shared) {
      cut = path.back().first;
      path.pop_back();
    }
    if (path.back().second < shared) {
      // A node where the prefix ends takes the place of `cut`, the last child of its parent,
      // which hangs below it.
      const auto [parent, depth] = path.back();
      const auto middle = static_cast<std::uint32_t>(drafts.size());
      drafts.emplace_back();
      Draft& split = drafts[middle];
      Draft& below = drafts[cut];
      split.from = start + depth;
      split.to = start + shared;
      split.shortest = below.shortest;
      split.longest = below.longest;
      split.previous = below.previous;
      split.first_child = cut;
      split.last_child = cut;
      if (below.previous == kNone) {
        drafts[parent].first_child = middle;
      } else {
        drafts[below.previous].next = middle;
      }
      drafts[parent].last_child = middle;
      below.previous = kNone;
      below.from += shared - depth;
      path.emplace_back(middle, shared);
    }
    if (shared == own) {
      // The empty name, or characters the name before has too (bytes that are no UTF-8 read
      // alike): the first in byte order ends here, as it is the one to suggest of the two.
      std::uint32_t& ending = drafts[path.back().first].name;
      if (ending == kNone) ending = index;
    } else {
      const auto leaf = static_cast<std::uint32_t>(drafts.size());
      drafts.emplace_back();
      drafts[leaf].from = start + shared;
      drafts[leaf].to = start + own;
      drafts[leaf].name = index;
      append_child(path.back().first, leaf);
      path.emplace_back(leaf, own);
    }
    for (const auto& [node, depth] : path) {
      drafts[node].shortest = std::min<std::uint32_t>(drafts[node].shortest, own);
      drafts[node].longest = std::max<std::uint32_t>(drafts[node].longest, own);
    }
    previous = index;
  }
  // Laid out breadth first, so that a node's children stand next to one another, and their
  // edges' labels too.
  tree.nodes.assign(drafts.size(), Node{});
  tree.firsts.assign(drafts.size(), Label{});
  tree.labels.clear();
  tree.labels.reserve(readings.size());
  std::vector<std::uint32_t> queue{0};
  queue.reserve(drafts.size());
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const Draft& draft = drafts[queue[head]];
    Node& node = tree.nodes[head];
    node.label = static_cast<std::uint32_t>(tree.labels.size());
    node.length = static_cast<std::uint32_t>(draft.to - draft.from);
    tree.labels.insert(tree.labels.end(),
                       readings.begin() + static_cast<std::ptrdiff_t>(draft.from),
                       readings.begin() + static_cast<std::ptrdiff_t>(draft.to));
    if (draft.from < draft.to) tree.firsts[head] = readings[draft.from];
    node.first_child = static_cast<std::uint32_t>(queue.size());
    for (std::uint32_t child = draft.first_child; child != kNone; child = drafts[child].next) {
      queue.push_back(child);
    }
    node.child_count = static_cast<std::uint32_t>(queue.size() - node.first_child);
    node.name = draft.name;
    node.shortest = draft.shortest;
    node.longest = draft.longest;
  }
}

// Closer, or as close and earlier in the order of suggestions: names that begin with a letter
// first, then byte order, which is the order of the indexes.
void Suggestions::consider(std::size_t candidate, std::size_t distance) {
  if (candidate == kNoName || distance == 0 || distance > best_distance_) return;
  const bool letter = letter_[candidate];
  const bool closer = best_ == kNoName || distance < best_distance_ ||
                      (letter != letter_[best_] ? letter : candidate < best_);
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
template <class Label>
void Suggestions::search(const Tree<Label>& tree, const std::vector<Label>& query, std::size_t half,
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
  auto step = [&](const std::uint8_t* above_row, Label character, std::size_t depth,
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
      const Label* label = tree.labels.data() + below.label;
      const Label* end = label + below.length;
      for (; label != end && low <= best_distance_; ++label) {
        low = step(walk_.data(), *label, ++depth, step_.data());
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
          if (tree.firsts[middle] < query[j]) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
        if (low < last && tree.firsts[low] == query[j]) matching_.push_back(low);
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

template <class Label>
void Suggestions::search_both(Trees<Label>& trees, const std::vector<char32_t>& query) {
  trees.query.resize(query.size());
  for (std::size_t at = 0; at < query.size(); ++at) {
    if constexpr (sizeof(Label) == 1) {
      const char32_t c = query[at];
      trees.query[at] = c < ascii_ranks_.size() ? ascii_ranks_[c] : rank(c);
    } else {
      trees.query[at] = query[at];
    }
  }
  trees.reversed.assign(trees.query.rbegin(), trees.query.rend());
  const std::size_t size = query.size();
  const std::size_t limit = std::min(std::max<std::size_t>(size / 3, 1), kMaxDistance);
  const std::size_t half = size / 2;
  // A search within few edits leaves a wrong branch within a few characters, where one within
  // `limit` follows it for about twice as many: searches within 1, 2, 4, ... edits find the name
  // that one search within `limit` finds, since the closest within a bound is the closest of all.
  for (std::size_t width = 1;; width = std::min(2 * width, limit)) {
    best_distance_ = width;
    // Read from the back, the query's first `half` characters come after the others.
    search(trees.forward, trees.query, half, width);
    search(trees.backward, trees.reversed, size - half, width);
    if (best_ != kNoName || width == limit) break;
  }
}

std::optional<std::string> Suggestions::closest(std::string_view name) {
  query_.clear();
  for (std::size_t at = 0; at < name.size();) {
    const utf8::Decoded decoded = utf8::decode(name, at);
    query_.push_back(decoded.code_point);
    at += decoded.length;
  }
  best_ = kNoName;
  if (narrow_) {
    search_both(narrow_trees_, query_);
  } else {
    search_both(wide_trees_, query_);
  }
  if (best_ == kNoName) return std::nullopt;
  return text_.substr(name_starts_[best_], name_starts_[best_ + 1] - name_starts_[best_]);
}

std::optional<std::string> closest_match(std::string_view name, const NameSet& candidates) {
  return Suggestions(candidates).closest(name);
}

}  // namespace quorvel::support

// The nesting state machine over source bytes and the cutting functions every parse step rests on.
#include "parser/traverse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "support/try.h"
#include "support/utf8.h"

namespace quorvel::parser {

namespace {

constexpr std::string_view kUnmatchedMessage = "Parenthesis matches nothing.";

bool is_ascii_alphanumeric(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

bool is_word_byte(char byte) { return is_ascii_alphanumeric(byte) || byte == '_'; }

bool is_strip_space(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

// What a whole walk over a span found: whether no step had a status other than 0, whether it
// ends outside every bracket and string (is_whole), and the deepest nesting of any step.
struct SpanSummary {
  bool clean = true;
  bool whole = true;
  std::size_t deepest = 0;
};

// The summaries of the spans of one text walked last. The parser asks the same questions of one
// span again and again (a rule's head is cut at each denotation keyword in turn, a conjunct is
// tried as each form of proposition): with its summary, a span in which a separator does not
// occur at all needs no walk to answer that it is not cut.
class SummaryCache {
 public:
  [[nodiscard]] const SpanSummary* find(const SpanString& span) const {
    const Entry& entry = entries_[slot(span)];
    if (entry.used && entry.start == span.start() && entry.stop == span.stop()) {
      return &entry.summary;
    }
    return nullptr;
  }
  void store(const SpanString& span, const SpanSummary& summary) {
    entries_[slot(span)] = {span.start(), span.stop(), summary, true};
  }

 private:
  struct Entry {
    std::size_t start = 0;
    std::size_t stop = 0;
    SpanSummary summary;
    bool used = false;
  };
  static constexpr std::size_t kSlots = 64;

  static std::size_t slot(const SpanString& span) {
    return (span.start() * 17 + span.stop() * 7) % kSlots;
  }

  std::array<Entry, kSlots> entries_;
};

// Offsets [begin, end) in the whole text of bytes that a walk reports outside every bracket and
// string: where a cut may fall.
struct Run {
  std::size_t begin;
  std::size_t end;
};

// What a walk of a span found, with the runs of its top level, for a span inside an index.
struct IndexedSpan {
  SpanSummary summary;
  std::span<const Run> top_level;
};

// The parser cuts a deeply nested text level by level, asking at each level about the text inside
// the next bracket: walked afresh, each level would walk every level inside it again, quadratic in
// the nesting. One walk of the outer text answers for every bracket pair in it instead. The walk
// of a pair's inside is the outer walk between the brackets with the opening bracket at the
// bottom of the stack, which only the closing bracket pops: an opening rule and a closing bracket
// that matches nothing act alike above it and above nothing, and no look-ahead at the inside's
// end matches on the closing bracket. So the outer walk gives each pair's summary and the runs of
// its top level, the bytes reported one level inside the opening bracket.
class BracketIndex {
 public:
  explicit BracketIndex(const SpanString& span) : start_(span.start()), stop_(span.stop()) {
    struct Open {
      std::size_t pair;
      std::size_t base;     // the depth the opening bracket is reported at
      std::size_t deepest;  // the deepest depth of a step inside so far
      bool clean;
    };
    std::vector<Open> open;
    struct PairRun {
      std::size_t pair;
      Run run;
    };
    std::vector<PairRun> runs;
    std::vector<std::size_t> last_run;  // per pair, its latest entry of `runs`, or npos
    std::size_t previous_index = std::string_view::npos;
    TraverseStep previous{};
    const std::string_view text = span.view();
    Traverser traverser(span);
    while (const std::optional<TraverseStep> step = traverser.next()) {
      const bool ordinary = step->status == TraverseStatus::Ordinary;
      const char byte = text[step->index];
      if (ordinary && !open.empty() && step->depth + 1 == open.back().base) {
        // Only its closing bracket takes an opened pair off the stack.
        const Open closed = open.back();
        open.pop_back();
        Pair& pair = pairs_[closed.pair];
        pair.close = start_ + step->index;
        pair.close_run = {pair.close, pair.close + 1};
        pair.closed = true;
        pair.inside.clean = closed.clean;
        pair.inside.deepest = closed.deepest - closed.base;
        pair.inside.whole =
            previous_index + start_ == pair.open ||
            (previous.status == TraverseStatus::Ordinary && previous.depth == closed.base);
        if (!open.empty()) {
          open.back().clean = open.back().clean && closed.clean;
          open.back().deepest = std::max(open.back().deepest, closed.deepest);
        }
      }
      if (!open.empty()) {
        Open& inner = open.back();
        inner.clean = inner.clean && ordinary;
        if (ordinary) inner.deepest = std::max(inner.deepest, step->depth);
        if (ordinary && step->depth == inner.base) {
          const std::size_t at = start_ + step->index;
          std::size_t& last = last_run[inner.pair];
          if (last != std::string_view::npos && runs[last].run.end == at) {
            ++runs[last].run.end;
          } else {
            last = runs.size();
            runs.push_back({inner.pair, {at, at + 1}});
          }
        }
      }
      if (ordinary && (byte == '(' || byte == '[' || byte == '{') && step->state == byte) {
        open.push_back({pairs_.size(), step->depth, step->depth, true});
        Pair& opened = pairs_.emplace_back();
        opened.open = start_ + step->index;
        last_run.push_back(std::string_view::npos);
      }
      previous_index = step->index;
      previous = *step;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const PairRun& left, const PairRun& right) {
      return left.pair < right.pair;
    });
    runs_.reserve(runs.size());
    for (const PairRun& entry : runs) {
      Pair& pair = pairs_[entry.pair];
      if (pair.run_count == 0) pair.first_run = runs_.size();
      ++pair.run_count;
      runs_.push_back(entry.run);
    }
  }

  // Whether `span`, a span of the same text, lies in the part walked.
  [[nodiscard]] bool covers(const SpanString& span) const {
    return span.start() >= start_ && span.stop() <= stop_;
  }

  // What a walk of `span` finds, when it is the inside of a bracket pair of the index or such a
  // pair whole.
  [[nodiscard]] std::optional<IndexedSpan> find(const SpanString& span) const {
    if (!covers(span)) return std::nullopt;
    if (span.start() > start_) {
      const Pair* pair = pair_opening_at(span.start() - 1);
      if (pair != nullptr && pair->close == span.stop()) {
        return IndexedSpan{pair->inside,
                           std::span(runs_).subspan(pair->first_run, pair->run_count)};
      }
    }
    const Pair* pair = pair_opening_at(span.start());
    if (pair != nullptr && pair->close + 1 == span.stop()) {
      // Its top level is the closing bracket alone, and the opening one counts a level.
      const SpanSummary summary{pair->inside.clean, true, pair->inside.deepest + 1};
      return IndexedSpan{summary, std::span(&pair->close_run, 1)};
    }
    return std::nullopt;
  }

 private:
  struct Pair {
    std::size_t open = 0;  // offsets in the whole text
    std::size_t close = 0;
    bool closed = false;
    SpanSummary inside;  // of the text between the brackets
    std::size_t first_run = 0;
    std::size_t run_count = 0;
    Run close_run{};
  };

  [[nodiscard]] const Pair* pair_opening_at(std::size_t offset) const {
    auto found = std::lower_bound(pairs_.begin(), pairs_.end(), offset,
                                  [](const Pair& pair, std::size_t at) { return pair.open < at; });
    if (found == pairs_.end() || found->open != offset || !found->closed) return nullptr;
    return &*found;
  }

  std::size_t start_;
  std::size_t stop_;
  std::vector<Pair> pairs_;  // in the order they open
  std::vector<Run> runs_;    // each pair's runs together, in order
};

// A text nested at least this deep is indexed when it is walked whole.
constexpr std::size_t kIndexedNesting = 16;

// The indexes of the deep parts of one text walked last.
class BracketIndexes {
 public:
  [[nodiscard]] std::optional<IndexedSpan> find(const SpanString& span) const {
    for (const std::unique_ptr<BracketIndex>& index : indexes_) {
      if (index == nullptr) continue;
      if (auto found = index->find(span)) return found;
    }
    return std::nullopt;
  }
  // Indexes `span`, walked whole and found nested `deepest` levels, unless it is shallow or lies
  // in an index already.
  void offer(const SpanString& span, std::size_t deepest) {
    if (deepest < kIndexedNesting) return;
    for (const std::unique_ptr<BracketIndex>& index : indexes_) {
      if (index != nullptr && index->covers(span)) return;
    }
    indexes_[next_] = std::make_unique<BracketIndex>(span);
    next_ = (next_ + 1) % indexes_.size();
  }

 private:
  std::array<std::unique_ptr<BracketIndex>, 4> indexes_;
  std::size_t next_ = 0;
};

}  // namespace

// What walks of one text found, made on the first walk of the text that has something to keep.
// Each statement is a text of its own, so the memo serves the statement's parse and goes with it.
struct WalkMemo {
  SummaryCache summaries;
  BracketIndexes indexes;
};

void WalkMemoDeleter::operator()(WalkMemo* memo) const { delete memo; }

namespace {

// The memo of the span's text, or nothing when it has none.
const WalkMemo* memo_of(const SpanString& span) {
  const auto* memo = span.walk_memo();
  return memo != nullptr ? memo->get() : nullptr;
}

// The memo of the span's text, made when it has none.
WalkMemo* kept_memo_of(const SpanString& span) {
  auto* memo = span.walk_memo();
  if (memo == nullptr) return nullptr;
  if (*memo == nullptr) memo->reset(new WalkMemo());
  return memo->get();
}

// What a walk of `span` found, kept for the next question about it.
void remember(const SpanString& span, const SpanSummary& summary) {
  if (span.empty()) return;
  if (WalkMemo* memo = kept_memo_of(span)) {
    memo->summaries.store(span, summary);
    memo->indexes.offer(span, summary.deepest);
  }
}

// The span's place in an index of its text, when one holds it.
std::optional<IndexedSpan> indexed(const SpanString& span) {
  const WalkMemo* memo = memo_of(span);
  return memo != nullptr ? memo->indexes.find(span) : std::nullopt;
}

// The summary of the span without a walk, when one is known.
std::optional<SpanSummary> known_summary(const SpanString& span) {
  const WalkMemo* memo = memo_of(span);
  if (memo == nullptr) return std::nullopt;
  if (const SpanSummary* known = memo->summaries.find(span)) return *known;
  if (auto found = memo->indexes.find(span)) return found->summary;
  return std::nullopt;
}

// Walks the whole span.
SpanSummary summarize(const SpanString& span) {
  if (auto known = known_summary(span)) return *known;
  SpanSummary summary;
  Traverser traverser(span);
  std::optional<TraverseStep> last;
  while (std::optional<TraverseStep> step = traverser.next()) {
    summary.clean = summary.clean && step->status == TraverseStatus::Ordinary;
    summary.deepest = std::max(summary.deepest, step->depth);
    last = step;
  }
  summary.whole = !last || (last->depth == 0 && last->status == TraverseStatus::Ordinary);
  remember(span, summary);
  return summary;
}

}  // namespace

Traverser::Traverser(SpanString span) : span_(std::move(span)), text_(span_.view()) {}

ParseResult<std::string> remove_comments(const SpanString& span) {
  const std::string_view text = span.view();
  std::string out;
  out.reserve(text.size());
  // The bytes kept come in runs between comments: each run is copied whole.
  std::size_t run_begin = 0;
  std::size_t run_end = 0;
  Traverser traverser(span);
  while (true) {
    if (const auto [from, count] = traverser.skip_plain(); count > 0) {
      if (from != run_end) {
        out.append(text.substr(run_begin, run_end - run_begin));
        run_begin = from;
      }
      run_end = from + count;
    }
    const std::optional<TraverseStep> step = traverser.next();
    if (!step) break;
    switch (step->status) {
      case TraverseStatus::UnmatchedCloser:
        return std::unexpected(ParsingException(std::string(kUnmatchedMessage),
                                                span.slice(step->index, step->index + 1)));
      case TraverseStatus::LineFeedInString:
        return std::unexpected(
            ParsingException("End of line in string.", span.slice(step->index, step->index)));
      case TraverseStatus::Ordinary:
        if (step->index != run_end) {
          out.append(text.substr(run_begin, run_end - run_begin));
          run_begin = step->index;
        }
        run_end = step->index + 1;
        break;
    }
  }
  out.append(text.substr(run_begin, run_end - run_begin));
  // Comment delimiters are ASCII, so only a text that was invalid to begin with needs repair.
  if (!support::utf8::is_valid(out)) return support::utf8::repair(out);
  return out;
}

// Room for the pieces of most cuts at once (a field's name and value, an operator's sides), not
// made one at a time: the parser cuts a text in a few pieces millions of times.
constexpr std::size_t kPiecesAtOnce = 4;

ParseResult<std::vector<SpanString>> split_raw(const SpanString& span, std::string_view separator) {
  if (separator.empty()) return std::vector<SpanString>{span};
  const bool is_word = std::all_of(separator.begin(), separator.end(), is_ascii_alphanumeric);
  const bool is_bar = separator == "|";
  const std::string_view text = span.view();
  const std::size_t length = text.size();
  // A span of an index whose walk fails nowhere is cut where its top level holds the separator,
  // when the separator's bytes open and close nothing (so its bytes are its own steps).
  const bool plain = std::none_of(separator.begin(), separator.end(), [](char byte) {
    return traverse_detail::kOpensOrCloses[static_cast<unsigned char>(byte)];
  });
  if (plain) {
    if (const std::optional<IndexedSpan> indexed_span = indexed(span);
        indexed_span && indexed_span->summary.clean) {
      std::vector<SpanString> pieces;
      pieces.reserve(kPiecesAtOnce);
      std::size_t piece_start = 0;
      for (const Run& run : indexed_span->top_level) {
        const std::size_t run_end = run.end - span.start();
        std::size_t at = std::max(run.begin - span.start(), piece_start);
        while (at < run_end) {
          // A cut begins in the run; the separator may reach past it.
          const std::size_t found =
              text.substr(0, std::min(length, run_end + separator.size() - 1)).find(separator, at);
          if (found == std::string_view::npos || found >= run_end) break;
          const std::size_t end = found + separator.size();
          const bool has_before = found > 0;
          const bool has_after = end < length;
          const bool kept = (is_bar && ((has_after && text[end] == '|') ||
                                        (has_before && text[found - 1] == '|'))) ||
                            (is_word && ((has_before && is_word_byte(text[found - 1])) ||
                                         (has_after && is_word_byte(text[end]))));
          if (kept) {
            at = found + 1;
            continue;
          }
          pieces.push_back(span.slice(piece_start, found));
          piece_start = end;
          at = end;
        }
      }
      pieces.push_back(span.slice(piece_start, length));
      return pieces;
    }
  }

  // Not written anywhere in a span whose walk fails nowhere: nothing to cut, and nothing to walk.
  if (text.find(separator) == std::string_view::npos) {
    const std::optional<SpanSummary> known = known_summary(span);
    if (known && known->clean) return std::vector<SpanString>{span};
  }
  std::vector<SpanString> pieces;
  pieces.reserve(kPiecesAtOnce);
  std::size_t piece_start = 0;
  SpanSummary summary;
  std::optional<TraverseStep> last;
  auto note = [&summary, &last](const TraverseStep& step) {
    summary.clean = summary.clean && step.status == TraverseStatus::Ordinary;
    summary.deepest = std::max(summary.deepest, step.depth);
    last = step;
  };
  Traverser traverser(span);
  while (true) {
    // Below the top level no byte is a cut, and a run of plain bytes changes nothing noted.
    if (traverser.depth() != 0) (void)traverser.skip_plain();
    const std::optional<TraverseStep> step = traverser.next();
    if (!step) break;
    const std::size_t at = step->index;
    if (step->status != TraverseStatus::Ordinary) {
      return std::unexpected(
          ParsingException(std::string(kUnmatchedMessage), span.slice(at, at + 1)));
    }
    note(*step);
    if (step->depth != 0) continue;
    const std::size_t end = at + separator.size();
    if (end > length || text.substr(at, separator.size()) != separator) continue;
    const bool has_before = at > 0;
    const bool has_after = end < length;
    if (is_bar && ((has_after && text[end] == '|') || (has_before && text[at - 1] == '|')))
      continue;
    if (is_word &&
        ((has_before && is_word_byte(text[at - 1])) || (has_after && is_word_byte(text[end])))) {
      continue;
    }
    pieces.push_back(span.slice(piece_start, at));
    // The separator's other bytes still drive the state machine; what they report is not looked at
    // here (only noted for the span's summary).
    for (std::size_t skipped = 1; skipped < separator.size(); ++skipped) {
      if (const std::optional<TraverseStep> inside = traverser.next()) note(*inside);
    }
    piece_start = end;
  }
  pieces.push_back(span.slice(piece_start, length));
  summary.whole = !last || (last->depth == 0 && last->status == TraverseStatus::Ordinary);
  remember(span, summary);
  return pieces;
}

ParseResult<std::vector<SpanString>> split(const SpanString& span, std::string_view separator) {
  ParseResult<std::vector<SpanString>> pieces = split_raw(span, separator);
  if (pieces) {
    for (SpanString& piece : *pieces) piece = strip(piece);
  }
  return pieces;
}

ParseResult<std::pair<SpanString, SpanString>> split_in_two(const SpanString& span,
                                                            std::string_view separator) {
  QUORVEL_TRY(std::vector<SpanString> pieces, split(span, separator));
  if (pieces.size() != 2) {
    return std::unexpected(ParsingException(
        "I expected string to be split by " + std::string(separator) + " in two.", span));
  }
  return std::pair{std::move((pieces)[0]), std::move((pieces)[1])};
}

ParseResult<std::pair<SpanString, std::optional<SpanString>>> split_in_one_or_two(
    const SpanString& span, std::string_view separator) {
  QUORVEL_TRY(std::vector<SpanString> pieces, split(span, separator));
  if (pieces.size() == 1) return std::pair{std::move((pieces)[0]), std::optional<SpanString>()};
  if (pieces.size() == 2) {
    return std::pair{std::move((pieces)[0]), std::optional<SpanString>(std::move((pieces)[1]))};
  }
  return std::unexpected(ParsingException(
      "String should have been split by " + std::string(separator) + " in 1 or 2 pieces.", span));
}

ParseResult<std::optional<std::pair<SpanString, SpanString>>> split_at_first(
    const SpanString& span, std::string_view separator) {
  QUORVEL_TRY(std::vector<SpanString> pieces, split_raw(span, separator));
  if (pieces.size() == 1) return std::nullopt;
  const std::size_t left_length = pieces.front().size();
  return std::pair{strip(span.slice(0, left_length)),
                   strip(span.slice(left_length + separator.size(), span.size()))};
}

ParseResult<std::vector<SpanString>> split_on_whitespace(const SpanString& span) {
  std::vector<SpanString> pieces{span};
  for (std::string_view separator : {" ", "\n", "\t"}) {
    std::vector<SpanString> finer;
    for (const SpanString& piece : pieces) {
      QUORVEL_TRY(std::vector<SpanString> cut, split_raw(piece, separator));
      finer.insert(finer.end(), std::make_move_iterator(cut.begin()),
                   std::make_move_iterator(cut.end()));
    }
    pieces = std::move(finer);
  }
  std::erase_if(pieces, [](const SpanString& piece) { return piece.empty(); });
  return pieces;
}

SpanString strip_spaces(const SpanString& span) {
  const std::string_view text = span.view();
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_strip_space(text[first])) ++first;
  while (last > first && is_strip_space(text[last - 1])) --last;
  return span.slice(first, last);
}

namespace {

// Peeling k parentheses off "((...(X)...))" walks the inner text once per level, which is quadratic
// in the nesting. Up to this many levels strip walks each inner text; past it, one walk of the text
// answers every deeper level.
constexpr std::size_t kWalkedLevels = 8;

// Answers is_whole for the inner texts that strip peels off `outer` (which begins with "(" and ends
// with ")"), from one walk over it. Level k's inner text lies between the k-th "(" of the leading
// run of "(" and whitespace and the k-th ")" of the trailing run. Its own walk is the walk of
// `outer` with k more entries on the stack until a ")" pops the k-th "(": before that, a "(" at the
// bottom acts like an empty stack, and the byte after the inner text is ")", which no look-ahead
// matches. Once that ")" comes first, the walks part and the caller walks the inner text itself.
class NestedWholeness {
 public:
  explicit NestedWholeness(const SpanString& outer) : outer_start_(outer.start()) {
    const std::string_view text = outer.view();
    for (std::size_t at = 0; at < text.size() && (text[at] == '(' || is_strip_space(text[at]));
         ++at) {
      if (text[at] == '(') opens_.push_back(at);
    }
    for (std::size_t at = text.size(); at-- > 0 && (text[at] == ')' || is_strip_space(text[at]));) {
      if (text[at] == ')') closes_.push_back(at);
    }
    std::size_t levels = std::min(opens_.size(), closes_.size());
    while (levels > 0 && opens_[levels - 1] >= closes_[levels - 1]) --levels;
    opens_.resize(levels);
    closes_.resize(levels);
    first_pop_.assign(levels, std::string_view::npos);
    last_before_close_.assign(levels, std::nullopt);
    if (levels == 0) return;

    std::size_t open_levels = levels;  // leading "(" still on the stack
    std::size_t pending =
        levels;  // levels whose closing ")" the walk has not reached, innermost last
    std::optional<TraverseStep> previous;
    Traverser traverser(outer);
    while (const std::optional<TraverseStep> step = traverser.next()) {
      for (; pending > 0 && closes_[pending - 1] <= step->index; --pending) {
        last_before_close_[pending - 1] = previous;
      }
      // Within the leading run the stack only grows.
      if (step->status == TraverseStatus::Ordinary && step->index > opens_.back()) {
        for (; open_levels > step->depth; --open_levels) first_pop_[open_levels - 1] = step->index;
      }
      previous = step;
    }
    for (; pending > 0; --pending) last_before_close_[pending - 1] = previous;
  }

  // is_whole of `inner`, the inner text at `level` (from 1); nothing when the one walk cannot tell.
  [[nodiscard]] std::optional<bool> is_whole_at(std::size_t level, const SpanString& inner) const {
    if (level == 0 || level > opens_.size()) return std::nullopt;
    const std::size_t open = opens_[level - 1];
    const std::size_t close = closes_[level - 1];
    if (inner.start() != outer_start_ + open + 1 || inner.stop() != outer_start_ + close) {
      return std::nullopt;
    }
    if (first_pop_[level - 1] < close) return std::nullopt;
    // With no step inside, the last step is this level's "(", reported at this level's depth.
    const std::optional<TraverseStep>& last = last_before_close_[level - 1];
    return last && last->status == TraverseStatus::Ordinary && last->depth == level;
  }

 private:
  std::size_t outer_start_;
  std::vector<std::size_t> opens_;      // offsets of the leading "(", outermost first
  std::vector<std::size_t> closes_;     // offsets of the trailing ")", outermost first
  std::vector<std::size_t> first_pop_;  // where each leading "(" is first closed, or npos
  std::vector<std::optional<TraverseStep>> last_before_close_;  // last step before each ")"
};

}  // namespace

SpanString strip(const SpanString& span) {
  SpanString current = strip_spaces(span);
  std::optional<NestedWholeness> nested;
  std::size_t nested_level = 0;
  for (std::size_t pass = 0;; ++pass) {
    const std::string_view text = current.view();
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return current;
    SpanString inner = current.slice(1, text.size() - 1);
    std::optional<bool> whole;
    if (pass >= kWalkedLevels) {
      if (!nested) {
        nested.emplace(current);
        nested_level = 0;
      }
      whole = nested->is_whole_at(++nested_level, inner);
      if (!whole) nested.reset();
    }
    if (!whole) whole = is_whole(inner);
    if (!*whole) return current;
    current = strip_spaces(inner);
  }
}

bool is_whole(const SpanString& span) { return summarize(span).whole; }

std::size_t nesting_depth(const SpanString& span) { return summarize(span).deepest; }

bool walks_cleanly(const SpanString& span) { return summarize(span).clean; }

}  // namespace quorvel::parser

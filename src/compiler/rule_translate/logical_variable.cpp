// The synonym log's shared entries.
#include "compiler/rule_translate/logical_variable.h"

#include <algorithm>
#include <utility>

namespace quorvel::compiler::rule_translate {

// Each given variable is a plain entry with nothing shared under it, so the nesting depth stays 0.
SynonymLog::SynonymLog(std::initializer_list<LogicalVariable> variables) {
  for (const LogicalVariable& variable : variables) entries_.push_back(Entry{variable, nullptr});
  size_ = variables.size();
}

void SynonymLog::add(LogicalVariable replaced, const SynonymLog& earlier) {
  entries_.push_back(Entry{std::move(replaced), nullptr});
  // `size_` counts every variable reachable through shared logs, so `entries` can reserve exactly.
  size_ += 1 + earlier.size_;
  // An empty earlier log adds nothing, so no shared pointer is kept.
  if (earlier.size_ == 0) return;
  // Earlier is shared while its depth plus one stays under kMaxNesting. For example, an earlier
  // log nested 63 deep is shared, while one nested 64 deep is flattened below.
  if (earlier.nesting_ + 1 < kMaxNesting) {
    entries_.back().earlier = std::make_shared<const SynonymLog>(earlier);
    nesting_ = std::max(nesting_, earlier.nesting_ + 1);
    return;
  }
  // Flattening copies earlier's variables as plain entries, so this log's depth does not grow past
  // the limit.
  std::vector<LogicalVariable> copied;
  earlier.append_entries(copied);
  for (LogicalVariable& variable : copied) entries_.push_back(Entry{std::move(variable), nullptr});
}

std::vector<LogicalVariable> SynonymLog::entries() const {
  std::vector<LogicalVariable> variables;
  variables.reserve(size_);
  append_entries(variables);
  return variables;
}

// Walks depth-first in the same order as `entries`, stopping at the first user variable instead of
// building the whole list.
const LogicalVariable* SynonymLog::first_user_variable() const {
  for (const Entry& entry : entries_) {
    if (entry.variable.is_user_variable) return &entry.variable;
    if (entry.earlier != nullptr) {
      if (const LogicalVariable* found = entry.earlier->first_user_variable()) return found;
    }
  }
  return nullptr;
}

// Each entry is followed by everything shared under it, giving the logged order.
void SynonymLog::append_entries(std::vector<LogicalVariable>& variables) const {
  for (const Entry& entry : entries_) {
    variables.push_back(entry.variable);
    if (entry.earlier != nullptr) entry.earlier->append_entries(variables);
  }
}

}  // namespace quorvel::compiler::rule_translate

// `LogicalVariable`: a variable that elimination replaced by another one, kept in the rule's
// synonym log together with the predicate of the rule it stood in.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/name_set.h"

namespace quorvel::compiler::rule_translate {

// Internal variables are the "x_" names the allocator makes; users may not write such names.
[[nodiscard]] inline bool is_internal_variable(std::string_view name) {
  return name.size() >= 2 && name.starts_with("x_");
}

struct LogicalVariable {
  std::string var_name;
  std::string predicate_name;
  bool is_user_variable = true;

  [[nodiscard]] static LogicalVariable of(std::string_view var_name,
                                          std::string_view predicate_name) {
    return {std::string(var_name), std::string(predicate_name), !is_internal_variable(var_name)};
  }

  friend bool operator==(const LogicalVariable&, const LogicalVariable&) = default;
};

// The variables that elimination replaced by one variable, in the order they were logged. Each
// replacement logs the replaced variable followed by everything logged under it; that earlier log
// is shared, not copied, so that a chain of n replacements logs in n steps rather than n^2. Shared
// logs nest at most `kMaxNesting` deep (deeper ones are copied), so that reading or destroying a
// log never recurses far.
class SynonymLog {
 public:
  SynonymLog() = default;
  SynonymLog(std::initializer_list<LogicalVariable> variables);

  // Logs `replaced` followed by what `earlier` holds.
  void add(LogicalVariable replaced, const SynonymLog& earlier);

  [[nodiscard]] std::vector<LogicalVariable> entries() const;
  // The first of `entries` that is a user's variable, found without listing them; null for none.
  [[nodiscard]] const LogicalVariable* first_user_variable() const;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::size_t kMaxNesting = 64;

  struct Entry {
    LogicalVariable variable;
    // What was logged under `variable` when it was replaced; null for none.
    std::shared_ptr<const SynonymLog> earlier;
  };

  void append_entries(std::vector<LogicalVariable>& variables) const;

  std::vector<Entry> entries_;
  std::size_t size_ = 0;
  std::size_t nesting_ = 0;
};

using support::NameHash;

// Variable to the variables elimination replaced by it. Only looked up, or read whole into
// ordered containers: its order never reaches what is written.
using SynonymLogs = std::unordered_map<std::string, SynonymLog, NameHash, std::equal_to<>>;

}  // namespace quorvel::compiler::rule_translate

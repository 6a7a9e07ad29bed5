// A few built programs per thread, the most recently used first; a request changes a program
// only in its per-request state, which is reset before the program serves the next request.
#include "python/program_cache.h"

#include <cstddef>
#include <list>
#include <utility>

#include "parser/keys.h"

namespace quorvel::python {
namespace {

// Bounded in number and in source size, since a program takes about a hundred times its source
// in memory.
constexpr std::size_t kMaxPrograms = 4;
constexpr std::size_t kMaxSourceBytes = std::size_t{1} << 19;  // all kept sources together

struct Entry {
  std::string source;
  std::optional<std::string> engine;
  std::optional<std::vector<std::string>> roots;
  BuiltProgram built;
};

std::list<Entry>& entries() {
  thread_local std::list<Entry> kept;
  return kept;
}

}  // namespace

bool reads_files(const parser::Json& tree) {
  const parser::Json* imported = tree.find(keys::kImportedPredicates);
  return tree.contains(keys::kPredicateNames) ||
         (imported != nullptr && !(imported->is_array() && imported->as_array().empty()));
}

BuiltProgram* cached_program(const std::string& source, const std::optional<std::string>& engine,
                             const std::optional<std::vector<std::string>>& roots) {
  std::list<Entry>& kept = entries();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->source != source || it->engine != engine || it->roots != roots) continue;
    kept.splice(kept.begin(), kept, it);
    kept.front().built.program.reset_request_state();
    return &kept.front().built;
  }
  return nullptr;
}

BuiltProgram* keep_program(const std::string& source, const std::optional<std::string>& engine,
                           const std::optional<std::vector<std::string>>& roots, bool reads_files,
                           std::optional<BuiltProgram>& fresh) {
  if (source.size() > kMaxSourceBytes || reads_files) return &*fresh;
  std::list<Entry>& kept = entries();
  std::size_t kept_bytes = source.size();
  for (const Entry& entry : kept) kept_bytes += entry.source.size();
  while (!kept.empty() && (kept.size() == kMaxPrograms || kept_bytes > kMaxSourceBytes)) {
    kept_bytes -= kept.back().source.size();
    kept.pop_back();
  }
  kept.push_front(Entry{source, engine, roots, std::move(*fresh)});
  fresh.reset();
  return &kept.front().built;
}

}  // namespace quorvel::python

// A few built programs for the whole process, the most recently used first, under one lock held
// only to look up and to keep: a program is shared, never changed, and lives while a call uses it.
#include "python/program_cache.h"

#include <cstddef>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

#include "compiler/dialects/query_forms.h"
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
  bool loops = false;
  // QUORVEL_PLAIN_FORMS when it was built: the program keeps what its forms decided (the rules
  // inlined into a negation), so one process that compares the forms with the plain form builds
  // it once for each.
  std::string plain_forms;
  std::shared_ptr<const BuiltProgram> built;

  [[nodiscard]] bool is_for(const std::string& other_source,
                            const std::optional<std::string>& other_engine,
                            const std::optional<std::vector<std::string>>& other_roots,
                            bool other_loops) const {
    return source == other_source && engine == other_engine && roots == other_roots &&
           loops == other_loops && plain_forms == compiler::dialects::plain_forms_setting();
  }
};

// The kept programs with the lock that guards them.
struct Kept {
  std::mutex mutex;
  std::list<Entry> entries;
};

Kept& kept() {
  static Kept programs;
  return programs;
}

}  // namespace

bool reads_files(const parser::Json& tree) {
  const parser::Json* imported = tree.find(keys::kImportedPredicates);
  return tree.contains(keys::kPredicateNames) ||
         (imported != nullptr && !(imported->is_array() && imported->as_array().empty()));
}

std::shared_ptr<const BuiltProgram> cached_program(
    const std::string& source, const std::optional<std::string>& engine,
    const std::optional<std::vector<std::string>>& roots, bool loops) {
  Kept& programs = kept();
  std::lock_guard lock(programs.mutex);
  std::list<Entry>& entries = programs.entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!it->is_for(source, engine, roots, loops)) continue;
    entries.splice(entries.begin(), entries, it);
    return entries.front().built;
  }
  return nullptr;
}

void keep_program(const std::string& source, const std::optional<std::string>& engine,
                  const std::optional<std::vector<std::string>>& roots, bool loops, bool read_files,
                  std::shared_ptr<const BuiltProgram> built) {
  if (source.size() > kMaxSourceBytes || read_files) return;
  Kept& programs = kept();
  // The programs let go are destroyed after the lock is released.
  std::list<Entry> dropped;
  std::lock_guard lock(programs.mutex);
  std::list<Entry>& entries = programs.entries;
  // Another thread may have built the same program meanwhile: the one kept is replaced.
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->is_for(source, engine, roots, loops)) {
      dropped.splice(dropped.end(), entries, it);
      break;
    }
  }
  std::size_t kept_bytes = source.size();
  for (const Entry& entry : entries) kept_bytes += entry.source.size();
  while (!entries.empty() && (entries.size() == kMaxPrograms || kept_bytes > kMaxSourceBytes)) {
    kept_bytes -= entries.back().source.size();
    dropped.splice(dropped.end(), entries, std::prev(entries.end()));
  }
  entries.push_front(Entry{source, engine, roots, loops,
                           std::string(compiler::dialects::plain_forms_setting()),
                           std::move(built)});
}

}  // namespace quorvel::python

// Imports: reading imported program files once per call, prefixing their predicates, resolving
// local names to internal ones, and joining every imported file's rules into the main program.
#include "parser/imports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/try.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace quorvel::parser {
namespace {

ParsingException error_over(std::string message, std::string text) {
  return ParsingException(std::move(message), SpanString(std::move(text)));
}

// The message comes back as a std::string, so it is copied out before `buffer` goes out of scope,
// whichever of the two places the text lives in.
std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

// The whole file as text, or the reason it cannot be read.
std::expected<std::string, std::string> read_file(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::unexpected(system_error_text(errno));
  std::string content;
  char buffer[1 << 16];
  // Reads in 64 KiB chunks until read() answers 0 at end of file, retrying a read interrupted by a
  // signal.
  while (true) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close(), which may set errno again.
      const int code = errno;
      ::close(descriptor);
      return std::unexpected(system_error_text(code));
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  // The UTF-8 check runs once on the whole content, so a character split across two chunks is not
  // judged half-read.
  if (!support::utf8::is_valid(content)) return std::unexpected("the file is not valid UTF-8 text");
  return content;
}

bool entry_exists(const std::string& path) {
  // The system reads a path only up to a NUL byte, which would name another entry.
  if (path.find('\0') != std::string::npos) return false;
  // This overload of exists reports errors through `error` and does not throw; an entry that
  // cannot be checked counts as absent.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error) && !error;
}

// Splits at every dot and keeps empty parts: "lib.util.Pred" gives {"lib", "util", "Pred"}, "a..b"
// gives {"a", "", "b"}, and "" gives {""}. The result is never empty, which parts.back() in
// parse_import and parts.size() - 1 in prefix_predicates rely on.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool starts_with_uppercase(std::string_view text) {
  if (text.empty()) return false;
  support::utf8::Decoded first = support::utf8::decode(text, 0);
  // For ASCII only 'A' to 'Z' count; other code points count only when they decode validly and
  // Unicode calls them uppercase.
  if (first.code_point < 0x80) return first.code_point >= 'A' && first.code_point <= 'Z';
  return first.valid && support::unicode::is_uppercase(first.code_point);
}

// "util" -> "Util": the first byte upper-cased, other ASCII letters lower-cased, when the part
// begins with a one-byte character; otherwise the part unchanged.
std::string capitalised(std::string_view part) {
  std::string out(part);
  // A part whose first byte is not ASCII is returned whole, even if its later letters are ASCII
  // capitals: "lIB" becomes "Lib", but a part beginning with a multi-byte letter stays as it is.
  if (out.empty() || static_cast<unsigned char>(out[0]) >= 0x80) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_statement_identifier_character(char32_t code_point) {
  if (code_point == '_' || code_point == '\'') return true;
  // The code points 0x2080 to 0x209C also count as identifier characters, so a name written with
  // them stays one run.
  if (code_point >= 0x2080 && code_point <= 0x209C) return true;
  if (code_point < 0x80) {
    // OR-ing 0x20 folds 'A'–'Z' onto 'a'–'z', so a single range test covers both cases.
    return (code_point >= '0' && code_point <= '9') ||
           ((code_point | 0x20) >= 'a' && (code_point | 0x20) <= 'z');
  }
  return support::unicode::is_alphabetic(code_point) || support::unicode::is_numeric(code_point);
}

// Calls `visit(piece, is_run)` on the text in order: each identifier run outside double quotes
// whole, with is_run true, and every other character by itself.
template <typename Visit>
void for_each_statement_piece(std::string_view text, Visit visit) {
  // The quote flag flips on each valid '"', and the quote itself is visited as a lone character.
  // For `Foo("Foo") x`, the runs are "Foo" and "x"; the quoted "Foo" goes by letter by letter, so
  // it is never renamed.
  bool quoted = false;
  std::size_t at = 0;
  while (at < text.size()) {
    support::utf8::Decoded decoded = support::utf8::decode(text, at);
    if (decoded.code_point == '"' && decoded.valid) quoted = !quoted;
    if (quoted || !decoded.valid || !is_statement_identifier_character(decoded.code_point)) {
      visit(text.substr(at, decoded.length), false);
      at += decoded.length;
      continue;
    }
    const std::size_t start = at;
    // The first character is already known to be an identifier character, so each run has at least
    // one.
    while (at < text.size()) {
      support::utf8::Decoded next = support::utf8::decode(text, at);
      if (!next.valid || !is_statement_identifier_character(next.code_point)) break;
      at += next.length;
    }
    visit(text.substr(start, at - start), true);
  }
}

// Replaces whole identifier runs outside double quotes; answers the text and the count.
std::pair<std::string, std::size_t> rename_in_statement(std::string_view text,
                                                        std::string_view old_name,
                                                        std::string_view new_name) {
  // Only whole runs match: renaming "P" to "Util_P" in `P(x), PQ(y), "P"` gives `Util_P(x), PQ(y),
  // "P"` with a count of 1.
  std::string out;
  out.reserve(text.size());
  std::size_t count = 0;
  for_each_statement_piece(text, [&](std::string_view piece, bool is_run) {
    if (is_run && piece == old_name) {
      out.append(new_name);
      ++count;
    } else {
      out.append(piece);
    }
  });
  return {std::move(out), count};
}

// One import record with the prefix its file was given.
struct ImportedName {
  const std::string& file;
  const std::string& predicate;
  const std::string& local;  // the synonym, else the predicate
  const std::string& prefix;
};

ImportedName imported_name(const Json& record, const ImportCaches& caches) {
  const std::string& file = record.at(keys::kFile).as_str();
  const std::string& predicate = record.at(keys::kPredicateName).as_str();
  const Json& synonym = record.at(keys::kSynonym);
  // A synonym that is not a string (null when there was no " as ") leaves the predicate's own name
  // as the local name; at() faults if the file was never put into parsed_files.
  return {file, predicate, synonym.is_str() ? synonym.as_str() : predicate,
          caches.parsed_files.at(file).at(keys::kPredicatesPrefix).as_str()};
}

bool is_assertion(const Json& rule) {
  const std::string* name = find_head_predicate_name(rule);
  return name != nullptr && *name == "@Assert";
}

// Calls `visit` with each argument name of a functor application, @Make(F, G, {A: B}) (the
// names in its third argument's record): the only record fields that name predicates. Every
// other field is a column, whatever predicate it is named like.
template <class Visit>
void for_each_functor_argument_name(Json& rule, Visit&& visit) {
  if (!rule.is_object()) return;
  Json* head = rule.find_mut(keys::kHead);
  if (head == nullptr || !head->is_object()) return;
  const Json* name = head->find(keys::kPredicateName);
  // Only a head named "@Make" qualifies. Any node along the path head.record.field_value[field ==
  // 2].value.expression.record.field_value that is missing or of the wrong kind skips the rule or
  // that field silently.
  if (name == nullptr || !name->is_str() || name->as_str() != "@Make") return;
  Json* record = head->find_mut(keys::kRecord);
  Json* fields =
      record != nullptr && record->is_object() ? record->find_mut(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array()) return;
  for (Json& field : fields->as_array_mut()) {
    const Json* position = field.is_object() ? field.find(keys::kField) : nullptr;
    // The position is accepted as the integer 2 or as the string "2".
    if (position == nullptr || !((position->is_int() && position->as_int() == 2) ||
                                 (position->is_str() && position->as_str() == "2"))) {
      continue;
    }
    Json* value = field.find_mut(keys::kValue);
    Json* expression =
        value != nullptr && value->is_object() ? value->find_mut(keys::kExpression) : nullptr;
    Json* arguments = expression != nullptr && expression->is_object()
                          ? expression->find_mut(keys::kRecord)
                          : nullptr;
    Json* entries = arguments != nullptr && arguments->is_object()
                        ? arguments->find_mut(keys::kFieldValue)
                        : nullptr;
    if (entries == nullptr || !entries->is_array()) continue;
    for (Json& entry : entries->as_array_mut()) {
      Json* argument = entry.is_object() ? entry.find_mut(keys::kField) : nullptr;
      if (argument != nullptr && argument->is_str()) visit(*argument);
    }
  }
}

}  // namespace

ParseResult<void> parse_import(const SpanString& statement, ImportCaches& caches,
                               const std::vector<std::string>& import_chain,
                               const std::vector<std::string>& import_roots, FileImports& imports) {
  // Drops the 7 bytes of "import ", so the statement must begin with exactly those.
  const std::string text(statement.view().substr(7));  // after "import "
  std::string path_text = text;
  std::optional<std::string> synonym;
  // "lib.util.Pred as P" gives the path text "lib.util.Pred" and the synonym "P"; a second " as "
  // anywhere after the first is refused.
  if (std::size_t as = text.find(" as "); as != std::string::npos) {
    if (text.find(" as ", as + 1) != std::string::npos) {
      return std::unexpected(error_over("Too many as", text));
    }
    path_text = text.substr(0, as);
    synonym = text.substr(as + 4);
  }
  std::vector<std::string_view> parts = split_dots(path_text);
  // The last part must be a predicate: "import lib.util" ends in the lowercase "util" and is
  // refused.
  if (!starts_with_uppercase(parts.back())) {
    return std::unexpected(error_over("One import per predicate please.", text));
  }
  const std::string predicate(parts.back());
  std::string import_path;
  // Everything before the last part, rejoined with dots: "lib.util.Pred" gives the import path
  // "lib.util". A single part leaves it empty.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) import_path += '.';
    import_path += parts[i];
  }

  const Json* program = nullptr;
  // The cache is tried before the in-progress set, so a file reached along two import paths is
  // parsed once and not taken for a cycle.
  if (auto parsed = caches.parsed_files.find(import_path); parsed != caches.parsed_files.end()) {
    program = &parsed->second;
  } else if (caches.files_in_progress.contains(import_path)) {
    std::string chain;
    // For a chain {"a", "b"} importing "a" again, the message reads "a->b->a".
    for (const std::string& file : import_chain) chain += file + "->";
    return std::unexpected(
        error_over("Circular imports are not allowed: " + chain + import_path, import_path));
  } else if (import_chain.size() > kMaxImportDepth) {
    return std::unexpected(error_over("Imports are nested too deeply: the parser follows at most " +
                                          std::to_string(kMaxImportDepth) +
                                          " levels of imported files.",
                                      import_path));
  } else {
    // The file is marked before it is parsed, so an import that leads back to it meets the mark
    // and is reported as circular.
    caches.files_in_progress.insert(import_path);
    std::string file_name = import_path;
    // "lib.util" becomes "lib/util.p".
    for (char& c : file_name) {
      if (c == '.') c = '/';
    }
    file_name += ".p";
    // With no roots given, a single empty root tries the path exactly as written, which the system
    // resolves against the working directory.
    const std::vector<std::string> no_roots{std::string()};
    const std::vector<std::string>& roots = import_roots.empty() ? no_roots : import_roots;
    // The first root holding the entry wins; a read failure there is an error and does not fall
    // through to later roots.
    for (const std::string& root : roots) {
      const std::string candidate =
          root.empty() ? file_name : (std::filesystem::path(root) / file_name).string();
      if (!entry_exists(candidate)) continue;
      auto content = read_file(candidate);
      if (!content) {
        return std::unexpected(error_over("Failed to read file: " + content.error(), candidate));
      }
      QUORVEL_TRY(auto parsed,
                  parse_file_internal(*content, import_path, caches, import_chain, import_roots));
      // The file's own prefix goes into caches.prefixes, so prefix_predicates lengthens any later
      // file's prefix that would collide with it.
      caches.files_in_progress.erase(import_path);
      program = &caches.parsed_files.insert_or_assign(import_path, std::move(parsed)).first->second;
      caches.prefixes.insert(program->at(keys::kPredicatesPrefix).as_str());
      break;
    }
    // No root held the file.
    if (program == nullptr) {
      return std::unexpected(error_over("Imported file not found: " + file_name,
                                        "import " + import_path + ".<PREDICATE>"));
    }
  }

  Json::Object record;
  record.emplace(keys::kFile, Json(import_path));
  record.emplace(keys::kPredicateName, Json(predicate));
  // No " as " gives a null synonym, which imported_name turns into the predicate's own name.
  record.emplace(keys::kSynonym, synonym ? Json(*synonym) : Json());
  imports.records.push_back(Json(std::move(record)));
  // Each import path's defined names are gathered once per FileImports, however many of its
  // predicates are imported.
  if (!imports.defined_by.contains(import_path)) {
    imports.defined_by.emplace(import_path, defined_or_made_predicates(program->at(keys::kRule)));
  }
  return {};
}

std::size_t rename_predicate(Json& rule, std::string_view old_name, std::string_view new_name) {
  // Whether the rule is an assertion is judged before any renaming, and only an assertion's
  // statement texts are rewritten.
  const bool assertion = is_assertion(rule);
  std::size_t count = 0;
  auto rename = [&](Json& value) {
    if (value.as_str() == old_name) {
      value = Json(new_name);
      ++count;
    }
  };
  for_each_functor_argument_name(rule, rename);
  walk_objects(rule, [&](Json& node) {
    if (Json* value = node.find_mut(keys::kPredicateName); value != nullptr && value->is_str()) {
      rename(*value);
    }
    if (assertion) {
      Json* statement = node.find_mut(keys::kTheString);
      if (statement != nullptr && statement->is_str()) {
        auto [rewritten, replaced] = rename_in_statement(statement->as_str(), old_name, new_name);
        if (replaced > 0) {
          Json before = std::move(*statement);
          *statement = Json(std::move(rewritten));
          // The source text is kept only at the first rewrite, so after several renamings it still
          // holds the text as written.
          if (!node.contains(keys::kStatementSource)) {
            node.set(keys::kStatementSource, std::move(before));
          }
          count += replaced;
        }
      }
    }
  });
  return count;
}

PredicateRenamer::PredicateRenamer(Json& rules) {
  for (Json& rule : rules.as_array_mut()) {
    for_each_functor_argument_name(rule,
                                   [&](Json& value) { names_[value.as_str()].push_back(&value); });
    walk_objects(rule, [&](Json& node) {
      Json* value = node.find_mut(keys::kPredicateName);
      if (value != nullptr && value->is_str()) names_[value->as_str()].push_back(value);
      // Texts of every rule are filed: whether a rule is an assertion is judged at each renaming.
      const Json* statement = node.find(keys::kTheString);
      if (statement != nullptr && statement->is_str()) file_statement({&node, &rule});
    });
  }
}

void PredicateRenamer::file_statement(const Statement& statement) {
  // A text is filed once for each run it contains, so `Foo(x), Foo(y)` is filed twice under "Foo"
  // and once each under "x" and "y".
  const std::string& text = statement.object->at(keys::kTheString).as_str();
  for_each_statement_piece(text, [&](std::string_view run, bool is_run) {
    if (!is_run) return;
    auto found = statements_.find(run);
    if (found == statements_.end()) found = statements_.emplace(std::string(run), 0).first;
    found->second.push_back(statement);
  });
}

std::size_t PredicateRenamer::rename(std::string_view old_name, std::string_view new_name) {
  std::size_t count = 0;
  // Texts first: rename_predicate judges a rule an assertion before renaming its head.
  if (auto found = statements_.find(old_name); found != statements_.end()) {
    // The bucket is taken out whole, and only holders that were not rewritten go back under the
    // old name.
    std::vector<Statement> holders = std::move(found->second);
    statements_.erase(found);
    // A text holding the run twice, or filed again after an earlier renaming, is renamed once.
    std::sort(holders.begin(), holders.end(),
              [](const Statement& a, const Statement& b) { return a.object < b.object; });
    holders.erase(
        std::unique(holders.begin(), holders.end(),
                    [](const Statement& a, const Statement& b) { return a.object == b.object; }),
        holders.end());
    std::vector<Statement> kept;  // texts of other rules, still holding the old name
    for (const Statement& holder : holders) {
      if (!is_assertion(*holder.rule)) {
        kept.push_back(holder);
        continue;
      }
      Json& statement = holder.object->at_mut(keys::kTheString);
      auto [rewritten, replaced] = rename_in_statement(statement.as_str(), old_name, new_name);
      // A filing whose text no longer holds the old run, for example one rewritten through another
      // holder of the same object, is dropped.
      if (replaced == 0) continue;
      Json before = std::move(statement);
      statement = Json(std::move(rewritten));
      if (!holder.object->contains(keys::kStatementSource)) {
        holder.object->set(keys::kStatementSource, std::move(before));
      }
      count += replaced;
      // The rewritten text is filed again under each of its runs, so a later renaming of the new
      // name, or of any other run it holds, finds it.
      file_statement(holder);
    }
    if (!kept.empty()) {
      std::vector<Statement>& bucket = statements_[std::string(old_name)];
      bucket.insert(bucket.end(), kept.begin(), kept.end());
    }
  }
  // Every holder is set to the new name and moved into that name's bucket. With three holders of
  // "P", renaming it to "Util_P" adds 3 to the count and leaves them filed under "Util_P".
  if (auto found = names_.find(old_name); found != names_.end()) {
    std::vector<Json*> holders = std::move(found->second);
    names_.erase(found);
    auto target = names_.find(new_name);
    if (target == names_.end()) target = names_.emplace(std::string(new_name), 0).first;
    for (Json* value : holders) {
      *value = Json(new_name);
      target->second.push_back(value);
    }
    count += holders.size();
  }
  return count;
}

ParseResult<std::string> prefix_predicates(Json& rules, std::string_view file_name,
                                           const ImportCaches& caches) {
  const std::set<std::string>& taken = caches.prefixes;
  std::vector<std::string_view> parts = split_dots(file_name);
  // On a collision, earlier parts are prepended without a separator: for "a.b.c" the tries are
  // "C_", then "bC_", then "abC_". Once the first part has been added and the prefix is still
  // taken, the call fails.
  std::size_t index = parts.size() - 1;
  std::string prefix = capitalised(parts[index]) + "_";
  // A colliding prefix takes the earlier parts of the path, unchanged, down to the first one.
  while (taken.contains(prefix)) {
    if (index == 0)
      return std::unexpected(error_over("Import paths equal modulo _ and /.", prefix));
    --index;
    prefix.insert(0, parts[index]);
  }
  PredicateRenamer renamer(rules);
  for (const std::string& name : defined_or_made_predicates(rules)) {
    // Names beginning with '@', and "++?", keep their names.
    if (name.starts_with('@') || name == "++?") continue;
    renamer.rename(name, prefix + name);
  }
  return prefix;
}

ParseResult<void> resolve_imports(Json& rules, const FileImports& imports,
                                  const ImportCaches& caches) {
  // The renamer indexes every node of every rule: not worth it for a file that imports nothing.
  if (imports.records.as_array().empty()) return {};
  PredicateRenamer renamer(rules);
  for (const Json& record : imports.records.as_array()) {
    const ImportedName name = imported_name(record, caches);
    // The prefix comes from the imported file's parsed program.
    if (name.prefix.empty()) return std::unexpected(error_over("Empty import prefix", name.file));
    const std::string internal = name.prefix + name.predicate;
    // For "import lib.util.Pred as P" with the prefix "Util_", every "P" in the importer becomes
    // "Util_Pred".
    const std::size_t count = renamer.rename(name.local, internal);
    const std::set<std::string>& defined = imports.defined_by.at(name.file);
    // The imported file's names were gathered after its own prefixing, so either the prefixed or
    // the bare name counts as defined. This check comes before the one for use.
    if (!defined.contains(internal) && !defined.contains(name.predicate)) {
      return std::unexpected(
          error_over("Predicate imported but not defined.", name.file + " -> " + name.predicate));
    }
    if (count == 0) {
      return std::unexpected(
          error_over("Predicate imported but not used.", name.file + " -> " + name.local));
    }
  }
  return {};
}

Json build_predicate_names(const Json& rules, const FileImports& imports,
                           const ImportCaches& caches) {
  Json::Object names;
  // With no file imported there is nothing to name: a file of facts by the ten thousand would
  // gather its names for nothing.
  if (caches.parsed_files.empty() && imports.records.as_array().empty()) {
    return Json(std::move(names));
  }
  // Imported predicates are shown by their local names, and those local names then count as
  // claimed by the main file.
  std::set<std::string> main_names = defined_predicates(rules);
  for (const Json& record : imports.records.as_array()) {
    const ImportedName name = imported_name(record, caches);
    names.insert_or_assign(name.prefix + name.predicate, Json(name.local));
    main_names.insert(name.local);
  }
  // Other names of imported files are shown short when no other file or the main file claims it.
  std::map<std::string, std::vector<std::string>> by_short_name;
  for (const auto& [path, program] : caches.parsed_files) {
    const std::string& prefix = program.at(keys::kPredicatesPrefix).as_str();
    if (prefix.empty()) continue;
    for (const std::string& name : defined_or_made_predicates(program.at(keys::kRule))) {
      // The length test keeps the short name non-empty, and names already mapped to local names
      // are skipped.
      if (name.size() > prefix.size() && name.starts_with(prefix) && !names.contains(name)) {
        by_short_name[name.substr(prefix.size())].push_back(name);
      }
    }
  }
  for (const auto& [short_name, group] : by_short_name) {
    if (group.size() == 1 && !main_names.contains(short_name)) {
      // emplace keeps any entry already present under that name.
      names.emplace(group.front(), Json(short_name));
    }
  }
  return Json(std::move(names));
}

ParseResult<void> join_imported_rules(Json& rules, ImportCaches& caches) {
  if (caches.parsed_files.empty()) return {};
  // Starts from the main file's names, and each file's names join the set after they have been
  // checked, so a later file is checked against the main file and every file before it.
  std::set<std::string> seen = defined_predicates(rules);
  for (const auto& [path, program] : caches.parsed_files) {
    const Json& imported = program.at(keys::kRule);
    std::set<std::string> names = defined_predicates(imported);
    for (const std::string& name : names) {
      // Empty names and names beginning with '@' may be defined by more than one file.
      if (!name.empty() && !name.starts_with('@') && seen.contains(name)) {
        return std::unexpected(error_over("Predicate from file is overridden by importer.", name));
      }
    }
    seen.merge(names);
    std::string file_name = path;
    std::ranges::replace(file_name, '.', '/');
    // The current size of the rules is the index of the first rule appended for this file, and the
    // imported count is how many follow.
    caches.joined_files.push_back(
        {file_name + ".p", rules.as_array().size(), imported.as_array().size()});
    for (const Json& rule : imported.as_array()) rules.push_back(rule);
  }
  return {};
}

}  // namespace quorvel::parser

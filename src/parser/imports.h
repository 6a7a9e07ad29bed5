// Import statements and name prefixes: reading imported files, prefixing their predicates,
// resolving the importer's names, and for the main file the name map and the joined rules.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parser/json.h"
#include "parser/program.h"
#include "parser/span.h"

namespace quorvel::parser {

// The longest chain of imported files below the main file. Every level is a level of the parser's
// own recursion, so a deeper chain is refused rather than allowed to exhaust the stack.
inline constexpr std::size_t kMaxImportDepth = 256;

// What one file learns from its import statements.
struct FileImports {
  Json records = Json::empty_array();                       // "imported_predicates"
  std::map<std::string, std::set<std::string>> defined_by;  // import path -> names it defines
};

// Handles one "import ..." statement: records it and parses the imported file when needed.
[[nodiscard]] ParseResult<void> parse_import(const SpanString& statement, ImportCaches& caches,
                                             const std::vector<std::string>& import_chain,
                                             const std::vector<std::string>& import_roots,
                                             FileImports& imports);

// Replaces `old_name` by `new_name` as a predicate name anywhere in the rule, as the name of a
// functor application's argument, and as a word of an assertion's statement text; returns the
// number of replacements. Other record fields are columns and keep their names.
std::size_t rename_predicate(Json& rule, std::string_view old_name, std::string_view new_name);

// Renames names one after the other in all the rules of a file, as rename_predicate over every rule
// would, with the same counts. Every place where a name may be replaced is filed under the name it
// holds, so a renaming visits only the places that hold its old name: a file that defines many
// predicates is not walked once per predicate. The rules must not be edited otherwise meanwhile.
class PredicateRenamer {
 public:
  explicit PredicateRenamer(Json& rules);
  std::size_t rename(std::string_view old_name, std::string_view new_name);

 private:
  // An object with a text under "the_string", and the rule it belongs to.
  struct Statement {
    Json* object;
    const Json* rule;
  };
  void file_statement(const Statement& statement);

  std::map<std::string, std::vector<Json*>, std::less<>> names_;  // predicates, functor arguments
  std::map<std::string, std::vector<Statement>, std::less<>> statements_;  // by identifier run
};

// The prefix of an imported file ("Util_" for lib.util), lengthened while another parsed file has
// it, and every predicate the file defines renamed with it. Returns the prefix.
[[nodiscard]] ParseResult<std::string> prefix_predicates(Json& rules, std::string_view file_name,
                                                         const ImportCaches& caches);

// Renames every imported local name to its internal name and checks each import is defined and
// used.
[[nodiscard]] ParseResult<void> resolve_imports(Json& rules, const FileImports& imports,
                                                const ImportCaches& caches);

// The main file's "predicate_names" object (possibly empty).
[[nodiscard]] Json build_predicate_names(const Json& rules, const FileImports& imports,
                                         const ImportCaches& caches);

// Appends every parsed file's rules to the main rules, refusing an imported name the main file
// (or an earlier file) defines too.
[[nodiscard]] ParseResult<void> join_imported_rules(Json& rules, ImportCaches& caches);

}  // namespace quorvel::parser

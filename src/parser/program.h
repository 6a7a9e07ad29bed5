// The parser's entry: one program file's text to the program object, with its rules rewritten,
// its imports resolved and (for the main file) the rules of every imported file appended.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/json.h"
#include "parser/span.h"

namespace quorvel::parser {

inline constexpr std::string_view kMainFileName = "main";

// The statements of an imported file in the main program's rule list: `rule_count` of them from
// `first_rule` on. `file_name` is the file's path under its import root ("shop/catalog.p").
struct JoinedFile {
  std::string file_name;
  std::size_t first_rule = 0;
  std::size_t rule_count = 0;
};

// What one parse_file call shares with every imported file it parses.
struct ImportCaches {
  std::map<std::string, Json> parsed_files;  // import path -> program object
  std::set<std::string> prefixes;            // the prefixes of the parsed files
  std::set<std::string> files_in_progress;
  std::vector<JoinedFile> joined_files;  // in the order the main file takes their rules in
};

// The program object of `source`, parsed under `file_name` (absent: "main"). Imported files are
// looked up under `import_roots` in order; an empty list means the current directory.
[[nodiscard]] ParseResult<Json> parse_file(std::string_view source,
                                           std::optional<std::string_view> file_name,
                                           const std::vector<std::string>& import_roots);
// The same, and where the statements of each imported file stand in its rule list: a message
// about a statement can name the file it was read from.
[[nodiscard]] ParseResult<Json> parse_file(std::string_view source,
                                           std::optional<std::string_view> file_name,
                                           const std::vector<std::string>& import_roots,
                                           std::vector<JoinedFile>& joined_files);

[[nodiscard]] ParseResult<Json> parse_file_internal(std::string_view source,
                                                    std::string_view file_name,
                                                    ImportCaches& caches,
                                                    std::vector<std::string> import_chain,
                                                    const std::vector<std::string>& import_roots,
                                                    bool defer_plain_facts = false);

// parse_file whose main file's plain facts keep their statement's text in place of their trees
// (deferred_facts.h): write_program writes them from it, and the compiler's build keeps the many
// facts of a predicate as rows. Other readers of a program take parse_file's tree.
[[nodiscard]] ParseResult<Json> parse_file_for_text(std::string_view source,
                                                    std::optional<std::string_view> file_name,
                                                    const std::vector<std::string>& import_roots);
// The same, and where the statements of each imported file stand in its rule list.
[[nodiscard]] ParseResult<Json> parse_file_for_text(std::string_view source,
                                                    std::optional<std::string_view> file_name,
                                                    const std::vector<std::string>& import_roots,
                                                    std::vector<JoinedFile>& joined_files);

// The pretty JSON text of a program object (of parse_file or parse_file_for_text), measured
// first, so that the host can make its string of that size once and have the text written into
// it. The rules are freed as they are measured.
class ProgramText {
 public:
  explicit ProgramText(Json program);
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool ascii() const noexcept { return ascii_; }
  // Writes the size() bytes of the text at `out`, once.
  void write(char* out);
  // Hands the text to `put` in order, in pieces that each end where a character ends, and keeps
  // it: it may be read again, and then written.
  void read(const std::function<void(std::string_view)>& put) const;

 private:
  struct Piece {
    bool facts = false;  // a run of deferred facts' statements, or a rule's written text
    std::string text;
  };
  std::string before_;
  std::string after_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  bool ascii_ = true;
};

// The head predicate names of the rules, in byte order.
[[nodiscard]] std::set<std::string> defined_predicates(const Json& rules);

// The predicates that "@Make" statements make, in byte order. A hand-written "@Make" of another
// shape contributes nothing.
[[nodiscard]] std::set<std::string> made_predicates(const Json& rules);

// defined_predicates united with made_predicates.
[[nodiscard]] std::set<std::string> defined_or_made_predicates(const Json& rules);

// The byte bounds of the 1-based line `line` without its line end; (0, 0) when there is none.
[[nodiscard]] std::pair<std::size_t, std::size_t> line_bounds(std::string_view text,
                                                              std::size_t line);

}  // namespace quorvel::parser

// Reading the message catalogue, filling its templates, and the texts of VerifyError.
#include "verifier/errors.h"

#include <functional>
#include <map>

#include "support/embedded.h"
#include "support/fault.h"
#include "support/overloaded.h"

namespace quorvel::verifier {
namespace {

// The catalogue's lines are read through support::embedded_data_lines under this name, so the path
// is relative to that embedded data rather than to the working directory.
constexpr std::string_view kCatalogueFile = "verifier/messages.tsv";

using Catalogue = std::map<std::string, std::string, std::less<>>;

// Each line splits at its first tab only, so a template may hold further tabs. When a key repeats,
// insert_or_assign keeps the later line's text. A line with no tab at all is a fault.
Catalogue read_catalogue() {
  Catalogue catalogue;
  for (std::string_view line : support::embedded_data_lines(kCatalogueFile)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      support::fault("malformed line '" + std::string(line) + "' in " +
                     std::string(kCatalogueFile));
    }
    catalogue.insert_or_assign(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
  }
  return catalogue;
}

}  // namespace

std::string_view message_template(std::string_view key) {
  // The function-local static is built once, on the first call, and every later lookup reuses it.
  static const Catalogue catalogue = read_catalogue();
  auto found = catalogue.find(key);
  if (found == catalogue.end()) support::fault("no verifier message '" + std::string(key) + "'");
  return found->second;
}

std::string fill_message(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;
  std::size_t at = 0;
  // Worked example: the template "{} and {0}, {}" with arguments ("a", "b") yields "a and a, b".
  // "{}" advances `next` even when its index is out of range, so with only one argument "{} then
  // {}" yields "a then {}".
  while (at < text.size()) {
    // A '{' at the very end, "{x}", or a two-digit form such as "{12}" matches neither form and is
    // copied byte by byte.
    if (text[at] == '{' && at + 1 < text.size()) {
      std::optional<std::size_t> index;
      std::size_t width = 0;
      if (text[at + 1] == '}') {
        index = next++;
        width = 2;
      } else if (at + 2 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' &&
                 text[at + 2] == '}') {
        index = static_cast<std::size_t>(text[at + 1] - '0');
        width = 3;
      }
      // Any placeholder whose index has no argument falls through and is copied literally.
      if (index && *index < arguments.size()) {
        out += arguments.begin()[*index];
        at += width;
        continue;
      }
    }
    out += text[at];
    ++at;
  }
  return out;
}

std::string message(std::string_view key, std::initializer_list<std::string_view> arguments) {
  return fill_message(message_template(key), arguments);
}

std::string VerifyError::text() const {
  return std::visit(
      support::Overloaded{
          [](const DisjunctionInside& e) { return message("disjunction_inside", {e.rule_text}); },
          [](const ReservedName& e) {
            // The kind word comes from the catalogue as well, so both halves of the message can be
            // reworded without code changes.
            std::string_view kind = message_template(e.is_function ? "reserved_kind_function"
                                                                   : "reserved_kind_library");
            return message("reserved_name", {e.predicate, kind});
          },
          [](const UnsafeSqlExpr& e) { return message("unsafe_sqlexpr", {e.predicate}); },
          [](const InvalidTableName& e) {
            return message("invalid_table_name", {e.predicate, e.table});
          },
          [](const MissingName&) { return message("missing_name"); },
          [](const MissingDescription& e) {
            // With a name, the first argument is itself a filled message. Without one, an empty
            // first argument leaves that slot blank.
            if (e.predicate) {
              std::string for_name = message("missing_description_for_name", {*e.predicate});
              return message("missing_description",
                             {for_name, message_template("missing_description_subject_named")});
            }
            return message("missing_description",
                           {"", message_template("missing_description_subject_unnamed")});
          },
          [](const Directive& e) { return e.message; },
          [](const Functor& e) { return e.message; },
          [](const MissingOrderBy& e) { return message("missing_order_by", {e.predicate}); },
          [](const UndefinedFunction& e) {
            // When there is no suggestion, the slot is filled with an empty string, so the
            // template needs no separate form.
            std::string suggestion =
                e.suggestion ? message("did_you_mean", {*e.suggestion}) : std::string();
            return message("undefined_function", {e.function, suggestion});
          },
      },
      value);
}

}  // namespace quorvel::verifier

// The set-up script each engine runs before a program's statements: the schema, the empty record
// type, the sequence, the thread count, the in-memory database that SQLite grounds into, and the
// schema that Databricks, Trino and Presto ground into.
// The texts are data files; only fixed names and integers are filled in.
#include <array>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotations.h"
#include "compiler/dialects/dialect.h"
#include "parser/keys.h"
#include "support/embedded.h"
#include "support/fault.h"
#include "support/text.h"

namespace quorvel::compiler::annotations {

namespace {

// The schema the set-up scripts create, whatever `@Dataset` names.
constexpr std::string_view kHomeSchema = "pemora_home";
// Where Databricks keeps ground tables when the program names no `@Dataset`.
constexpr std::string_view kTestSchema = "pemora_test";

std::string_view setup_text(std::string_view file) {
  std::optional<std::string_view> text = support::embedded_file(file);
  if (!text) support::fault("missing data file " + std::string(file));
  return *text;
}

// The set-up file with its one placeholder "{key}" filled.
std::string filled(std::string_view file, std::string_view key, std::string_view value) {
  return support::fill_placeholder(setup_text(file), key, value);
}

// Whether the "motherduck" setting is on: any value but null or false, written or plain.
bool on_motherduck(const parser::Json& value) {
  if (value.is_null() || annotations::bool_literal(value) == false) return false;
  const parser::Json* literal = value.is_object() ? value.find(keys::kLiteral) : nullptr;
  return literal == nullptr ||
         !(literal->contains(keys::kTheNull) || literal->contains(keys::kNull));
}

}  // namespace

std::vector<std::string> Annotations::attach_database_statements() const {
  std::vector<std::string> statements;
  const dialects::Dialect* engine_dialect = dialect();
  if (engine_dialect != nullptr && engine_dialect->attaches_database_to_ground() &&
      !grounded_predicates().empty()) {
    const std::array<std::pair<std::string_view, std::string_view>, 2> values{
        {{"file", ":memory:"}, {"name", kTestSchema}}};
    statements.push_back(
        support::fill_named_placeholders(setup_text("setup_scripts/attach_database.sql"), values));
  }
  return statements;
}

std::string Annotations::preamble() const {
  std::string script;
  std::vector<std::string> attachments = attach_database_statements();
  script += support::join(attachments, "\n");
  if (!attachments.empty()) script += "\n\n";

  const dialects::Dialect* engine_dialect = dialect();
  if (engine_dialect == nullptr) return script;
  // The engine's files are named after it.
  const std::string files = "setup_scripts/" + engine;
  if (engine_dialect->creates_home_schema()) {
    script += filled(files + ".sql", "schema", kHomeSchema);
    if (engine_dialect->creates_sequence()) {
      auto motherduck = engine_settings.find("motherduck");
      if (motherduck != engine_settings.end() && on_motherduck(motherduck->second)) {
        script += "\n";
      } else {
        script += setup_text(files + "_sequence.sql");
      }
    }
    auto threads = engine_settings.find("threads");
    if (threads != engine_settings.end() && engine_dialect->takes_thread_count()) {
      if (std::optional<std::int64_t> count = annotations::thread_count(threads->second)) {
        script += filled(files + "_threads.sql", "threads", std::to_string(*count));
      }
    }
  } else if (engine_dialect->creates_ground_schema() && !dataset &&
             !grounded_predicates().empty()) {
    // Ground tables go to our own schema, which a fresh warehouse or catalog lacks. A schema the
    // program names with @Dataset is the user's to provide, and a program without tables needs
    // none (nor the right to create one).
    script += filled(files + ".sql", "schema", kTestSchema);
  }
  return script;
}

}  // namespace quorvel::compiler::annotations

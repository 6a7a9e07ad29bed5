// `Annotations`: what a program's annotation statements (rules whose head name begins with "@")
// say about its compilation, condensed once, and the questions the driver asks of it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/annotations/iteration_def.h"
#include "compiler/compile_error.h"
#include "compiler/engines.h"
#include "parser/json.h"

namespace quorvel::compiler::dialects {
class Dialect;
}

namespace quorvel::compiler::annotations {

// Where a grounded predicate is stored, and whether its table is replaced on each run.
struct GroundTable {
  std::string table;
  bool overwrite = true;

  friend bool operator==(const GroundTable&, const GroundTable&) = default;
};

struct Annotations {
  // Key to the argument's syntax tree as written.
  using Entries = std::map<std::string, parser::Json, std::less<>>;

  // Per predicate: "limit", "order_by", "ground", "ground_overwrite", "no_inject", "with".
  // `@Iteration` statements are kept under "@Iteration_" followed by their name.
  std::map<std::string, Entries, std::less<>> predicate_annotations;
  // `@DefineFlag` defaults with every `@ResetFlagValue` written over them.
  std::map<std::string, std::string, std::less<>> flag_values;
  std::string engine = std::string(kDefaultEngine);
  std::optional<std::string> dataset;
  // The arguments of `@Engine` other than the engine name.
  Entries engine_settings;

  // Reads every annotation statement of `rules` (statements paired with their head predicate
  // names, in program order; only the statements are read); the first invalid one is the error. An
  // unknown annotation name anywhere is reported before any other error.
  [[nodiscard]] static std::expected<Annotations, CompileError> extract(
      std::span<const std::pair<std::string, parser::Json>> rules);
  // The same over the statements alone, in program order.
  [[nodiscard]] static std::expected<Annotations, CompileError> extract(
      std::span<const parser::Json* const> statements);
  // The same over an array of statements (the parser's "rule" list).
  [[nodiscard]] static std::expected<Annotations, CompileError> extract_statements(
      const parser::Json& statements);

  // --- Questions about one predicate ---
  [[nodiscard]] std::optional<std::int64_t> limit_of(std::string_view predicate) const;
  // " LIMIT n", or empty.
  [[nodiscard]] std::string limit_clause(std::string_view predicate) const;
  [[nodiscard]] std::optional<std::vector<std::string>> order_by(std::string_view predicate) const;
  // " ORDER BY ...", with the engine's quoting and NULLS placement, or empty.
  [[nodiscard]] std::string order_by_clause(std::string_view predicate) const;
  // Whether the predicate's single rule may be inlined where it is read.
  [[nodiscard]] bool ok_injection(std::string_view predicate) const;
  [[nodiscard]] bool use_with(std::string_view predicate) const;
  [[nodiscard]] std::optional<GroundTable> ground(std::string_view predicate) const;

  // --- Questions about the program ---
  // "{dataset}.{name}", with "_table" after a name that is an SQL keyword.
  [[nodiscard]] std::string default_table(std::string_view name) const;
  // The `@Dataset`, else the engine's default schema.
  [[nodiscard]] std::string dataset_name() const;
  // Whether a type mismatch refuses the program.
  [[nodiscard]] bool should_typecheck() const;
  // What a type mismatch refuses, `type_error` being its complaint: see `type_mismatch_refusal`.
  [[nodiscard]] std::optional<std::string> type_mismatch_refusal(std::string type_error) const;
  [[nodiscard]] std::set<std::string> grounded_predicates() const;

  // --- Set-up scripts ---
  [[nodiscard]] std::vector<std::string> attach_database_statements() const;
  // What the engine runs before the program's statements.
  [[nodiscard]] std::string preamble() const;

  // Every `@Iteration` by name, each checked.
  [[nodiscard]] std::expected<std::map<std::string, IterationDef, std::less<>>, CompileError>
  iterations() const;

 private:
  [[nodiscard]] const parser::Json* entry(std::string_view predicate, std::string_view key) const;
  // The dialect of `engine`; null when the name is no engine's.
  [[nodiscard]] const dialects::Dialect* dialect() const;
};

// The complaint about one @Iteration whose arguments (all but the first, by name) make no loop, as
// `Annotations::iterations` refuses it; nothing when they make one.
[[nodiscard]] std::optional<std::string> iteration_error(const Annotations::Entries& arguments);

// The members of an iteration that take part in its loop: a semi-naive loop runs two steps per
// table it adds to; members past them take no part.
[[nodiscard]] std::size_t members_taking_part(const IterationDef& iteration);
// The refusals of a loop: a member without a ground table, and a member without rows whose ground
// table `writer` writes as well.
[[nodiscard]] CompileError iteration_table_not_grounded(const std::string& member);
[[nodiscard]] CompileError iteration_table_left_as_is(const std::string& member,
                                                      const std::string& writer);
// The refusal of an iteration whose tables cannot be placed around its loop (two members that
// write one table).
[[nodiscard]] CompileError iteration_cannot_loop(const std::string& iteration);

// The complaint that refuses a program with a type mismatch (`type_error`) compiled for `engine`:
// the mismatch where type checking is on; nothing where type_checking: false passes over it, the
// SQL then being written without types; and a longer complaint where the engine's SQL casts
// values to the types inference finds, which the program's mismatch leaves unknown.
[[nodiscard]] std::optional<std::string> type_mismatch_refusal(std::string type_error,
                                                               bool type_checking,
                                                               std::string_view engine);

// The annotations a program may write, "@Assert" among them, in the order compile lists them.
[[nodiscard]] std::vector<std::string> annotation_names();

}  // namespace quorvel::compiler::annotations

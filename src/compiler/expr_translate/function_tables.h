// The function and operator tables of expression translation: the bulk table of generic
// functions, the base tables every engine starts from, and each engine's merged tables, built
// once per engine and shared read-only by every translator of that engine.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "compiler/dialects/dialect.h"
#include "compiler/dialects/engine_tables.h"
#include "support/name_set.h"

namespace quorvel::compiler::expr_translate {

using support::NameSet;

// Name to SQL template, owned (the bulk names are computed). Sorted by name.
using FunctionTable = std::map<std::string, std::string, std::less<>>;

// Parses "name,SQL_NAME" lines: the key is the name with "." made "_" and then camel case, the
// template the SQL name followed by "(%s)". Lines without a comma are skipped.
[[nodiscard]] FunctionTable build_bulk_built_in_functions(std::string_view text);

// The bulk table of the embedded text, built on first use.
[[nodiscard]] const FunctionTable& bulk_built_in_functions();

// The counts of arguments a bulk form's function takes on any engine that has it
// (data/functions/bulk_counts.tsv), least and most; nothing for a function not listed, which is
// left to the engine. "*" as the most is no upper bound.
struct BulkCounts {
  std::size_t least;
  std::optional<std::size_t> most;
};
[[nodiscard]] std::optional<BulkCounts> bulk_counts(std::string_view name);

// New copies of the tables every engine starts from.
[[nodiscard]] FunctionTable base_built_in_functions();
[[nodiscard]] FunctionTable base_infix_operators();

// "hll_count_merge_partial" gives "HllCountMergePartial": cut at "_", empty pieces dropped, the
// first character of each piece upper-cased.
[[nodiscard]] std::string to_camel_case(std::string_view name);

// An engine's merged tables: bulk, then base, then the engine's own entries, each replacing the
// names before it; entries with empty templates removed. `no_form`: the functions of the tables
// that the engine has no form of (data/functions/no_form.tsv), refused where they are called.
// `tabled`: the functions whose form the base or the engine's own table gives, each "%s" of which
// holds one argument; a bulk form's one "%s" holds as many as the engine's function takes.
struct DialectTables {
  std::shared_ptr<const FunctionTable> functions;
  std::shared_ptr<const FunctionTable> operators;
  std::shared_ptr<const NameSet> no_form;
  std::shared_ptr<const NameSet> tabled;
};

// Gives an engine's own function or operator table; asked only when a table is built.
using OwnTable = std::function<dialects::TemplateTable()>;

// The merged tables of the engine named `engine`, built on the first request for that name from
// the engine's own tables and shared afterwards.
[[nodiscard]] DialectTables dialect_tables(std::string_view engine, const OwnTable& own_functions,
                                           const OwnTable& own_operators);

// The same, keyed by the dialect's name, with its `built_in_functions` and `infix_operators`.
[[nodiscard]] DialectTables dialect_tables(const dialects::Dialect& dialect);

// The form of If with a condition and two values, which the translator writes itself.
inline constexpr std::string_view kIfForm = "(CASE WHEN {0} THEN {1} ELSE {2} END)";

// The form the translator writes itself, in place of the tables', for a call of `name` with
// `arguments` arguments: Round to digits, If, and ToString of a number (the larger of its two
// forms); nothing where the tables' form is written. Measures of a call's SQL read it, so that a
// chain of such calls is weighed as it is written.
[[nodiscard]] std::optional<std::string> translator_form(const dialects::Dialect& dialect,
                                                         std::string_view name,
                                                         std::size_t arguments);

// Every name the engine can translate as a call or an operator: the keys of the bulk, base and
// engine tables (empty templates included) and the forms the translator writes itself. Built on
// the first request for the engine's name (under a lock of its own) and shared afterwards.
[[nodiscard]] std::shared_ptr<const NameSet> basis_function_names(std::string_view engine,
                                                                  const OwnTable& own_functions,
                                                                  const OwnTable& own_operators);
[[nodiscard]] std::shared_ptr<const NameSet> basis_function_names(const dialects::Dialect& dialect);

}  // namespace quorvel::compiler::expr_translate

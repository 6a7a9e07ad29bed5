// `RuleStructure`: the relational form of one rule, from extraction to its SELECT statement:
// the tables it reads, the columns bound to its variables, the equations still to solve, its
// conditions, output columns and unnested lists.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/expr_translate/subquery_translator.h"
#include "compiler/rule_translate/insertion_ordered_map.h"
#include "compiler/rule_translate/logical_variable.h"
#include "compiler/rule_translate/names_allocator.h"
#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::rule_translate {

// (table alias, column name). An empty alias stands for a bare column: an unnested variable.
using TableColumn = std::pair<std::string, std::string>;
// A pair of expressions that must be equal.
using Unification = std::pair<parser::Json, parser::Json>;
// A variable and the list expression whose elements it takes.
using Unnesting = std::pair<std::string, parser::Json>;
// A whole-row variable's table alias and the columns left out of the row.
using ExceptColumns = std::pair<std::string, std::vector<std::string>>;

struct RuleStructure {
  // Empty maps and lists; the given allocator or a default one, and the vocabulary when given.
  explicit RuleStructure(
      std::optional<NamesAllocator> allocator = std::nullopt,
      std::optional<expr_translate::Vocabulary> external_vocabulary = std::nullopt);

  std::string this_predicate_name;
  // Alias to the predicate read under it, in the order of the body's predicate conjuncts.
  InsertionOrderedMap<std::string, std::string> tables;
  InsertionOrderedMap<TableColumn, std::string> vars_map;
  InsertionOrderedMap<std::string, TableColumn> inv_vars_map;
  std::vector<Unification> vars_unification;
  // Conditions, each a call expression: the WHERE clause.
  std::vector<parser::Json> constraints;
  // Output column to the expression computing it, in the order of the head's fields.
  InsertionOrderedMap<std::string, parser::Json> select;
  std::vector<Unnesting> unnestings;
  // The unnested variables of lists of literals that stay joins beside their bound column's IN
  // list (finalisation): each row of the table the IN list keeps meets the list's elements.
  std::vector<std::string> filtered_unnestings;
  // The grouping columns of a distinct rule, set by finalisation.
  std::vector<std::string> distinct_vars;
  NamesAllocator names_allocator;
  // The rule's source text: the rule text of compile errors about it.
  std::string full_rule_text;
  // The output columns whose value is an aggregation, in head order.
  std::vector<std::string> aggregated_vars;
  // Variable to the variables elimination replaced by it.
  SynonymLogs synonym_log;
  // How the enclosing rule writes its variables, for a rule inside a combine.
  std::optional<expr_translate::Vocabulary> external_vocabulary;
  // Those of its variables that read a column holding a record's field of unknown type
  // (`ExprTranslator::unsettled_field_columns`).
  support::NameSet outer_unsettled_fields;
  expr_translate::VariableTypes var_types;
  // Unnested variable to the type that type inference gave its list's elements (the type of x
  // in x in l): their type when neither the list nor a condition tells it.
  expr_translate::VariableTypes inferred_element_types;
  // Whole-row variable to its table and left-out columns.
  std::map<std::string, ExceptColumns, std::less<>> except_columns;
  bool distinct_denoted = false;
  // The rule's rows are only tested for being there (a negation's): a distinct predicate it reads
  // may be inlined like any other, its duplicate rows changing nothing.
  bool tests_existence = false;
  // The variable named by the refusal of `as_sql` when nothing gives it a value: the caller
  // looks for where it came from.
  mutable std::optional<std::string> unbound_variable;
  // Where the rule is written as the values that an expression of the rule around is looked up
  // among (`key IN (...)`), reading nothing else of that rule: the expression, and once `as_sql`
  // has written the statement, its SQL.
  std::optional<parser::Json> membership_key;
  mutable std::optional<std::string> membership_key_sql;
  // A FROM item written after the tables: for a combine grouped by the keys of the rule around
  // (`universe/keyed_combine_joins.h`), the distinct values of those keys; until the rule is
  // written, the SELECT of those values without its FROM.
  std::optional<std::string> keys_from;
  // The key is written as a scalar subquery, `(SELECT key) IN (...)`: it keeps the key's
  // affinity and drops its collation, so that SQLite compares by the values' collation, as the
  // equation `value = key` it stands for did (see `as_membership_test`).
  bool membership_key_apart = false;
  // The key is written `(key) COLLATE BINARY`: SQLite then compares by bytes, as the equation
  // `value = key` did by the collation of the values' column, known to compare bytes.
  bool membership_key_bytes = false;
  // Table alias to the restriction its table is written with: the rows of the other keys
  // never meet the rule's equations.
  std::map<std::string, expr_translate::RowRestriction, std::less<>> restricted_tables;
  // The variables the statement's rows are ordered by, so that the combines computed per row
  // look their keys up in order (`universe/ordered_lookups.h`); none when empty. Left out where
  // a combine is joined grouped by key.
  std::vector<std::string> lookup_order;
  // The statement's one ArgMax or ArgMin may read the row of a lone MAX() or MIN() of its own:
  // each grouped column holds one value a group (`universe/extreme_rows.h`).
  bool extreme_rows = false;

  // Fills `inferred_element_types` from `rule_types`, the types inference gave the variables of
  // the rule just extracted: each unnested variable takes the type of the variable its elements
  // are bound to. Runs before elimination replaces that variable.
  void note_inferred_element_types(const expr_translate::VariableTypes& rule_types);

  // Removes variables that no table binds by substituting what they equal, and with
  // `unfold_records` splits equations between record literals and reads record fields out of
  // bound records.
  void eliminate_internal_variables_impl(bool unfold_records);

  // Logs the replacement when it is a variable, then puts copies of `replacement` in place of the
  // variable `name` in the select list, the unifications, the conditions and the unnested lists.
  void replace_variable_everywhere(std::string_view name, const parser::Json& replacement);

  // When `replacement` is a variable, logs `name` and what was logged under it as its synonyms.
  void log_synonym(std::string_view name, const parser::Json& replacement);

  // Puts each unnesting after the unnestings whose variables its list reads.
  [[nodiscard]] std::expected<void, CompileError> sort_unnestings();

  // The rule, once finalised, as one SELECT statement for `dialect` (no trailing line break or
  // semicolon). The driver's `subqueries` writes the tables it reads and knows column types.
  [[nodiscard]] std::expected<std::string, CompileError> as_sql(
      expr_translate::SubqueryTranslator& subqueries, const dialects::Dialect& dialect,
      const expr_translate::FlagValues& flags) const;
};

}  // namespace quorvel::compiler::rule_translate

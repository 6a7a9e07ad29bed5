// The SQL that stands for a table a rule reads: the engine's date relations, a replacement, a
// ground table with its creation statement, a WITH clause, a subquery, or a database table.
#include "compiler/universe/universe.h"

#include <algorithm>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/table_names.h"
#include "compiler/functors/semi_naive.h"
#include "compiler/rule_translate/conjunct_extraction.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/fault.h"
#include "support/name_set.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

using parser::Json;
namespace keys = parser::keys;

// Sets the program's allocator aside for the span of one ground table's statement and puts it
// back however that statement ends.
class AllocatorSetAside {
 public:
  explicit AllocatorSetAside(rule_translate::NamesAllocator& slot)
      : slot_(slot), saved_(std::exchange(slot, rule_translate::NamesAllocator())) {}
  ~AllocatorSetAside() { slot_ = std::move(saved_); }
  AllocatorSetAside(const AllocatorSetAside&) = delete;
  AllocatorSetAside& operator=(const AllocatorSetAside&) = delete;

 private:
  rule_translate::NamesAllocator& slot_;
  rule_translate::NamesAllocator saved_;
};

// A column of the predicate that the engine would name otherwise in a subquery, a WITH table or a
// table made from a query, where a rule reading it by its name would not find it.
std::expected<void, CompileError> columns_kept(const PemoraProgram& program,
                                               const std::string& predicate) {
  auto positions = program.rules_by_predicate().find(predicate);
  if (positions == program.rules_by_predicate().end() || positions->second.empty()) return {};
  const Json& rule = *program.rules()[positions->second.front()].second;
  for (const Json& field :
       rule.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const std::string column = parser::field_name(field.at(keys::kField));
    if (program.dialect().keeps_column_name(column)) continue;
    return std::unexpected(CompileError(
        "Engine '" + std::string(program.dialect().name()) + "' cannot read the column '" + column +
        "' of '" + predicate +
        "' from the table its query makes: the engine names a column of that name in a "
        "subquery by its position instead. Name the column otherwise."));
  }
  return {};
}

// The statement that indexes a loop's table over all its columns, made right after the table so
// that it is made again wherever the table is: its joins search it and the test of new rows
// finds a row in it without building an index of its own. None without known columns. Written
// only for a table a statement may search (`Request::loop_table_searched`): the index of a table
// only copied or united costs its making and every insertion, and nothing reads it.
std::optional<std::string> loop_table_index(const std::string& table,
                                            const type_inference::ColumnTypes* columns,
                                            bool has_value_column,
                                            const dialects::Dialect& dialect) {
  if (columns == nullptr) return std::nullopt;
  const std::size_t dot = table.rfind('.');
  const std::string schema = dot == std::string::npos ? "" : table.substr(0, dot + 1);
  const std::string name = dot == std::string::npos ? table : table.substr(dot + 1);
  std::string list;
  for (const auto& [column, _] : *columns) {
    // Inference may give a value column to a predicate whose rules write none.
    if (column == parser::kValueColumn && !has_value_column) continue;
    list += (list.empty() ? "" : ", ") + dialects::sql_column(column, dialect);
  }
  if (list.empty()) return std::nullopt;
  return "CREATE INDEX " + schema + name + "_quorvel_rows ON " + name + "(" + list + ");";
}

// The tables each rule of `rules` reads (`TableReads`): the atoms of its body's conjuncts,
// alone where they are the only one and no list is unnested beside it, and every atom of a
// predicate inside a negation or a combine, never alone: a subquery that searches its tables
// for the row around.
TableReads table_reads(const RuleList& rules, const annotations::Annotations& annotations) {
  TableReads reads;
  auto& readers = reads.readers;
  for (const auto& [_, rule] : rules) {
    const Json* head = rule->find(keys::kHead);
    const Json* head_name = head != nullptr ? head->find(keys::kPredicateName) : nullptr;
    const Json* body = rule->find(keys::kBody);
    const Json* conjunction = body != nullptr ? body->find(keys::kConjunction) : nullptr;
    const Json* conjuncts = conjunction != nullptr ? conjunction->find(keys::kConjunct) : nullptr;
    if (head_name == nullptr || !head_name->is_str() || conjuncts == nullptr ||
        !conjuncts->is_array()) {
      continue;
    }
    auto table_name = [](const Json& predicate) -> const std::string* {
      const Json* name = predicate.is_object() ? predicate.find(keys::kPredicateName) : nullptr;
      return name != nullptr && name->is_str() &&
                     !rule_translate::is_constraint_predicate(name->as_str())
                 ? &name->as_str()
                 : nullptr;
    };
    std::vector<std::string> atoms;
    std::vector<std::string> nested;
    bool beside_list = false;
    for (const Json& conjunct : conjuncts->as_array()) {
      const Json* predicate = conjunct.find(keys::kPredicate);
      if (const std::string* name = predicate != nullptr ? table_name(*predicate) : nullptr) {
        atoms.push_back(*name);
        continue;
      }
      beside_list = beside_list || conjunct.contains(keys::kInclusion);
      parser::walk(conjunct, [&](const Json& node, std::string_view key) {
        if (key != keys::kPredicate) return;
        if (const std::string* name = table_name(node)) nested.push_back(*name);
      });
    }
    const bool alone = atoms.size() == 1 && !beside_list;
    for (const std::string& predicate : atoms) {
      readers[predicate].emplace_back(head_name->as_str(), alone);
    }
    for (const std::string& predicate : nested) {
      readers[predicate].emplace_back(head_name->as_str(), false);
    }
  }
  for (const auto& [predicate, _] : readers) {
    if (auto ground = annotations.ground(predicate))
      reads.stored[ground->table].push_back(predicate);
  }
  return reads;
}

// Whether a statement of the plan may search `predicate`'s table by its columns: a rule reads it
// beside another table, a list, in a negation or a combine, or alone into a table that is not
// stored (a WITH table or subquery, which the engine may join into its readers) and is so read.
// A table that rules only read alone into stored tables is read whole, as a copy or a union is.
bool searched(const TableReads& reads, const annotations::Annotations& annotations,
              std::string_view predicate, support::NameSet& seen) {
  if (!seen.insert(std::string(predicate)).second) return false;
  auto found = reads.readers.find(predicate);
  if (found == reads.readers.end()) return false;
  return std::ranges::any_of(found->second, [&](const auto& reader) {
    const auto& [head, alone] = reader;
    return !alone || (!annotations.ground(head) && searched(reads, annotations, head, seen));
  });
}

// Ground tables and WITH clauses are only written while a request has its context installed.
Pemora& installed(std::optional<Pemora>& context) {
  if (!context) support::fault("a table was written outside of a request's context");
  return *context;
}

}  // namespace

std::expected<std::string, CompileError> Request::translate_table_in_context(std::string_view name,
                                                                             bool record_read) {
  if (name == "Today" || name == "Now") {
    return name == "Today" ? program_.dialect().today_relation_sql()
                           : program_.dialect().now_relation_sql();
  }
  if (auto replaced = program_.table_replacements().find(name);
      replaced != program_.table_replacements().end()) {
    return replaced->second;
  }
  std::string predicate(name);
  if (program_.defined_predicates().contains(predicate)) {
    QUORVEL_RETURN_IF_ERROR(columns_kept(program_, predicate));
  }

  if (auto ground = program_.annotations().ground(name)) {
    // The creation statement's names never depend on where the table was first read.
    AllocatorSetAside set_aside(names_allocator_);
    Pemora& context = installed(context_);
    if (record_read) context.ground_reads.emplace_back(predicate, context.scope());
    if (auto known = context.table_names.find(predicate); known != context.table_names.end()) {
      return known->second;
    }
    std::string comment = "-- Interacting with table " + ground->table;
    context.table_names.insert_or_assign(predicate, ground->table);
    std::optional<std::string> statement;
    if (program_.defined_predicates().contains(predicate)) {
      context.scopes.push_back(predicate);
      QUORVEL_TRY(auto query, predicate_sql_ext(predicate, /*fresh_names=*/false));
      std::string text = query;
      if (auto with = generate_with_clauses(predicate)) text = *with + "\n" + text;
      context.scopes.pop_back();
      if (!ground->overwrite) {
        statement = "CREATE TABLE " + ground->table + " AS " + text + ";";
      } else if (program_.dialect().supports_create_or_replace()) {
        statement = "CREATE OR REPLACE TABLE " + ground->table + " AS " + text + ";";
      } else {
        std::string word(program_.dialect().cascading_deletion_word());
        statement = "DROP TABLE IF EXISTS " + ground->table + word + ";\nCREATE TABLE " +
                    ground->table + " AS " + text + ";";
      }
      if (program_.dialect().forms().loop_indexes && functors::is_loop_table(predicate) &&
          loop_table_searched(predicate, ground->table)) {
        auto columns = program_.predicate_types().find(predicate);
        if (auto index = loop_table_index(
                ground->table,
                columns == program_.predicate_types().end() ? nullptr : &columns->second,
                program_.value_predicates().contains(predicate), program_.dialect())) {
          *statement += "\n" + *index;
        }
      }
      context.ground_statements.insert_or_assign(predicate, *statement);
    }
    if (statement) context.plan_statements.push_back(*statement);
    context.plan_statements.push_back(comment);
    return ground->table;
  }

  if (program_.defined_predicates().contains(predicate)) {
    const annotations::Annotations& in_force =
        context_ ? context_->annotations : program_.annotations();
    if (!in_force.use_with(predicate)) {
      QUORVEL_TRY(auto query, predicate_sql_ext(predicate, /*fresh_names=*/false));
      return "(" + query + ")";
    }
    Pemora& context = installed(context_);
    std::string scope = context.scope();
    if (context.table_names.contains(predicate)) {
      // Written again only to record, under this scope, the WITH tables the predicate reads.
      if (context.replayed[scope].insert(predicate).second) {
        QUORVEL_RETURN_IF_ERROR(predicate_sql_ext(predicate, /*fresh_names=*/false));
      }
    } else {
      std::string alias = names_allocator_.alloc_table(predicate);
      context.table_names.insert_or_assign(predicate, alias);
      QUORVEL_TRY(auto query, predicate_sql_ext(predicate, /*fresh_names=*/false));
      context.with_bodies.insert_or_assign(alias, std::move(query));
    }
    std::vector<std::string>& needed = context.with_dependencies[scope];
    if (std::ranges::find(needed, predicate) == needed.end()) needed.push_back(predicate);
    return context.table_names.at(predicate);
  }

  if (record_read && context_) {
    context_->table_reads.emplace_back(predicate, context_->scope());
  }
  if (!dialects::is_table_name(name)) {
    return std::unexpected(CompileError("'" + predicate +
                                            "' is not a table name: write names of letters, "
                                            "digits and '_', joined by '.'",
                                        predicate));
  }
  return dialects::table_reference(name, program_.dialect());
}

bool Request::loop_table_searched(std::string_view predicate, const std::string& table) {
  if (!table_reads_) table_reads_ = table_reads(program_.rules(), program_.annotations());
  // The table is read under each predicate stored in it (a round's delta is written by the step
  // back and read as the delta).
  support::NameSet seen;
  auto stored = table_reads_->stored.find(table);
  return searched(*table_reads_, program_.annotations(), predicate, seen) ||
         (stored != table_reads_->stored.end() &&
          std::ranges::any_of(stored->second, [&](const std::string& other) {
            return searched(*table_reads_, program_.annotations(), other, seen);
          }));
}

std::expected<std::string, CompileError> Request::restricted_table_sql(
    std::string_view predicate, const expr_translate::RowRestriction& restriction) {
  std::vector<Statement> rules_of = program_.get_predicate_rules(predicate);
  if (rules_of.size() != 1 || program_.annotations().ground(predicate) ||
      program_.table_replacements().contains(predicate)) {
    return translate_table_in_context(predicate, /*record_read=*/true);
  }
  QUORVEL_TRY(RuleSql written, single_rule_sql(*rules_of.front(),
                                               {.inferred_types = program_.rule_types(predicate, 0),
                                                .restriction = &restriction}));
  // A rule without rows is the plain table's to report or to write.
  if (written.sql.starts_with("/* nil */")) {
    return translate_table_in_context(predicate, /*record_read=*/true);
  }
  return "(" + written.sql + ")";
}

std::optional<std::string> Request::generate_with_clauses(std::string_view predicate) const {
  if (!context_) return std::nullopt;
  const Pemora& context = *context_;
  auto found = context.with_dependencies.find(predicate);
  if (found == context.with_dependencies.end()) return std::nullopt;
  // An engine that writes each WITH table into the queries that read it would join the tables of
  // one kept to stay under its limits into its readers again: those are MATERIALIZED there.
  const bool expands = program_.dialect().limits().expands_with_tables;
  std::string clauses;
  for (const std::string& name : found->second) {
    auto alias = context.table_names.find(name);
    if (alias == context.table_names.end()) continue;
    auto body = context.with_bodies.find(alias->second);
    if (body == context.with_bodies.end()) continue;
    if (!clauses.empty()) clauses += ",\n";
    const bool materialized =
        (expands && context.materialized.contains(name)) || context.joined_apart.contains(name);
    clauses += alias->second + (materialized ? " AS MATERIALIZED (" : " AS (") + body->second + ")";
  }
  if (clauses.empty()) return std::nullopt;
  return "WITH " + clauses;
}

}  // namespace quorvel::compiler::universe

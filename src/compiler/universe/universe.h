// `PemoraProgram`: one program built for one engine, then only read; `Request`: the requests made
// of it, each writing one predicate's SQL and its tables in a context (`Pemora`) of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/annotations/annotations.h"
#include "compiler/compile_error.h"
#include "compiler/dialects/dialect.h"
#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/names_allocator.h"
#include "compiler/type_inference/inference.h"
#include "compiler/universe/engine_limit_search.h"
#include "compiler/universe/fact_rows.h"
#include "compiler/universe/injection_depth.h"
#include "compiler/universe/injections.h"
#include "compiler/universe/plan_step.h"
#include "compiler/universe/predicate_context.h"
#include "compiler/universe/sql_types.h"
#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

// A statement of a built program. Never edited once built, so that the engine's library rules are
// held once per process and engine and shared by every program built for that engine.
using Statement = std::shared_ptr<const parser::Json>;
// Statements paired with their head predicate names, in program order.
using RuleList = std::vector<std::pair<std::string, Statement>>;
using support::NameSet;

// The rows a request asks for: neither, either or both may be given.
struct Pagination {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
};

// What the program build fills, step after step; a built `PemoraProgram` holds it read-only.
struct ProgramParts {
  // The engine's dialect, looked up once when the program is built.
  const dialects::Dialect* dialect = nullptr;
  RuleList rules;
  // Predicate name to the positions of its rules in `rules`, in order.
  std::map<std::string, std::vector<std::size_t>, std::less<>> rules_by_predicate;
  NameSet defined_predicates;
  NameSet library_predicates;
  // Where the rules of the predicates proven empty were moved ("Nullified" and the name).
  NameSet proven_empty_predicates;
  // The predicates that the facts of predicates with rules too were moved to: tables of the
  // build, not of the program.
  NameSet moved_fact_predicates;
  // The predicates whose many plain facts are kept as rows; none when no predicate is.
  std::shared_ptr<const FactTables> fact_tables;
  // The predicates that read a cycle of predicates, with the error that refuses each.
  std::map<std::string, CompileError, std::less<>> recursions_left;
  TextMap table_replacements;
  annotations::Annotations annotations;
  expr_translate::FlagValues flag_values;
  NameSet column_names;
  NameSet value_predicates;
  // The predicates declared with nil, and those that read them: no rows, as the program means.
  NameSet nil_by_intent;
  // The predicates stated by a fact with a variable (`E(a:, b: 0)`), no function's: a rule
  // reading one is refused as the fact is, whether or not the rule would give it a value.
  NameSet facts_stating_variables;
  // The functions of their arguments: written where a rule calls them, with no table of their own.
  NameSet functions_of_arguments;
  // The aggregates, those the program's functions make included: a rule calling one outside an
  // aggregation is refused.
  NameSet aggregates;
  // The predicates that only sets read (`sets_read` in program_construction.cpp): a reader's
  // rows are the same whether it reads one as a bag or as a set.
  NameSet sets_read;
  // The functions that stand for an aggregate (`Top2(x) = ArgMaxK(x, 2)`), by name.
  std::unordered_map<std::string, std::string> aggregate_wrappers;
  type_inference::PredicateTypes predicate_types;
  // By position in `rules`: the types inference gave each rule's variables; empty when the
  // program is not type checked.
  std::vector<expr_translate::VariableTypes> rule_variable_types;
  // The record types the program's rules name, on psql (the one engine that declares them):
  // collected once, when the program is built, not again for every predicate's script.
  RecordTypes rule_record_types;
  // How many rules a request may write: counted once here, not by every request.
  std::size_t rules_allowed = 0;
};

// One program built for one engine: its rules, annotations and types, fixed once
// `new_with_engine` returns. Requests (`Request`) only read it, so one built program may serve
// any number of requests, one after another or on several threads at once.
class PemoraProgram {
 public:
  // Builds the program from a parse result: unfolding, functors, the engine's library rules,
  // annotations and type inference. `engine`, when given, replaces the program's `@Engine`. The
  // statements are taken from `parsed`, not copied: a caller that reads the tree later passes a
  // copy. `loops`: the program serves plans, whose runner repeats loops and stops them once
  // nothing changes, so a recursion of a fixed depth may be a loop rather than numbered steps
  // (the rows are the same); a script keeps the steps.
  [[nodiscard]] static std::expected<PemoraProgram, CompileError> new_with_engine(
      parser::Json parsed, TextMap table_replacements, TextMap flag_overrides,
      std::optional<std::string_view> engine, bool loops = false);

  // The defined predicates that are not the library's, in byte order.
  [[nodiscard]] std::vector<std::string> user_defined_predicates() const;
  // An allocator seeded with the program's column names and value predicates.
  [[nodiscard]] rule_translate::NamesAllocator new_names_allocator() const;
  // `rules` end with the library rules of `dialect`.
  [[nodiscard]] static std::expected<type_inference::ProgramTypes, CompileError> run_typechecker(
      const RuleList& rules, const dialects::Dialect& dialect);

  // The rules of `predicate`, in program order.
  [[nodiscard]] std::vector<Statement> get_predicate_rules(std::string_view predicate) const;
  // The types inference gave the variables of the `index`th rule of `predicate`; none when the
  // program is not type checked.
  [[nodiscard]] const expr_translate::VariableTypes* rule_types(std::string_view predicate,
                                                                std::size_t index) const;
  // The column names of the predicate's first rule's head ("col{}" for positions).
  [[nodiscard]] static std::vector<std::string> predicate_columns(const RuleList& rules,
                                                                  std::string_view predicate);
  // The columns of the predicate's rows, with the columns of a record its first head passes on
  // (P(..r) :- T(..r)) read from the rule that gives the record; none when they are not known.
  [[nodiscard]] static std::optional<std::vector<std::string>> row_columns(
      const RuleList& rules, std::string_view predicate);
  // The predicate and column a column of a record the predicate's head passes on comes from.
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> passed_column_source(
      std::string_view predicate, std::string_view column) const;
  // A predicate of which a rule has inputs that no body binds is a function of its arguments: it
  // has no rows of its own, and its rules are written where a rule calls it. The error of asking
  // for its rows, naming the first such rule and its unbound inputs; none for any other predicate.
  [[nodiscard]] std::optional<CompileError> function_without_table(
      std::string_view predicate) const;

  // --- Types ---
  // Whether a column of no known type holds a record's field of unknown type passed on whole,
  // which an engine that declares record types holds in a form of its own (jsonb on psql): a
  // rule of the predicate gives the column such a field, or a column of a predicate that does.
  [[nodiscard]] bool holds_unsettled_field(std::string_view predicate,
                                           std::string_view column) const;
  [[nodiscard]] std::optional<type_inference::Type> column_type(std::string_view predicate,
                                                                std::string_view column) const;
  // The type of what an aggregation of `argument` over `body` yields; `outer`, when given, types
  // the values the body reads of the rule around it.
  [[nodiscard]] type_inference::Type aggregation_result_type(
      std::string_view function, const parser::Json* argument, const parser::Json* body,
      const expr_translate::ExprTranslator* outer = nullptr) const;

  // --- What the build made, read-only: each part as `ProgramParts` describes it ---
  [[nodiscard]] const dialects::Dialect& dialect() const { return *parts_.dialect; }
  [[nodiscard]] const RuleList& rules() const { return parts_.rules; }
  [[nodiscard]] const std::map<std::string, std::vector<std::size_t>, std::less<>>&
  rules_by_predicate() const {
    return parts_.rules_by_predicate;
  }
  [[nodiscard]] const NameSet& defined_predicates() const { return parts_.defined_predicates; }
  [[nodiscard]] const NameSet& library_predicates() const { return parts_.library_predicates; }
  [[nodiscard]] const NameSet& moved_fact_predicates() const {
    return parts_.moved_fact_predicates;
  }
  // The rows of a predicate kept as rows, or none.
  [[nodiscard]] const FactRows* fact_rows(std::string_view predicate) const {
    return parts_.fact_tables ? parts_.fact_tables->find(predicate) : nullptr;
  }
  [[nodiscard]] const NameSet& proven_empty_predicates() const {
    return parts_.proven_empty_predicates;
  }
  [[nodiscard]] const std::map<std::string, CompileError, std::less<>>& recursions_left() const {
    return parts_.recursions_left;
  }
  [[nodiscard]] const TextMap& table_replacements() const { return parts_.table_replacements; }
  [[nodiscard]] const annotations::Annotations& annotations() const { return parts_.annotations; }
  [[nodiscard]] const expr_translate::FlagValues& flag_values() const { return parts_.flag_values; }
  [[nodiscard]] const NameSet& column_names() const { return parts_.column_names; }
  [[nodiscard]] const NameSet& value_predicates() const { return parts_.value_predicates; }
  [[nodiscard]] const NameSet& nil_by_intent() const { return parts_.nil_by_intent; }
  [[nodiscard]] const NameSet& facts_stating_variables() const {
    return parts_.facts_stating_variables;
  }
  [[nodiscard]] const NameSet& aggregates() const { return parts_.aggregates; }
  // Whether every rule that reads `predicate` is a set reading it as a body conjunct of its own,
  // so that the forms may read it as a set whatever its own head says.
  [[nodiscard]] bool read_as_set(std::string_view predicate) const {
    return parts_.sets_read.contains(predicate);
  }
  [[nodiscard]] const type_inference::PredicateTypes& predicate_types() const {
    return parts_.predicate_types;
  }
  [[nodiscard]] const std::vector<expr_translate::VariableTypes>& rule_variable_types() const {
    return parts_.rule_variable_types;
  }
  [[nodiscard]] const RecordTypes& rule_record_types() const { return parts_.rule_record_types; }
  [[nodiscard]] std::size_t rules_allowed() const { return parts_.rules_allowed; }
  // The caches that requests fill; each guards itself.
  [[nodiscard]] const InlinedRules& inlined_rules() const { return inlined_rules_; }
  [[nodiscard]] const InjectionDepths& injection_depths() const { return injection_depths_; }

  static constexpr std::size_t kMaxRuleNesting = 200;
  static constexpr std::size_t kMaxRulesPerRequest = 50000;
  // How often a request may write each rule of a program too large for the bound above.
  static constexpr std::size_t kWritesPerRule = 4;

 private:
  explicit PemoraProgram(ProgramParts parts) : parts_(std::move(parts)) {}

  ProgramParts parts_;
  InlinedRules inlined_rules_;
  InjectionDepths injection_depths_;
};

// The rules a request is writing one inside another (tables read as subqueries or WITH clauses,
// combines): bounded so that no program exhausts the stack.
struct RuleNesting {
  // How many rules are being written one inside another.
  std::size_t depth = 0;
  // Set when rules were nested past the cap since the request began.
  bool exceeded = false;
  // The predicates of the rules of tables being written one inside another, outermost first.
  std::vector<std::string> chain;
  // Those rules, in the same order: a table's error can name the rule that reads it.
  std::vector<const parser::Json*> rules;
};

// What a rule is written for: which forms it may take, and what it selects.
enum class RuleRole {
  // A rule of a table: of the predicate asked for, or of one read as a subquery.
  Table,
  // A combine's rule (an aggregating subquery), decorated where the engine wants it.
  Combine,
  // The rule of a semi-join's EXISTS: it selects a constant and is not decorated.
  SemiJoin,
  // The rule of a semi-join's rows, unnested where the rule around counts them
  // (`Dialect::rows_as_list`): it selects its columns, made distinct around it, and is not
  // decorated.
  SemiJoinRows,
  // A combine's body only tested for rows (a negation's): the distinct predicates it reads are
  // inlined, and it selects a constant and is not decorated.
  ExistenceTest,
  // The same test with its aggregate kept, decorated as a combine's rule.
  ExistenceTestKeepingAggregate,
};

// Whether the rule is a combine's (every role but a table's).
[[nodiscard]] constexpr bool is_combine(RuleRole role) { return role != RuleRole::Table; }
// Whether the rule's body is only tested for rows, its aggregate kept or not.
[[nodiscard]] constexpr bool tests_existence(RuleRole role) {
  return role == RuleRole::ExistenceTest || role == RuleRole::ExistenceTestKeepingAggregate;
}

// A combine the rule around it may join grouped by key (`expr_translate::KeyedJoins`): the rule
// around, and what the aggregate gives over no rows.
struct KeyedCombineRequest {
  const expr_translate::ExprTranslator* outer = nullptr;
  // The value for a key without rows where the join's null is not it (Count's 0).
  std::optional<std::string> empty_value;
};

// What `Request::single_rule_sql` knows of a rule beyond its tree. It holds no result: what the
// forms the rule takes find is in `RuleSql`.
struct RuleSqlOptions {
  // The rule that the rule is written inside (a combine's or a nested table's): its names and
  // the types of its variables; none for a rule of the predicate asked for.
  const expr_translate::Vocabulary* outer_vocabulary = nullptr;
  const expr_translate::VariableTypes* outer_types = nullptr;
  // The outer rule's variables that read a column holding a record's field of unknown type.
  const NameSet* outer_unsettled_fields = nullptr;
  // The columns of the outer rule's tables that its variables equal.
  const expr_translate::JoinedColumns* outer_table_columns = nullptr;
  // The outer rule's tables that a condition of their own filters, and whether the outer rule
  // runs once for every row of a rule around it.
  const NameSet* outer_filtered_tables = nullptr;
  bool outer_correlated = false;
  // The types inference gave the rule's variables; none when it was not typed.
  const expr_translate::VariableTypes* inferred_types = nullptr;
  RuleRole role = RuleRole::Table;
  // A rule that reads the empty predicate is an error, not a statement without rows.
  bool nil_is_error = false;
  // A combine's rule that may be written grouped by key and joined.
  const KeyedCombineRequest* keyed = nullptr;
  // The rows of a table's rule kept to those the test finds (`restricted_aggregates.h`).
  const expr_translate::RowRestriction* restriction = nullptr;
};

// A rule written: its SQL, and what the forms it took hand to the rule around it.
struct RuleSql {
  std::string sql;
  // A rule tested for rows written as the values of its side of the one equation that ties it
  // to the rule around (`membership_tests.h`): the SQL of the other side, for `key IN (sql)`.
  std::optional<std::string> membership_key;
  // A combine written as a grouped join (`keyed_combine_joins.h`): the alias of the table of the
  // rule around that the join follows, and the join; `sql` is then the value the join gives.
  std::optional<std::pair<std::string, std::string>> join;
};

// What the rules read, for the loop tables that may be indexed (`Request::loop_table_searched`):
// of each predicate, the heads of the rules that read it, each with whether it reads the
// predicate alone (as the one table of its body, a plain atom, beside no list); of each ground
// table, the predicates read that are stored in it.
struct TableReads {
  std::map<std::string, std::vector<std::pair<std::string, bool>>, std::less<>> readers;
  std::map<std::string, std::vector<std::string>, std::less<>> stored;
};

// One host call's requests on a built program: the context of the latest predicate asked for and
// what the SQL written so far has drawn (names, record types, nesting). It belongs to the call
// that makes it and reads its program, which it never changes. Predicates asked for one after
// another on one request (the host's compile of every predicate) share it: the allocator and the
// record types go on from one to the next.
class Request {
 public:
  explicit Request(const PemoraProgram& program)
      : program_(program),
        names_allocator_(program.new_names_allocator()),
        limit_search_(program),
        inliner_(program) {}

  // The plan that computes the predicate's rows, ending with its query; installs the
  // predicate's context, which stays until the next predicate replaces it.
  [[nodiscard]] std::expected<std::vector<PlanStep>, CompileError> formatted_predicate_plan(
      std::string_view predicate, Pagination pagination, std::optional<std::string_view> pattern);
  // That plan written out as one script.
  [[nodiscard]] std::expected<std::string, CompileError> formatted_predicate_sql_impl(
      std::string_view predicate, Pagination pagination, std::optional<std::string_view> pattern);
  // The psql declarations of every record type that `query` names ("::" and the type name).
  [[nodiscard]] std::string record_type_definitions(std::string_view query) const;

  // The state that the named steps of `formatted_predicate_plan` hand on to each other, and the
  // steps themselves (`query_assembly.cpp`).
  struct PlanWriting;

 private:
  // Rule and expression translation come back through the translator for the tables, nested
  // rules and types that only the whole program knows: it alone reaches the writers below.
  friend class UniverseSubqueryTranslator;

  // What the steps of `formatted_predicate_plan` ask of the request. The iterations that the
  // query's tables belong to are written whole, so that their loops can run; what fails there is
  // left out.
  void perform_iteration_closure();
  // Writes the tables that `predicate` reads, directly or through others, deepest first, each
  // a WITH clause or ground table of its own read by name after: a chain of tables of any length
  // is then written one table at a time, not one inside another.
  void write_reads_deepest_first(std::string_view predicate);
  // The query kept to the rows in which some column matches the regular expression `pattern`.
  [[nodiscard]] std::expected<std::string, CompileError> search_filter_query(
      std::string_view predicate, std::string_view query, std::string_view pattern) const;
  // The query kept to the rows the pagination asks for; unchanged when it asks for all.
  [[nodiscard]] std::string paginate_query(std::string_view predicate, std::string query,
                                           Pagination pagination) const;

  // --- SQL (each may re-enter the others through combines and tables) ---
  [[nodiscard]] std::expected<RuleSql, CompileError> single_rule_sql(const parser::Json& rule,
                                                                     const RuleSqlOptions& options);
  // The SELECT of a rule built and rewritten (`rule_sql.cpp`), or, where a variable lacks a
  // value, the error of the rule inlined into it that left it so. `used`: the rule extracted.
  [[nodiscard]] std::expected<RuleSql, CompileError> built_rule_sql(BuiltRule& built,
                                                                    const parser::Json& used,
                                                                    const RuleSqlOptions& options);
  // A predicate of many plain facts as one VALUES table, its rows written straight from the facts'
  // trees or from its `rows`; none where the general path must write it.
  [[nodiscard]] std::optional<std::expected<std::string, CompileError>> fact_values_table(
      std::string_view predicate, const std::vector<Statement>& rules_of, const FactRows* rows,
      bool fresh_names);
  [[nodiscard]] std::expected<std::string, CompileError> predicate_sql_ext(
      std::string_view predicate, bool fresh_names);
  // The table of `predicate`'s one rule with its rows kept to those `restriction` tests for, as a
  // subquery; the table `translate_table_in_context` writes where it cannot be so written.
  [[nodiscard]] std::expected<std::string, CompileError> restricted_table_sql(
      std::string_view predicate, const expr_translate::RowRestriction& restriction);
  // The statement of no rows of a predicate with no rows (`rule` one of its rules): the nil
  // statement, selecting the predicate's own columns so that what reads them finds them.
  [[nodiscard]] std::string nil_statement_of(std::string_view predicate, const parser::Json& rule);
  [[nodiscard]] std::expected<std::string, CompileError> translate_table_in_context(
      std::string_view name, bool record_read);
  // Whether a statement of the plan may search `table`, the loop table of `predicate`, by its
  // columns, so that an index on them may pay for its making (`searched`,
  // `tables_in_context.cpp`).
  [[nodiscard]] bool loop_table_searched(std::string_view predicate, const std::string& table);
  [[nodiscard]] std::optional<std::string> generate_with_clauses(std::string_view predicate) const;

  const PemoraProgram& program_;
  // The context of the latest predicate asked for; it stays until the next one replaces it.
  std::optional<Pemora> context_;
  // Lent to each rule while it is written and given back, so that names never repeat.
  rule_translate::NamesAllocator names_allocator_;
  // The psql record types the SQL written so far names.
  RecordTypes record_types_;
  // The rules being written one inside another.
  RuleNesting nesting_;
  // The latest statement written over the singleton alone and its condition
  // (`SubqueryTranslator::note_statement_condition`), for the test for rows that asked for it.
  std::optional<std::pair<std::string, std::string>> statement_condition_;
  // How deep the chains of each rule are inlined to stay under the engine's limits.
  EngineLimitSearch limit_search_;
  // What injections read of the program's predicates, found once per request.
  Inliner inliner_;
  // Made at the first loop table that may be indexed.
  std::optional<TableReads> table_reads_;
  // Rules written for the current predicate: a predicate read as a subquery is written again at
  // every read, which can multiply without end. A large program may write each of its rules a
  // few times over, so the bound grows with it.
  struct RuleBudget {
    std::size_t written = 0;
    std::size_t allowed = PemoraProgram::kMaxRulesPerRequest;
  } rules_;
};

}  // namespace quorvel::compiler::universe

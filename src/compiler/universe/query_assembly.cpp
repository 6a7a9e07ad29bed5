// A request for one predicate: its context, its SQL with the WITH clauses in front, the tables
// that iterations need, the search and pagination wrappers, the set-up text, and the script.
#include "compiler/functors/generated_names.h"
#include "compiler/universe/universe.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "compiler/dialects/dialects.h"
#include "compiler/rule_translate/expression_readers.h"
#include "compiler/universe/plans.h"
#include "compiler/universe/program_construction.h"
#include "parser/keys.h"
#include "support/steps.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

namespace {

std::string_view without_trailing_semicolons(std::string_view text) {
  while (text.ends_with(';')) text.remove_suffix(1);
  return text;
}

// The text of a column to match a pattern against, by the column's type.
std::string column_text(const std::string& column, const type_inference::Type* type,
                        const dialects::Dialect& dialect) {
  if (type != nullptr && type->kind() == type_inference::Type::Kind::Bool) {
    return "(CASE WHEN " + column + " THEN " + dialect.str_literal("true") + " WHEN NOT " + column +
           " THEN " + dialect.str_literal("false") + " END)";
  }
  if (type != nullptr && type->kind() == type_inference::Type::Kind::Number &&
      !dialect.number_to_string().empty()) {
    return support::fill_placeholder(dialect.number_to_string(), "0", column);
  }
  return dialect.string_cast(column);
}

}  // namespace

void Request::perform_iteration_closure() {
  // An iteration whose tables a statement reads is written whole, and so, in turn, is every
  // iteration that its members read: the loop that fills a table must run before the loops that
  // read it. Each pass takes the names read so far once, before any member is written.
  Pemora& context = *context_;
  std::vector<std::pair<std::string, annotations::IterationDef>> iterations_in_order(
      context.iterations.begin(), context.iterations.end());
  std::vector<bool> written_whole(iterations_in_order.size(), false);
  for (bool wrote = true; wrote;) {
    wrote = false;
    NameSet read_so_far;
    for (const auto& [name, _] : context.table_names) read_so_far.insert(name);
    for (std::size_t i = 0; i < iterations_in_order.size(); ++i) {
      const auto& [iteration_name, iteration] = iterations_in_order[i];
      if (written_whole[i]) continue;
      auto read = [&](const std::string& name) { return read_so_far.contains(name); };
      if (!std::ranges::any_of(iteration.predicates, read) &&
          !std::ranges::any_of(iteration.accumulate, read)) {
        continue;
      }
      written_whole[i] = true;
      wrote = true;
      // The tables a semi-naive loop adds its rows to are written too: its copies need them.
      for (const auto* names : {&iteration.predicates, &iteration.accumulate}) {
        for (const std::string& member : *names) {
          auto written = translate_table_in_context(member, /*record_read=*/false);
          if (!written)
            context.iteration_errors.try_emplace(iteration_name, std::move(written.error()));
        }
      }
    }
  }
}

void Request::write_reads_deepest_first(std::string_view predicate) {
  // The predicates read, after every predicate they read in turn (a walk with its own stack, as
  // the chain may be long); a cycle is cut where it closes.
  std::vector<std::string> order;
  NameSet seen{std::string(predicate)};
  std::vector<std::pair<std::string, std::vector<std::string>>> stack;
  auto open = [&](const std::string& name) {
    std::vector<std::string> read;
    for (const Statement& rule : program_.get_predicate_rules(name)) {
      if (const parser::Json* body = rule->find(keys::kBody)) reads(*body, read);
    }
    std::ranges::reverse(read);
    stack.emplace_back(name, std::move(read));
  };
  open(std::string(predicate));
  while (!stack.empty()) {
    auto& [name, read] = stack.back();
    if (read.empty()) {
      if (name != predicate) order.push_back(name);
      stack.pop_back();
      continue;
    }
    std::string next = std::move(read.back());
    read.pop_back();
    if (!program_.defined_predicates().contains(next) ||
        program_.library_predicates().contains(next) || !seen.insert(next).second) {
      continue;
    }
    open(next);
  }
  // A predicate that injections inline wherever it is read gets no table: a single rule that
  // reads no combine (inside a combine, a rule that reads one stays a table).
  auto inlined = [&](const std::string& name) {
    std::vector<Statement> rules = program_.get_predicate_rules(name);
    if (rules.size() != 1 || rules.front()->contains(keys::kDistinctDenoted)) return false;
    if (!program_.annotations().ok_injection(name)) return false;
    const parser::Json* body = rules.front()->find(keys::kBody);
    return body == nullptr || !rule_translate::holds_combine(*body);
  };
  const std::string scope(predicate);
  for (const std::string& name : order) {
    if (inlined(name)) continue;
    // Written once under this scope: a later read needs no second writing to record its tables.
    if (translate_table_in_context(name, /*record_read=*/false)) {
      context_->replayed[scope].insert(name);
    }
  }
}

std::expected<std::string, CompileError> Request::search_filter_query(
    std::string_view predicate, std::string_view query, std::string_view pattern) const {
  // The pattern is written as a literal of the engine's text.
  QUORVEL_TRY(auto checked, dialects::text_literal(program_.dialect(), pattern));
  (void)checked;
  std::vector<std::string> columns = PemoraProgram::predicate_columns(program_.rules(), predicate);
  if (columns.empty()) {
    return std::unexpected(
        CompileError("No columns found for predicate '" + std::string(predicate) + "'."));
  }
  auto types = program_.predicate_types().find(predicate);
  std::string conditions;
  for (const std::string& column : columns) {
    const type_inference::Type* type = nullptr;
    if (types != program_.predicate_types().end()) {
      auto typed = types->second.find(column);
      if (typed != types->second.end()) type = &typed->second;
    }
    std::string sql = dialects::sql_column(column, program_.dialect());
    // A record's field of unknown type passed on whole is matched by its text, without the
    // quotes its own form would print.
    auto unsettled = program_.holds_unsettled_field(predicate, column)
                         ? program_.dialect().unsettled_field_read(sql, type_inference::Type::any())
                         : std::nullopt;
    std::string text = unsettled ? *unsettled : column_text(sql, type, program_.dialect());
    if (!conditions.empty()) conditions += " OR ";
    conditions += program_.dialect().regex_match_condition(text, pattern);
  }
  return "SELECT * FROM (\n" + std::string(without_trailing_semicolons(query)) +
         "\n) AS _searched\nWHERE " + conditions +
         program_.annotations().order_by_clause(predicate);
}

std::string Request::paginate_query(std::string_view predicate, std::string query,
                                    Pagination pagination) const {
  // The engines count rows in signed 64 bits and refuse a larger count; no table holds that many
  // rows, so the largest they take skips or keeps the same rows.
  constexpr std::uint64_t kMostRows = std::numeric_limits<std::int64_t>::max();
  std::optional<std::uint64_t> offset;
  if (pagination.offset && *pagination.offset > 0) offset = std::min(*pagination.offset, kMostRows);
  if (!pagination.limit && !offset) return query;
  // Without a limit asked for, the predicate's own @Limit is already part of its SQL.
  std::optional<std::uint64_t> limit = pagination.limit;
  if (limit) {
    limit = std::min(*limit, kMostRows);
    if (auto own = program_.annotations().limit_of(predicate); own && *own >= 0) {
      limit = std::min(*limit, static_cast<std::uint64_t>(*own));
    }
  }
  std::string inner(without_trailing_semicolons(query));
  if (offset && !program_.dialect().supports_offset()) {
    // Rows are numbered instead, and the numbers kept out of the result.
    std::string columns;
    for (const std::string& column :
         PemoraProgram::predicate_columns(program_.rules(), predicate)) {
      if (!columns.empty()) columns += ", ";
      columns += dialects::sql_column(column, program_.dialect());
    }
    std::string bound = limit ? " AND quorvel_row <= " +
                                    std::to_string(std::min(*limit, kMostRows - *offset) + *offset)
                              : std::string();
    return "SELECT " + columns + " FROM (\nSELECT *, ROW_NUMBER() OVER (" +
           std::string(support::trim_blanks(program_.annotations().order_by_clause(predicate))) +
           ") AS quorvel_row FROM (\n" + inner + "\n) AS _numbered\n) AS _paginated\nWHERE " +
           "quorvel_row > " + std::to_string(*offset) + bound + "\nORDER BY quorvel_row";
  }
  return "SELECT * FROM (\n" + inner + "\n) AS _paginated" +
         program_.annotations().order_by_clause(predicate) +
         program_.dialect().pagination_clause(limit, offset);
}

// The state the steps of a request hand on to each other: what was asked, the query as far as
// it is written, and the plan's steps.
struct Request::PlanWriting {
  using StepResult = std::expected<void, CompileError>;

  Request& request;
  std::string_view predicate;
  Pagination pagination;
  std::optional<std::string_view> pattern;
  std::map<std::string, annotations::IterationDef, std::less<>> iterations;
  std::string query;
  std::vector<PlanStep> steps;

  // A function of its arguments has no rows to ask for, nor has a predicate that reads a cycle.
  static StepResult refuse_unwritable(PlanWriting& writing) {
    const PemoraProgram& program = writing.request.program_;
    if (auto function = program.function_without_table(writing.predicate)) {
      return std::unexpected(std::move(*function));
    }
    QUORVEL_TRY(writing.iterations, program.annotations().iterations());
    if (auto cycle = program.recursions_left().find(writing.predicate);
        cycle != program.recursions_left().end()) {
      return std::unexpected(cycle->second);
    }
    return {};
  }
  static StepResult write_query(PlanWriting& writing) {
    Request& self = writing.request;
    const PemoraProgram& program = self.program_;
    const std::string_view predicate = writing.predicate;
    auto install = [&] {
      Pemora& installed = self.context_.emplace();
      installed.preamble = program.annotations().preamble();
      installed.scopes.emplace_back(predicate);
      installed.annotations = program.annotations();
      installed.iterations = writing.iterations;
      self.rules_ = {.written = 0, .allowed = program.rules_allowed()};
      self.nesting_.exceeded = false;
    };
    install();
    auto written = self.predicate_sql_ext(predicate, /*fresh_names=*/true);
    if (!written && self.nesting_.exceeded) {
      // Tables read one inside another past the cap: written again from the deepest up, each
      // read by name by the ones above, which nests nothing. What still nests too deep is one
      // query.
      install();
      self.write_reads_deepest_first(predicate);
      written = self.predicate_sql_ext(predicate, /*fresh_names=*/true);
    }
    QUORVEL_TRY(writing.query, std::move(written));
    return {};
  }
  static StepResult close_iterations(PlanWriting& writing) {
    writing.request.perform_iteration_closure();
    return {};
  }
  static StepResult add_with_clauses(PlanWriting& writing) {
    if (auto with = writing.request.generate_with_clauses(writing.predicate)) {
      writing.query = *with + "\n" + writing.query;
    }
    return {};
  }
  static StepResult filter_by_search(PlanWriting& writing) {
    if (writing.pattern) {
      QUORVEL_TRY(writing.query, writing.request.search_filter_query(
                                     writing.predicate, writing.query, *writing.pattern));
    }
    return {};
  }
  static StepResult paginate(PlanWriting& writing) {
    writing.query = writing.request.paginate_query(writing.predicate, std::move(writing.query),
                                                   writing.pagination);
    return {};
  }
  static StepResult write_setup(PlanWriting& writing) {
    const Pemora& context = *writing.request.context_;
    std::string setup = context.preamble;
    if (writing.request.program_.dialect().declares_record_types()) {
      // Every statement of the script may use a record type: the query, and the statements
      // that create ground tables.
      std::string script = writing.query;
      for (const std::string& statement : context.plan_statements) script += "\n" + statement;
      setup += writing.request.record_type_definitions(script);
    }
    if (!setup.empty()) writing.steps.emplace_back(PlanSetup{std::move(setup)});
    return {};
  }
  static StepResult plan_ground_tables(PlanWriting& writing) {
    const Pemora& context = *writing.request.context_;
    if (context.plan_statements.empty()) return {};
    const PemoraProgram& program = writing.request.program_;
    QUORVEL_TRY(auto ground_steps,
                plan_statements(context, program.annotations(), program.dialect()));
    for (PlanStep& step : ground_steps) writing.steps.push_back(std::move(step));
    return {};
  }
  static StepResult end_with_query(PlanWriting& writing) {
    writing.steps.emplace_back(PlanSql{writing.query + ";"});
    return {};
  }
  // Each rule's SELECT was measured alone; the statement it ends in holds more below it (a WITH
  // clause, a CREATE TABLE, the query that reads it as a subquery), which a chain at the edge of
  // the engine's parser passes.
  static StepResult refuse_past_the_parser(PlanWriting& writing) {
    const dialects::Dialect& dialect = writing.request.program_.dialect();
    auto refuse = [&](const std::string& statement) -> StepResult {
      if (std::optional<std::string> refusal = dialect.statement_refusal(statement)) {
        return std::unexpected(CompileError(*refusal, std::string(writing.predicate)));
      }
      return {};
    };
    for (const PlanStep& step : writing.steps) {
      if (const auto* sql = std::get_if<PlanSql>(&step)) {
        QUORVEL_RETURN_IF_ERROR(refuse(sql->statement));
      } else if (const auto* loop = std::get_if<PlanLoop>(&step)) {
        for (const std::string& statement : loop->body) QUORVEL_RETURN_IF_ERROR(refuse(statement));
      }
    }
    return {};
  }
};

namespace {

// The steps of a request, in order; the first that fails ends it. Each reads what the one before
// left: the context is installed, before any table records itself in it, by the step that writes
// the query; the iterations brought in are those the query read; the WITH clauses are known
// only once every table is written; search filters the rows before pagination counts them; the
// set-up text declares the record types that the final script names, and the ground tables'
// steps are complete only at the end, when each statement is measured whole.
constexpr support::NamedStep<Request::PlanWriting, Request::PlanWriting::StepResult>
    kRequestSteps[] = {
        {"refuse_unwritable", &Request::PlanWriting::refuse_unwritable},
        {"write_query", &Request::PlanWriting::write_query},
        {"close_iterations", &Request::PlanWriting::close_iterations},
        {"add_with_clauses", &Request::PlanWriting::add_with_clauses},
        {"filter_by_search", &Request::PlanWriting::filter_by_search},
        {"paginate", &Request::PlanWriting::paginate},
        {"write_setup", &Request::PlanWriting::write_setup},
        {"plan_ground_tables", &Request::PlanWriting::plan_ground_tables},
        {"end_with_query", &Request::PlanWriting::end_with_query},
        {"refuse_past_the_parser", &Request::PlanWriting::refuse_past_the_parser},
};

}  // namespace

std::expected<std::vector<PlanStep>, CompileError> Request::formatted_predicate_plan(
    std::string_view predicate, Pagination pagination, std::optional<std::string_view> pattern) {
  PlanWriting writing{.request = *this,
                      .predicate = predicate,
                      .pagination = pagination,
                      .pattern = pattern,
                      .iterations = {},
                      .query = {},
                      .steps = {}};
  // The request's stages see the rules unfolding wrote; the user reads the predicates written.
  if (auto written = support::run_steps("request", kRequestSteps, writing); !written) {
    std::vector<std::string_view> heads;
    for (const auto& [head, _] : program_.rules()) heads.push_back(head);
    return std::unexpected(
        functors::named_as_written(std::move(written.error()), heads, predicate));
  }
  return std::move(writing.steps);
}

std::expected<std::string, CompileError> Request::formatted_predicate_sql_impl(
    std::string_view predicate, Pagination pagination, std::optional<std::string_view> pattern) {
  QUORVEL_TRY(auto plan, formatted_predicate_plan(predicate, pagination, pattern));
  // A script repeats a loop's body as often as the loop runs; beyond this it would be too long.
  constexpr std::int64_t kMaxScriptRepetitions = 1000;
  std::string script;
  std::vector<const std::string*> statements;
  for (const PlanStep& step : plan) {
    if (const auto* setup = std::get_if<PlanSetup>(&step)) {
      script += setup->text;
    } else if (const auto* sql = std::get_if<PlanSql>(&step)) {
      statements.push_back(&sql->statement);
    } else {
      const auto& loop = std::get<PlanLoop>(step);
      if (loop.repetitions >= kMaxScriptRepetitions) {
        return std::unexpected(CompileError(
            "This recursion takes more steps than a SQL script can hold (about 2000 at most): "
            "ask `plan` for its steps, whose loop a runner repeats until the recursion "
            "converges, or give @Recursive fewer steps."));
      }
      for (std::int64_t i = 0; i < loop.repetitions; ++i) {
        for (const std::string& statement : loop.body) statements.push_back(&statement);
      }
    }
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) script += "\n\n";
    script += *statements[i];
  }
  return script;
}

}  // namespace quorvel::compiler::universe

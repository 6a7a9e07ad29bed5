// A request for one predicate: its context, its SQL with the WITH clauses in front, the tables
// that iterations need, the search and pagination wrappers, the set-up text, and the script.
#include "compiler/dialects/dialects.h"
#include "compiler/universe/universe.h"
#include "support/text.h"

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
    return "(CASE WHEN " + column + " THEN " + dialect.str_literal("true") + " WHEN NOT " +
           column + " THEN " + dialect.str_literal("false") + " END)";
  }
  if (type != nullptr && type->kind() == type_inference::Type::Kind::Number &&
      !dialect.number_to_string().empty()) {
    return support::fill_placeholder(dialect.number_to_string(), "0", column);
  }
  return dialect.string_cast(column);
}

}  // namespace

std::expected<std::vector<PlanStep>, CompileError> PemoraProgram::formatted_predicate_plan(
    std::string_view predicate, Pagination pagination, std::optional<std::string_view> pattern) {
  auto dialect = dialects::get(annotations.engine);
  if (!dialect) return std::unexpected(std::move(dialect.error()));
  auto iterations = annotations.iterations();
  if (!iterations) return std::unexpected(std::move(iterations.error()));
  context.emplace();
  context->preamble = annotations.preamble();
  context->scopes.emplace_back(predicate);
  context->annotations = annotations;
  context->iterations = std::move(*iterations);
  context->dialect = std::move(*dialect);
  rules_written = 0;

  auto main_sql = predicate_sql_ext(predicate, /*fresh_names=*/true);
  if (!main_sql) return std::unexpected(std::move(main_sql.error()));

  // Iterations that the query reads are brought in whole, so that their loops can run.
  NameSet read_so_far;
  for (const auto& [name, _] : context->table_names) read_so_far.insert(name);
  std::vector<annotations::IterationDef> iterations_in_order;
  for (const auto& [_, iteration] : context->iterations) iterations_in_order.push_back(iteration);
  for (const annotations::IterationDef& iteration : iterations_in_order) {
    bool touched = std::ranges::any_of(iteration.predicates, [&](const std::string& name) {
      return read_so_far.contains(name);
    }) || (iteration.accumulate && read_so_far.contains(*iteration.accumulate));
    if (!touched) continue;
    for (const std::string& name : iteration.predicates) {
      (void)translate_table_in_context(name, /*record_read=*/false);
    }
  }

  std::string query = *main_sql;
  if (auto with = generate_with_clauses(predicate)) query = *with + "\n" + query;

  if (pattern) {
    std::vector<std::string> columns = predicate_columns(rules, predicate);
    if (columns.empty()) {
      return std::unexpected(
          CompileError("No columns found for predicate '" + std::string(predicate) + "'."));
    }
    auto search_dialect = dialects::get(annotations.engine);
    if (!search_dialect) return std::unexpected(std::move(search_dialect.error()));
    auto types = predicate_types.find(predicate);
    std::string conditions;
    for (const std::string& column : columns) {
      const type_inference::Type* type = nullptr;
      if (types != predicate_types.end()) {
        auto typed = types->second.find(column);
        if (typed != types->second.end()) type = &typed->second;
      }
      std::string text =
          column_text(dialects::sql_column(column, **search_dialect), type, **search_dialect);
      if (!conditions.empty()) conditions += " OR ";
      conditions += (*search_dialect)->regex_match_condition(text, *pattern);
    }
    query = "SELECT * FROM (\n" + std::string(without_trailing_semicolons(query)) +
            "\n) AS _searched\nWHERE " + conditions + annotations.order_by_clause(predicate);
  }

  std::optional<std::uint64_t> offset;
  if (pagination.offset && *pagination.offset > 0) offset = pagination.offset;
  if (pagination.limit || offset) {
    std::optional<std::uint64_t> limit = pagination.limit;
    if (limit) {
      if (auto own = annotations.limit_of(predicate); own && *own >= 0) {
        limit = std::min(*limit, static_cast<std::uint64_t>(*own));
      }
    }
    auto paging_dialect = dialects::get(annotations.engine);
    std::string inner(without_trailing_semicolons(query));
    if (paging_dialect && offset && !(*paging_dialect)->supports_offset()) {
      std::string columns;
      for (const std::string& column : predicate_columns(rules, predicate)) {
        if (!columns.empty()) columns += ", ";
        columns += dialects::sql_column(column, **paging_dialect);
      }
      std::string bound =
          limit ? " AND quorvel_row <= " + std::to_string(*limit + *offset) : std::string();
      query = "SELECT " + columns + " FROM (\nSELECT *, ROW_NUMBER() OVER (" +
              std::string(support::trim_blanks(annotations.order_by_clause(predicate))) +
              ") AS quorvel_row FROM (\n" + inner + "\n) AS _numbered\n) AS _paginated\nWHERE " +
              "quorvel_row > " + std::to_string(*offset) + bound + "\nORDER BY quorvel_row";
    } else {
      std::string clause =
          paging_dialect ? (*paging_dialect)->pagination_clause(limit, offset) : std::string();
      query = "SELECT * FROM (\n" + inner + "\n) AS _paginated" +
              annotations.order_by_clause(predicate) + clause;
    }
  }

  std::vector<PlanStep> steps;
  std::string setup = context->preamble;
  if (annotations.engine == "psql") {
    auto psql = dialects::get("psql");
    if (!psql) return std::unexpected(std::move(psql.error()));
    // Every statement of the script may use a record type: the query, and the statements
    // that create ground tables.
    std::string script = query;
    for (const std::string& statement : context->plan_statements) script += "\n" + statement;
    setup += record_type_definitions(script);
  }
  if (!setup.empty()) steps.emplace_back(PlanSetup{std::move(setup)});
  if (!context->plan_statements.empty()) {
    auto ground_steps = plan_statements(*context);
    if (!ground_steps) return std::unexpected(std::move(ground_steps.error()));
    for (PlanStep& step : *ground_steps) steps.push_back(std::move(step));
  }
  steps.emplace_back(PlanSql{query + ";"});
  return steps;
}

std::expected<std::string, CompileError> PemoraProgram::formatted_predicate_sql_impl(
    std::string_view predicate, Pagination pagination, std::optional<std::string_view> pattern) {
  auto plan = formatted_predicate_plan(predicate, pagination, pattern);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // A script repeats a loop's body as often as the loop runs; beyond this it would be too long.
  constexpr std::int64_t kMaxScriptRepetitions = 1000;
  std::string script;
  std::vector<const std::string*> statements;
  for (const PlanStep& step : *plan) {
    if (const auto* setup = std::get_if<PlanSetup>(&step)) {
      script += setup->text;
    } else if (const auto* sql = std::get_if<PlanSql>(&step)) {
      statements.push_back(&sql->statement);
    } else {
      const auto& loop = std::get<PlanLoop>(step);
      if (loop.repetitions >= kMaxScriptRepetitions) {
        return std::unexpected(CompileError(
            "This recursion takes more steps than a SQL script can hold (about 2000 at most): "
            "run it with quorvel (`quorvel ... run`, `quorvel.execute()`), which stops when the "
            "recursion converges, or give @Recursive fewer steps."));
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

/*
 * Tests the SQL template tables used in translation: a bulk table parsed from text, base functions
 * and infix operators shared by all engines, per-engine templates from dialects, and merged
 * per-engine tables that lay engine entries over base over bulk. Merged tables and basis name sets
 * are built once per engine name and shared through shared_ptr, even when two threads ask first at
 * the same moment. An empty engine template removes a name from the merged table but keeps it in
 * the basis names.
 */
#include "compiler/expr_translate/function_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "compiler/dialects/dialects.h"
#include "compiler/dialects/engine_tables.h"
#include "compiler/engines.h"

namespace quorvel::compiler::expr_translate {
namespace {

const dialects::Dialect* dialect_for(std::string_view engine) {
  return dialects::get(engine).value();
}

// Every engine merges to 303 functions, so the engine name is not used.
size_t expected_merged_size(std::string_view) { return 303; }

TEST(FunctionTables, SharedTablesHaveTheirSizes) {
  EXPECT_EQ(bulk_built_in_functions().size(), 269u);
  EXPECT_EQ(base_built_in_functions().size(), 69u);
  EXPECT_EQ(base_infix_operators().size(), 18u);
  const FunctionTable& bulk = bulk_built_in_functions();
  // Bulk names are camel-cased from dotted, underscored SQL names, so AEAD.DECRYPT_BYTES is filed
  // as AeadDecryptBytes, with one %s that takes every argument.
  EXPECT_EQ(bulk.at("AeadDecryptBytes"), "AEAD.DECRYPT_BYTES(%s)");
  EXPECT_EQ(bulk.at("HllCountMergePartial"), "HLL_COUNT.MERGE_PARTIAL(%s)");
  EXPECT_EQ(bulk.at("StGeogfromtext"), "ST_GEOGFROMTEXT(%s)");
  EXPECT_EQ(bulk.at("Atan2"), "ATAN2(%s)");
  EXPECT_EQ(base_built_in_functions().at("Like"), R"(({0} LIKE {1} ESCAPE '\'))");
}

TEST(FunctionTables, BulkTextParsing) {
  // Each line is split at its first comma: the part before it, camel-cased, is the key, and the
  // rest plus (%s) is the template. The line without a comma and the blank line are skipped, and
  // the \r is dropped. a.b_c becomes ABC because dots and underscores split words; __x__ gives key
  // X with template X,Y(%s).
  FunctionTable table =
      build_bulk_built_in_functions("a.b_c,A.B_C\r\nno comma\n__x__,X,Y\n\nabs,ABS");
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("ABC"), "A.B_C(%s)");
  EXPECT_EQ(table.at("X"), "X,Y(%s)");
  EXPECT_EQ(table.at("Abs"), "ABS(%s)");
  EXPECT_EQ(to_camel_case("st_union_agg"), "StUnionAgg");
  EXPECT_EQ(to_camel_case("_"), "");
}

TEST(FunctionTables, EngineTablesHaveTheirSizes) {
  // Own function count and own operator count for each engine, before merging.
  const std::map<std::string_view, std::pair<size_t, size_t>> sizes = {
      {"duckdb", {32, 3}}, {"sqlite", {36, 4}}, {"psql", {34, 4}},      {"bigquery", {5, 2}},
      {"trino", {18, 3}},  {"presto", {18, 3}}, {"databricks", {33, 2}}};
  for (std::string_view engine : kSupportedEngines) {
    EXPECT_EQ(dialects::engine_functions(engine).size(), sizes.at(engine).first) << engine;
    EXPECT_EQ(dialects::engine_operators(engine).size(), sizes.at(engine).second) << engine;
  }
}

TEST(FunctionTables, EngineTemplatesKeepEveryByte) {
  // Raw strings check that backslashes reach the templates unchanged; Trino's ToString keeps a
  // literal '%s' safe because its template uses {0}, which leaves %s unfilled.
  EXPECT_EQ(dialects::engine_functions("databricks").at("ILike"),
            R"((CAST({0} AS STRING) ILIKE {1} ESCAPE '\\'))");
  EXPECT_EQ(dialects::engine_functions("databricks").at("Split"),
            R"(SPLIT({0}, REGEXP_REPLACE({1}, '([^a-zA-Z0-9])', '\\\\$1')))");
  EXPECT_EQ(dialects::engine_functions("trino").at("ToString"),
            "element_at(transform(filter(ARRAY[{0}], v -> v IS NOT NULL), v -> IF(typeof(v) LIKE "
            "'timestamp%', CAST(v AS VARCHAR), format('%s', v))), 1)");
  EXPECT_EQ(dialects::engine_operators("sqlite").at("%"),
            "(({0}) - ({1}) * CAST(({0}) / NULLIF({1}, 0) AS INTEGER))");
  EXPECT_EQ(dialects::engine_functions("presto").at("ToString"), "CAST(%s AS VARCHAR)");
}

TEST(FunctionTables, ValueTemplates) {
  // Lengths of each engine's number_to_string template, checked by size only.
  const std::map<std::string_view, size_t> number_lengths = {
      {"duckdb", 3085}, {"sqlite", 24},  {"psql", 878},       {"bigquery", 583},
      {"trino", 1003},  {"presto", 955}, {"databricks", 3239}};
  for (std::string_view engine : kSupportedEngines) {
    dialects::ValueTemplates values = dialects::engine_value_templates(engine);
    EXPECT_EQ(values.number_to_string.size(), number_lengths.at(engine)) << engine;
    // Each bind_value holds a {body} slot, as in Databricks' transform(array({0}), quorvel_v ->
    // {body})[0], where the body sees the value as quorvel_v.
    EXPECT_NE(values.bind_value.find("{body}"), std::string_view::npos) << engine;
    EXPECT_EQ(values.int64_of_text.has_value(),
              engine == "duckdb" || engine == "sqlite" || engine == "psql")
        << engine;
    EXPECT_EQ(values.boolean_to_string.has_value(), engine == "sqlite") << engine;
    EXPECT_EQ(values.boolean_min_max.has_value(), engine == "psql") << engine;
  }
  dialects::ValueTemplates psql = dialects::engine_value_templates("psql");
  EXPECT_EQ(psql.boolean_min_max->first, "BOOL_AND(%s)");
  EXPECT_EQ(psql.boolean_min_max->second, "BOOL_OR(%s)");
  EXPECT_EQ(dialects::engine_value_templates("databricks").bind_value,
            "transform(array({0}), quorvel_v -> {body})[0]");
  EXPECT_EQ(dialects::engine_value_templates("sqlite").number_to_string,
            "QUORVEL_NUMBER_TEXT({0})");
}

TEST(FunctionTables, MergedTablesLayEngineOverBaseOverBulk) {
  for (std::string_view engine : kSupportedEngines) {
    DialectTables tables = dialect_tables(*dialect_for(engine));
    EXPECT_EQ(tables.functions->size(), expected_merged_size(engine)) << engine;
    EXPECT_EQ(tables.operators->size(), 18u) << engine;
  }
  DialectTables duckdb = dialect_tables(*dialect_for("duckdb"));
  EXPECT_EQ(duckdb.functions->at("Count"), "COUNT(DISTINCT {0})");
  EXPECT_EQ(duckdb.functions->at("Abs"), "ABS(%s)");
  EXPECT_EQ(duckdb.functions->at("Acos"), "ACOS(%s)");
  EXPECT_EQ(duckdb.functions->at("Log"), "LN(%s)");       // engine over base LOG(%s)
  EXPECT_EQ(duckdb.functions->at("Round"), "ROUND(%s)");  // base over bulk
  EXPECT_EQ(duckdb.operators->at("in"), "list_contains({right}, {left})");
  EXPECT_EQ(duckdb.operators->at("=="), "%s = %s");
  // Membership is false, not null, where the list holds a null and not the element.
  EXPECT_EQ(base_infix_operators().at("in"), "%s IN UNNEST(%s)");
  // When the element and the list are both non-null but IN gives NULL, the CASE turns it into
  // FALSE; a null element or list still gives NULL.
  EXPECT_EQ(dialect_tables(*dialect_for("bigquery")).operators->at("in"),
            "COALESCE({0} IN UNNEST({1}), CASE WHEN {0} IS NOT NULL AND {1} IS NOT NULL THEN FALSE "
            "END)");
  EXPECT_EQ(dialect_tables(*dialect_for("trino")).operators->at("in"),
            "COALESCE(CONTAINS({1}, {0}), CASE WHEN {0} IS NOT NULL AND {1} IS NOT NULL THEN FALSE "
            "END)");
}

TEST(FunctionTables, MergedTablesAreBuiltOncePerEngine) {
  // The second call returns the same pointers, not a rebuilt table, and sqlite gets a different
  // one.
  DialectTables first = dialect_tables(*dialect_for("psql"));
  DialectTables second = dialect_tables(*dialect_for("psql"));
  EXPECT_EQ(first.functions.get(), second.functions.get());
  EXPECT_EQ(first.operators.get(), second.operators.get());
  EXPECT_NE(dialect_tables(*dialect_for("sqlite")).functions.get(), first.functions.get());
}

TEST(FunctionTables, EmptyTemplatesAreRemovedFromMergedTablesOnly) {
  // Factories for the test engine's own functions and operators; the engine name is new, so this
  // call builds its tables from them.
  auto own = [] { return dialects::TemplateTable{{"Abs", ""}, {"Shiny", "SHINY(%s)"}}; };
  auto operators = [] { return dialects::TemplateTable{{"^", ""}}; };
  DialectTables tables = dialect_tables("test-engine-with-empties", own, operators);
  // Empty templates drop Abs from the merged functions and ^ from the merged operators, yet both
  // remain basis names.
  EXPECT_FALSE(tables.functions->contains("Abs"));
  EXPECT_TRUE(tables.functions->contains("Shiny"));
  EXPECT_FALSE(tables.operators->contains("^"));
  auto names = basis_function_names("test-engine-with-empties", own, operators);
  EXPECT_TRUE(names->contains("Abs"));
  EXPECT_TRUE(names->contains("^"));
}

// Two threads asking at once for an engine nobody asked for before get one table, built once.
TEST(FunctionTables, ConcurrentFirstRequestsShareOneBuild) {
  // Each thread gets its own factory, so a count of 1 means one thread built the table and the
  // other reused it.
  std::atomic<int> function_builds = 0;
  std::atomic<int> basis_builds = 0;
  auto slow_own_functions = [](std::atomic<int>& builds) {
    return [&builds] {
      ++builds;
      // The sleep widens the window in which both threads ask before either build finishes.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return dialects::engine_functions("databricks");
    };
  };
  auto own_operators = [] { return dialects::engine_operators("databricks"); };
  // An engine name used nowhere else in these tests, so nothing is cached for it before the
  // threads start.
  constexpr std::string_view kEngine = "engine-asked-by-two-threads";
  DialectTables tables[2];
  std::shared_ptr<const NameSet> names[2];
  auto ask = [&](int i) {
    tables[i] = dialect_tables(kEngine, slow_own_functions(function_builds), own_operators);
    names[i] = basis_function_names(kEngine, slow_own_functions(basis_builds), own_operators);
  };
  std::thread a(ask, 0);
  std::thread b(ask, 1);
  a.join();
  b.join();
  EXPECT_EQ(function_builds, 1);
  EXPECT_EQ(basis_builds, 1);
  EXPECT_EQ(tables[0].functions.get(), tables[1].functions.get());
  EXPECT_EQ(tables[0].operators.get(), tables[1].operators.get());
  EXPECT_EQ(names[0].get(), names[1].get());
  // Built from Databricks' own templates, the new engine reaches the same 303 merged functions and
  // 331 basis names as the real engines.
  EXPECT_EQ(tables[0].functions->size(), 303u);
  EXPECT_EQ(names[0]->size(), 331u);
}

// Basis names cover every merged function name of each engine plus translator forms such as If,
// SqlExpr, In and ++; ArgMin is not among them, and ILike is present on every engine.
TEST(FunctionTables, BasisNamesCoverTablesAndTranslatorForms) {
  for (std::string_view engine : kSupportedEngines) {
    auto names = basis_function_names(*dialect_for(engine));
    EXPECT_EQ(names->size(), 331u) << engine;
    EXPECT_FALSE(names->contains("ArgMin")) << engine;
    for (const auto& entry : *dialect_tables(*dialect_for(engine)).functions) {
      EXPECT_TRUE(names->contains(entry.first)) << engine << " " << entry.first;
    }
  }
  auto bigquery = basis_function_names(*dialect_for("bigquery"));
  for (std::string_view name : {"AeadDecryptBytes", "RegexpContains", "++", "If", "SqlExpr", "In",
                                "is not", "TryCast", "CumulativeSum"}) {
    EXPECT_TRUE(bigquery->contains(name)) << name;
  }
  for (std::string_view engine : kSupportedEngines) {
    EXPECT_TRUE(basis_function_names(*dialect_for(engine))->contains("ILike")) << engine;
  }
}

}  // namespace
}  // namespace quorvel::compiler::expr_translate

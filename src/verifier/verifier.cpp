// The check driver: the order in which the checks run is the order of their errors.
#include "verifier/verifier.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "parser/keys.h"
#include "parser/readers.h"
#include "support/steps.h"
#include "verifier/contradiction.h"
#include "verifier/table_names.h"

namespace quorvel::verifier {
namespace {

// One run of the checks: the program, its statements, and what the checks have found so far.
struct Checking {
  const parser::Json& program;
  const Statements statements;
  std::span<const parser::JoinedFile> files;
  std::optional<std::string_view> engine;
  CheckResult result;

  // The files by their first statements (an empty file before one that starts where it does),
  // so that the file of a statement is looked up, not searched for among every file: a check
  // asks for each statement.
  std::vector<const parser::JoinedFile*> by_first_rule = [this] {
    std::vector<const parser::JoinedFile*> sorted;
    for (const parser::JoinedFile& file : files) sorted.push_back(&file);
    std::ranges::sort(sorted, {}, [](const parser::JoinedFile* file) {
      return std::pair(file->first_rule, file->rule_count);
    });
    return sorted;
  }();

  // The imported file the statement was read from; null for the main file's.
  [[nodiscard]] const std::string* file_of(const parser::Json& statement) const {
    const std::size_t index = &statement - program.at(keys::kRule).as_array().data();
    // The last file that starts at or before the statement is the only one that may hold it.
    auto after = std::ranges::upper_bound(
        by_first_rule, index, {}, [](const parser::JoinedFile* file) { return file->first_rule; });
    if (after == by_first_rule.begin()) return nullptr;
    const parser::JoinedFile& file = **std::prev(after);
    return index - file.first_rule < file.rule_count ? &file.file_name : nullptr;
  }

  template <class Errors>
  void append(Errors errors) {
    for (auto& error : errors) result.errors.push_back({std::move(error)});
  }
  template <class Error>
  void append_one(std::optional<Error> error) {
    if (error) result.errors.push_back({std::move(*error)});
  }
};

// The assertion check, the last step: its errors follow every other check's, and its warnings
// (the assertions that cannot be checked, with their reason) follow the contradiction warnings.
void check_assertions(Checking& checking) {
  auto [reports, errors] = assertions::check_assertions(checking.statements.all);
  CheckResult& result = checking.result;
  for (assertions::AssertionError& error : errors) result.errors.push_back({std::move(error)});
  for (const assertions::AssertionReport& report : reports) {
    if (report.status == assertions::AssertionStatus::Unsupported && report.detail) {
      result.warnings.push_back("Assertion '" + report.predicate + "." + report.name +
                                "' cannot be checked: " + *report.detail);
    }
  }
  result.assertions = std::move(reports);
}

// The checks, in order: the order in which they run is the order of their errors. Every check
// runs whatever the others found.
constexpr support::NamedStep<Checking> kChecks[] = {
    {"safety", [](Checking& c) { c.append(safety::check_safety(c.statements.rules)); }},
    {"stratification",
     [](Checking& c) { c.append_one(stratification::check_stratification(c.statements.rules)); }},
    {"arity",
     [](Checking& c) {
       std::vector<const parser::Json*> annotations;
       for (const parser::Json* statement : c.statements.all) {
         if (parser::head_predicate_name(*statement).starts_with("@")) {
           annotations.push_back(statement);
         }
       }
       c.append(arity::check_arity(c.statements.rules, annotations));
     }},
    {"function_reads",
     [](Checking& c) { c.append(arity::check_function_reads(c.statements.all)); }},
    {"recursion", [](Checking& c) { c.append(recursion::check_recursion(c.statements.rules)); }},
    {"nil_reads", [](Checking& c) { c.append(recursion::check_nil_reads(c.statements.rules)); }},
    {"unbounded_recursion",
     [](Checking& c) {
       c.append(recursion::check_unbounded_recursion(c.statements.all, c.statements.rules));
     }},
    {"reserved", [](Checking& c) { c.append(reserved::check_reserved(c.statements.rules)); }},
    // All SqlExpr errors come before the table-name errors.
    {"sqlexpr", [](Checking& c) { c.append(sqlexpr::check_sqlexpr(c.statements.rules)); }},
    {"table_names", [](Checking& c) { c.append(undefined::check_table_names(c.statements.all)); }},
    {"positional", [](Checking& c) { c.append(positional::check_positional(c.statements.rules)); }},
    {"undefined",
     [](Checking& c) {
       c.append(undefined::check_undefined(
           c.statements.all, [&c](const parser::Json& statement) { return c.file_of(statement); }));
     }},
    {"order_by",
     [](Checking& c) { c.append_one(orderby::check_order_by(c.program, c.statements.all)); }},
    {"front_matter_name",
     [](Checking& c) {
       if (front_matter::check_name(c.program)) c.result.errors.push_back({NameError{}});
     }},
    {"front_matter_description",
     [](Checking& c) { c.append_one(front_matter::check_description(c.program)); }},
    {"functors", [](Checking& c) { c.append(functors::check_functors(c.statements.all)); }},
    {"directives", [](Checking& c) { c.append(directives::check_directives(c.statements.all)); }},
    // A program that check calls clean must compile: a type mismatch stops compile.
    {"types",
     [](Checking& c) {
       c.append_one(types::check_types(c.statements.all, c.statements.rules, c.engine));
     }},
    {"calls",
     [](Checking& c) {
       c.append(calls::check_calls(c.statements.all, c.statements.rules, c.engine));
     }},
    {"contradictions",
     [](Checking& c) {
       c.result.warnings = contradiction::check_contradictions(c.statements.rules);
     }},
    {"assertions", check_assertions},
    {"recursion_depths",
     [](Checking& c) {
       for (std::string& warning : recursion::check_recursion_depths(c.statements.all)) {
         c.result.warnings.push_back(std::move(warning));
       }
     }},
};

}  // namespace

std::string CheckError::text() const {
  return std::visit([](const auto& error) { return error.text(); }, value);
}

Statements statements_of(const parser::Json& statement_list) {
  Statements statements;
  for (const parser::Json& statement : statement_list.as_array()) {
    statements.all.push_back(&statement);
    const std::string& name = parser::head_predicate_name(statement);
    if (!name.starts_with("@")) statements.rules.push_back(&statement);
  }
  return statements;
}

CheckResult validate(const parser::Json& program, std::span<const parser::JoinedFile> files,
                     std::optional<std::string_view> engine) {
  const parser::Json* statement_list = program.find(keys::kRule);
  if (statement_list == nullptr) return {};
  Checking checking{program, statements_of(*statement_list), files, engine, {}};
  support::run_steps("check", kChecks, checking);
  return std::move(checking.result);
}

}  // namespace quorvel::verifier

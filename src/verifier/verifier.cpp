// The check driver: the order in which the checks run is the order of their errors.
#include "verifier/verifier.h"

#include "parser/keys.h"
#include "verifier/contradiction.h"
#include "verifier/table_names.h"

namespace quorvel::verifier {
namespace {

// The assertion check, the last step: its errors follow every other check's, and its warnings
// (the assertions that cannot be checked, with their reason) follow the contradiction warnings.
void check_assertions(const Statements& statements, CheckResult& result) {
  auto [reports, errors] = assertions::check_assertions(statements.all);
  for (assertions::AssertionError& error : errors) result.errors.push_back({std::move(error)});
  for (const assertions::AssertionReport& report : reports) {
    if (report.status == assertions::AssertionStatus::Unsupported && report.detail) {
      result.warnings.push_back("Assertion '" + report.predicate + "." + report.name +
                                "' cannot be checked: " + *report.detail);
    }
  }
  result.assertions = std::move(reports);
}

}  // namespace

std::string CheckError::text() const {
  return std::visit([](const auto& error) { return error.text(); }, value);
}

Statements statements_of(const parser::Json& statement_list) {
  Statements statements;
  for (const parser::Json& statement : statement_list.as_array()) {
    statements.all.push_back(&statement);
    const std::string& name = statement.at(keys::kHead).at(keys::kPredicateName).as_str();
    if (!name.starts_with("@")) statements.rules.push_back(&statement);
  }
  return statements;
}

CheckResult validate(const parser::Json& program) {
  CheckResult result;
  const parser::Json* statement_list = program.find(keys::kRule);
  if (statement_list == nullptr) return result;
  const Statements statements = statements_of(*statement_list);

  auto append = [&result](auto errors) {
    for (auto& error : errors) result.errors.push_back({std::move(error)});
  };
  append(safety::check_safety(statements.rules));
  if (auto error = stratification::check_stratification(statements.rules)) {
    result.errors.push_back({std::move(*error)});
  }
  append(arity::check_arity(statements.rules));
  append(recursion::check_recursion(statements.rules));
  append(recursion::check_unbounded_recursion(statements.all, statements.rules));
  append(reserved::check_reserved(statements.rules));
  // All SqlExpr errors come before the table-name errors.
  append(sqlexpr::check_sqlexpr(statements.rules));
  append(undefined::check_table_names(statements.all));
  append(positional::check_positional(statements.rules));
  append(undefined::check_undefined(statements.all));
  if (auto error = orderby::check_order_by(program, statements.all)) {
    result.errors.push_back({std::move(*error)});
  }
  if (front_matter::check_name(program)) result.errors.push_back({NameError{}});
  if (auto error = front_matter::check_description(program)) {
    result.errors.push_back({std::move(*error)});
  }
  append(functors::check_functors(statements.all));
  append(directives::check_directives(statements.all));
  result.warnings = contradiction::check_contradictions(statements.rules);
  check_assertions(statements, result);
  return result;
}

}  // namespace quorvel::verifier

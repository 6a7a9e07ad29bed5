// The functor check over the @Make statements, and the run of the functor stage on a copy.
#include "verifier/functors.h"

#include <algorithm>
#include <map>
#include <span>

#include "assertion/schema.h"
#include "compiler/annotations/annotations.h"
#include "compiler/functors/generated_names.h"
#include "compiler/functors/make_statements.h"
#include "compiler/functors/recursion_unfolding.h"
#include "compiler/functors/recursions_left.h"
#include "compiler/functors/walkers.h"
#include "compiler/rule_translate/built_in_function_names.h"
#include "compiler/rule_translate/head_columns.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "verifier/errors.h"
#include "verifier/reserved.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

std::string FunctorError::text() const { return VerifyError{VerifyError::Functor{message}}.text(); }

}  // namespace quorvel::verifier

namespace quorvel::verifier::functors {
namespace {

using parser::Json;

// The expression of an argument, or the argument's value itself when it has none.
const Json& argument_expression(const Json& field) {
  const Json& value = field.at(keys::kValue);
  const Json* expression = value.find(keys::kExpression);
  return expression != nullptr ? *expression : value;
}

bool is_make(const Json& statement) { return parser::head_predicate_name(statement) == "@Make"; }

// Whether `name` is one the check judges and finds undefined.
bool is_undefined(const std::string& name, const NameSet& defined) {
  if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
  return !defined.contains(name) && !reserved::reserved_predicate_names().contains(name);
}

// The functor stage's own refusal of an application that it reads but that names no functor
// predicate (`@Make(F, g)`, `@Make(F, 5)`): reported here, so that the stage never runs on it.
std::optional<std::string> bad_instruction(const Json& statement) {
  const Json* record = statement.at(keys::kHead).find(keys::kRecord);
  if (record == nullptr || record->find(keys::kFieldValue) == nullptr) return std::nullopt;
  std::optional<compiler::functors::MakeRecord> made =
      compiler::functors::make_record_of(statement);
  if (!made) return std::nullopt;
  std::optional<compiler::CompileError> bad = compiler::functors::bad_make_instruction(*made);
  if (!bad) return std::nullopt;
  return std::move(bad->message);
}

// The applications that unfolding a recursion writes, in a program that writes none itself: they
// fail where an annotation of the user's joins the loop of a recursion (an @Iteration of the
// recursive predicate's name). A recursion proven empty is the recursion checks' to word.
std::vector<FunctorError> unfolded_applications(const std::vector<const Json*>& statements) {
  const bool iterates = std::ranges::any_of(statements, [](const Json* statement) {
    return parser::head_predicate_name(*statement) == "@Iteration";
  });
  if (!iterates) return {};
  std::vector<Json> copies;
  copies.reserve(statements.size());
  for (const Json* statement : statements) copies.push_back(statement->clone());
  auto unfolded = compiler::functors::unfold_recursion(std::move(copies), /*iterative_only=*/false);
  if (!unfolded ||
      std::ranges::none_of(*unfolded, [](const Json& statement) { return is_make(statement); })) {
    return {};
  }
  auto applied = compiler::functors::run_makes(std::move(*unfolded));
  if (applied) return {};
  // Worded as compile words it: the names are the steps the unfolding wrote.
  compiler::CompileError& error = applied.error();
  if (error.message == compiler::functors::proven_empty_message(error.rule_text)) return {};
  return {{std::move(error.message)}};
}

// The rules an application makes read its replacing predicates by the columns of those they
// replace: a column the replacing predicate lacks is refused where compile writes its one rule
// into the reader, and read from its table otherwise, which the engine refuses.
void errors_of_replaced_columns(const std::vector<const Json*>& statements,
                                const std::vector<std::optional<FunctorNames>>& applications,
                                const std::vector<Json>& applied,
                                std::vector<FunctorError>& errors) {
  NameSet replacing;
  for (const std::optional<FunctorNames>& application : applications) {
    if (application)
      replacing.insert(application->replacements.begin(), application->replacements.end());
  }
  if (replacing.empty()) return;
  NameSet written;
  std::map<std::string, std::size_t, std::less<>> rule_counts;
  NameSet distinct;
  for (const Json* statement : statements) {
    const std::string& head = parser::head_predicate_name(*statement);
    written.insert(head);
    if (head.starts_with("@")) continue;
    ++rule_counts[head];
    if (statement->contains(keys::kDistinctDenoted)) distinct.insert(head);
  }
  const assertion::Schema columns = assertion::schema(statements);
  auto annotations = compiler::annotations::Annotations::extract(
      std::span<const Json* const>(statements.data(), statements.size()));
  auto inlined = [&](const std::string& predicate) {
    auto count = rule_counts.find(predicate);
    return count != rule_counts.end() && count->second == 1 && !distinct.contains(predicate) &&
           annotations && annotations->ok_injection(predicate);
  };
  NameSet reported;
  for (const Json& rule : applied) {
    if (written.contains(parser::head_predicate_name(rule))) continue;
    const Json* body = rule.find(keys::kBody);
    if (body == nullptr) continue;
    for (const Json& conjunct : parser::body_conjuncts(*body)) {
      const Json* atom = conjunct.find(keys::kPredicate);
      const Json* name = atom != nullptr ? atom->find(keys::kPredicateName) : nullptr;
      if (name == nullptr || !name->is_str() || !replacing.contains(name->as_str())) continue;
      auto known = columns.find(name->as_str());
      if (known == columns.end()) continue;
      for (const Json& entry : parser::field_entries(*atom)) {
        const Json& field = entry.at(keys::kField);
        if (!field.is_str() || parser::is_value_column(field) || field.as_str() == "*" ||
            std::ranges::find(known->second, field.as_str()) != known->second.end()) {
          continue;
        }
        if (!reported.insert(name->as_str() + "." + field.as_str()).second) continue;
        errors.push_back({inlined(name->as_str())
                              ? compiler::rule_translate::missing_argument_message(name->as_str(),
                                                                                   field.as_str())
                              : compiler::rule_translate::unknown_column_message(name->as_str(),
                                                                                 field.as_str())});
      }
    }
  }
}

}  // namespace

std::optional<FunctorNames> functor_names(const Json& statement) {
  const FieldEntries arguments = field_entries(statement.at(keys::kHead));
  if (arguments.empty()) return std::nullopt;
  std::optional<std::string> made = literal_predicate(arguments[0]);
  if (!made || arguments.size() < 2) return std::nullopt;
  std::optional<std::string> functor = literal_predicate(arguments[1]);
  if (!functor) return std::nullopt;

  FunctorNames names{std::move(*made), std::move(*functor), {}};
  if (arguments.size() < 3) return names;
  const Json& replacements = argument_expression(arguments[2]);
  const Json* replacement_record = replacements.find(keys::kRecord);
  const Json* entries =
      replacement_record == nullptr ? nullptr : replacement_record->find(keys::kFieldValue);
  if (entries == nullptr) return names;
  for (const Json& entry : entries->as_array()) {
    if (std::optional<std::string> name = literal_predicate(entry)) {
      names.replacements.push_back(std::move(*name));
    }
  }
  return names;
}

std::vector<FunctorError> check_functors(const std::vector<const Json*>& statements) {
  std::vector<const Json*> makes;
  for (const Json* statement : statements) {
    if (is_make(*statement)) makes.push_back(statement);
  }
  if (makes.empty()) return unfolded_applications(statements);

  std::vector<std::optional<FunctorNames>> names;
  NameSet defined;
  for (const Json* statement : statements) {
    const std::string& name = parser::head_predicate_name(*statement);
    if (!name.starts_with("@")) defined.insert(name);
  }
  for (const Json* make : makes) {
    names.push_back(functor_names(*make));
    if (names.back()) defined.insert(names.back()->made);
  }

  std::vector<FunctorError> errors;
  for (std::size_t i = 0; i < makes.size(); ++i) {
    if (!names[i]) {
      if (std::optional<std::string> bad = bad_instruction(*makes[i])) {
        errors.push_back({std::move(*bad)});
      }
      continue;
    }
    const FunctorNames& application = *names[i];
    auto judge = [&](const std::string& name) {
      if (!is_undefined(name, defined)) return;
      errors.push_back({message("functor_undefined_name", {application.made, name})});
    };
    judge(application.functor);
    for (const std::string& replacement : application.replacements) judge(replacement);
  }
  if (!errors.empty()) return errors;

  // The stage runs as compilation runs it: unfolding first, on copies, for DuckDB. A program
  // whose recursion cannot be unfolded is not this check's to report. Only the application's
  // error matters here, so no dependency sets are built: over a chain of applications they grow
  // with the square of its length.
  std::vector<Json> copies;
  copies.reserve(statements.size());
  for (const Json* statement : statements) copies.push_back(statement->clone());
  const compiler::functors::RecursionDepths depths = compiler::functors::recursion_depths(copies);
  auto unfolded = compiler::functors::unfold_recursion(std::move(copies), /*iterative_only=*/false);
  if (!unfolded) return {};
  // The names the messages may name, as the rules stand before the applications.
  std::vector<std::string> heads;
  for (const Json& rule : *unfolded) heads.push_back(parser::head_predicate_name(rule));
  auto as_written = [&heads](compiler::CompileError error) {
    const std::vector<std::string_view> names(heads.begin(), heads.end());
    return compiler::functors::named_as_written(std::move(error), names).message;
  };
  auto applied = compiler::functors::run_makes(std::move(*unfolded));
  if (!applied) return {{as_written(std::move(applied.error()))}};
  NameSet made;
  for (const std::optional<FunctorNames>& application : names) {
    if (application) made.insert(application->made);
  }
  // A made predicate that has rules of its own gives their columns and the functor's alike.
  std::map<std::string, std::vector<const Json*>, std::less<>> made_rules;
  for (const Json& rule : *applied) {
    const std::string& head = parser::head_predicate_name(rule);
    if (made.contains(head)) made_rules[head].push_back(&rule);
  }
  for (const auto& [predicate, rules] : made_rules) {
    if (auto different = compiler::rule_translate::different_columns(predicate, rules)) {
      errors.push_back({std::move(different->message)});
    }
  }
  errors_of_replaced_columns(statements, names, *applied, errors);
  // A cycle that an application closes once recursion was unfolded is left in place, and no SQL
  // computes it. (One that a depth of 0 leaves is the recursion check's.)
  for (compiler::functors::RecursionLeft& cycle :
       compiler::functors::recursions_left(*applied, made, depths).cycles) {
    if (cycle.closed_by_functor) {
      errors.push_back({as_written(std::move(cycle.error))});
    }
  }
  return errors;
}

}  // namespace quorvel::verifier::functors

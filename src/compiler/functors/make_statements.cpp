// Reading @Make statements into make records, and the run of functor application over a rule list.
#include "compiler/functors/make_statements.h"
#include "support/try.h"

#include <algorithm>
#include <map>
#include <string>

#include "parser/keys.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// The head predicate name is how an @Make statement is told from rules and other annotations.
bool is_make_statement(const Json& statement) {
  return parser::head_predicate_name(statement) == "@Make";
}

// Positional fields carry integer keys, which are turned into decimal text, so field 0 becomes "0"
// and looks up the same way as a named field.
std::string field_key(const Json& field) {
  return field.is_int() ? std::to_string(field.as_int()) : field.as_str();
}

// The value an argument of a @Make statement stands for, or nothing when it contributes none.
std::optional<Json> argument_value(const Json& value) {
  // A value with no expression gives nothing, so make_record_of leaves that field out of the
  // arguments.
  const Json* expression = value.find(keys::kExpression);
  if (expression == nullptr) return std::nullopt;
  const Json* literal = expression->find(keys::kLiteral);
  if (literal == nullptr) return expression->clone();
  if (const Json* the_predicate = literal->find(keys::kThePredicate)) return the_predicate->clone();
  // A number literal gives its integer as it is, or the text under kNumber when it is an object;
  // any other shape gives nothing.
  if (const Json* the_number = literal->find(keys::kTheNumber)) {
    if (the_number->is_int()) return the_number->clone();
    if (the_number->is_object()) {
      if (const Json* number = the_number->find(keys::kNumber)) return Json(number->as_str());
    }
    return std::nullopt;
  }
  // A string literal gives its string, or the inner string of an object form; a missing inner
  // string, or any other shape, gives "".
  if (const Json* the_string = literal->find(keys::kTheString)) {
    if (the_string->is_str()) return the_string->clone();
    if (the_string->is_object()) {
      const Json* inner = the_string->find(keys::kTheString);
      return inner == nullptr ? Json("") : Json(inner->as_str());
    }
    return Json("");
  }
  return expression->clone();
}

}  // namespace

std::optional<MakeRecord> make_record_of(const Json& statement) {
  const Json::Array& fields =
      statement.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array();
  // Keys are unique: a later field with the same key replaces the earlier one through
  // insert_or_assign.
  std::map<std::string, Json, std::less<>> arguments;
  for (const Json& field : fields) {
    std::string key = field_key(field.at(keys::kField));
    std::optional<Json> value = argument_value(field.at(keys::kValue));
    if (value) arguments.insert_or_assign(std::move(key), std::move(*value));
  }
  if (arguments.empty()) return std::nullopt;
  auto made = arguments.find("0");
  // Field "0" must be an object that carries a predicate name; without it there is nothing to
  // make, and the statement yields no record.
  if (made == arguments.end() || !made->second.is_object()) return std::nullopt;
  const Json* made_name = made->second.find(keys::kPredicateName);
  if (made_name == nullptr) return std::nullopt;

  Json instruction = Json::empty_object();
  if (auto functor = arguments.find("1"); functor != arguments.end()) {
    instruction.set("1", functor->second.clone());
  }
  // Field "2" must be a record. Each of its fields maps to its predicate literal when it has one,
  // or else to its whole expression, and a record with no usable fields adds no "2" key.
  if (auto named = arguments.find("2"); named != arguments.end() && named->second.is_object()) {
    const Json* record = named->second.find(keys::kRecord);
    const Json* named_fields =
        record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
    if (named_fields != nullptr) {
      Json named_arguments = Json::empty_object();
      for (const Json& field : named_fields->as_array()) {
        std::string key = field_key(field.at(keys::kField));
        const Json* expression = field.at(keys::kValue).find(keys::kExpression);
        if (expression == nullptr) continue;
        const Json* literal = expression->find(keys::kLiteral);
        const Json* the_predicate =
            literal != nullptr ? literal->find(keys::kThePredicate) : nullptr;
        named_arguments.set(
            key, the_predicate != nullptr ? the_predicate->clone() : expression->clone());
      }
      if (!named_arguments.as_object().empty()) {
        instruction.set("2", std::move(named_arguments));
      }
    }
  }
  return MakeRecord{made_name->as_str(), std::move(instruction)};
}

std::expected<std::vector<Json>, CompileError> run_makes(std::vector<Json> rules,
                                                         NameSet* proven_empty) {
  std::vector<MakeRecord> records;
  for (const Json& statement : rules) {
    if (!is_make_statement(statement)) continue;
    if (std::optional<MakeRecord> record = make_record_of(statement)) {
      records.push_back(std::move(*record));
    }
  }
  if (records.empty()) return rules;
  // make_all expects records sorted by name, and a stable sort keeps statement order among records
  // that make the same name.
  std::stable_sort(records.begin(), records.end(),
                   [](const MakeRecord& a, const MakeRecord& b) { return a.name < b.name; });
  Functors functors(std::move(rules));
  QUORVEL_RETURN_IF_ERROR(functors.make_all(records));
  // The nullified names are copied out before the rules are moved out of the spent index.
  if (proven_empty != nullptr) *proven_empty = functors.nullified();
  return std::move(functors.rules_mut());
}

std::expected<std::pair<std::vector<Json>, DependencyMap>, CompileError> run_makes_with_deps(
    const std::vector<Json>& rules) {
  const bool has_make = std::any_of(rules.begin(), rules.end(), is_make_statement);
  // With no @Make statement, the rules are copied unchanged and indexed only to get their
  // transitive dependencies.
  if (!has_make) {
    Functors functors(rules);
    return std::pair{rules, functors.args()};
  }
  QUORVEL_TRY(auto made, run_makes(rules));
  // A fresh index over the applied rules gives dependencies that include the made predicates and
  // their copies.
  Functors functors(made);
  return std::pair{std::move(made), functors.args()};
}

}  // namespace quorvel::compiler::functors

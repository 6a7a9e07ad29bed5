// Reading @Assert statements, judging each named statement, and finding one assertion's search.
#include "verifier/assertions.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "assertion/parse.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "support/text.h"
#include "support/try.h"
#include "verifier/reserved.h"

namespace quorvel::verifier::assertions {
namespace {

using assertion::translate::TranslateError;
using assertion::translate::Translation;
using parser::Json;

constexpr std::string_view kAssert = "@Assert";

// The statement as written: the "statement_source" that the parser keeps beside the text it
// renamed predicates in, else the text itself.
std::string written_statement(const Json& expression, const std::string& text) {
  // The parsed string sits inside the literal. The statement source is looked up on that string
  // when it is an object, and on the literal otherwise. With no literal, no string or no source,
  // the given text is what is returned.
  const Json* literal = expression.find(keys::kLiteral);
  const Json* string = literal == nullptr ? nullptr : literal->find(keys::kTheString);
  if (string == nullptr) return text;
  const Json* source = string->is_object() ? string->find(keys::kStatementSource)
                                           : literal->find(keys::kStatementSource);
  return source != nullptr ? source->as_str() : text;
}

// The entries of every @Assert, and the predicates that statements define or @Make makes (none
// gathered where there is no entry to read them).
std::pair<std::vector<Entry>, DefinedNames> collect(const StatementList& statements,
                                                    std::vector<AssertionError>& errors) {
  // The first pass keeps only @Assert entries. A malformed statement adds its error to errors and
  // gives no entries, so collect's errors follow statement order.
  std::vector<Entry> entries;
  for (const Json* statement : statements) {
    if (parser::head_predicate_name(*statement) == kAssert) {
      std::ranges::move(read_annotation(*statement, kAssert, errors), std::back_inserter(entries));
    }
  }
  DefinedNames defined;
  // Only entry translation reads the defined set, so with no entry the second pass is skipped and
  // the set stays empty.
  if (entries.empty()) return {std::move(entries), std::move(defined)};
  for (const Json* statement : statements) {
    const std::string& name = parser::head_predicate_name(*statement);
    // @Make adds the predicate its first argument names. Other heads starting with '@' define
    // nothing. Every other head name counts as defined, and a repeated name is stored once.
    if (name == "@Make") {
      if (std::optional<std::string> made = made_predicate(*statement)) defined.insert(*made);
    } else if (!name.starts_with('@')) {
      defined.insert(name);
    }
  }
  return {std::move(entries), std::move(defined)};
}

// Only an ASCII upper-case first byte counts. An empty or lower-case name is never held pending by
// translate_assertion's own check.
bool is_capitalised(std::string_view name) {
  return !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
}

}  // namespace

std::string_view status_text(AssertionStatus status) {
  // Every enumerator has a case, so the empty view after the switch is returned only for a value
  // outside the enumeration.
  switch (status) {
    case AssertionStatus::Pending: return "pending";
    case AssertionStatus::Unchecked: return "unchecked";
    case AssertionStatus::Unsupported: return "unsupported";
  }
  return {};
}

// Malformed and Invalid are tested first; any other alternative is read as Duplicate.
std::string AssertionError::text() const {
  if (const auto* malformed = std::get_if<Malformed>(&value)) {
    return "Malformed " + malformed->annotation + ": " + malformed->message;
  }
  if (const auto* invalid = std::get_if<Invalid>(&value)) {
    return "Invalid assertion '" + invalid->predicate + "." + invalid->name +
           "': " + invalid->message;
  }
  const auto& duplicate = std::get<Duplicate>(value);
  return "Duplicate assertion '" + duplicate.predicate + "." + duplicate.name +
         "': it is stated more than once";
}

std::vector<Entry> read_annotation(const Json& statement, std::string_view annotation,
                                   std::vector<AssertionError>& errors) {
  // The usage hint ends every malformed message. For "@Assert" it reads: expected
  // @Assert(Predicate, name: "...").
  const std::string expected = "expected " + std::string(annotation) + "(Predicate, name: \"...\")";
  // One failure records a single Malformed error and makes the whole statement give no entries,
  // including any entries read before it.
  auto malformed = [&](std::string message) {
    errors.push_back({AssertionError::Malformed{std::string(annotation), std::move(message)}});
    return std::vector<Entry>{};
  };
  const Json& head = statement.at(keys::kHead);
  const parser::FieldEntries fields = parser::field_entries(head);
  if (fields.empty()) return malformed("the first argument must be a predicate; " + expected);
  std::optional<std::string> predicate;
  std::vector<Entry> entries;
  // Non-string keys are positions, and only position 0 is accepted, as the predicate. Each string
  // key is an assertion name whose value must be a string literal.
  for (const Json& field : fields) {
    const Json& key = field.at(keys::kField);
    const Json& value = field.at(keys::kValue);
    const Json* expression = value.find(keys::kExpression);
    const Json& argument = expression != nullptr ? *expression : value;
    if (!key.is_str()) {
      if (key.as_int() != 0) return malformed("unexpected positional argument; " + expected);
      // A value that names no predicate leaves predicate empty, and that is reported after the
      // loop.
      predicate = predicate_name(argument);
      continue;
    }
    std::optional<std::string> text = string_literal(argument);
    if (!text) return malformed("'" + key.as_str() + "' must be a string");
    std::string statement_as_written = written_statement(argument, *text);
    // The predicate is left blank here because the positional argument may follow the named ones.
    // The loop's end fills it into every entry.
    entries.push_back({{}, key.as_str(), std::move(*text), std::move(statement_as_written)});
  }
  if (!predicate) return malformed("the first argument must be a predicate; " + expected);
  if (entries.empty()) return malformed("no named argument; " + expected);
  for (Entry& entry : entries) entry.predicate = *predicate;
  return entries;
}

assertion::translate::Result<Translation> translate_assertion(const Entry& entry,
                                                              const DefinedNames& defined,
                                                              const assertion::Schema& schema) {
  auto invalid = [](std::string message) {
    return TranslateError{TranslateError::Invalid{std::move(message)}};
  };
  // A parse failure becomes an Invalid error. The translation is named after the entry: predicate
  // Edge and name acyclic give Assert_Edge_acyclic.
  QUORVEL_TRY_MAPPING_ERROR(auto statement, invalid, assertion::parse::parse_statement(entry.text));
  QUORVEL_TRY(auto translation,
              assertion::translate::translate(statement, schema,
                                              "Assert_" + entry.predicate + "_" + entry.name));
  // An assertion about a predicate that the program does not define yet waits for it.
  if (!defined.contains(entry.predicate) &&
      !reserved::reserved_predicate_names().contains(entry.predicate) &&
      is_capitalised(entry.predicate)) {
    // This check runs after translating, so an entry that fails to parse or translate reports that
    // failure even if its predicate is undefined.
    return std::unexpected(TranslateError{TranslateError::Missing{{entry.predicate}}});
  }
  return translation;
}

std::pair<std::vector<AssertionReport>, std::vector<AssertionError>> check_assertions(
    const StatementList& statements) {
  std::vector<AssertionError> errors;
  // Errors from malformed @Assert statements come first in errors.
  const auto [entries, defined] = collect(statements, errors);
  // Most programs state no assertion: their columns are then not gathered.
  const assertion::Schema schema =
      entries.empty() ? assertion::Schema() : assertion::schema(statements);
  std::vector<AssertionReport> reports;
  // Duplicate and Invalid errors gather here and are appended after collect's errors, in entry
  // order.
  std::vector<AssertionError> later_errors;
  // The set holds views into entries, which is not changed and outlives the loop. Only the first
  // entry of a predicate and name pair gets a report; each later one only adds a Duplicate error.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const Entry& entry : entries) {
    if (!seen.emplace(entry.predicate, entry.name).second) {
      later_errors.push_back({AssertionError::Duplicate{entry.predicate, entry.name}});
      continue;
    }
    // Each report starts as Unchecked with no detail. Only a failed translation changes it.
    AssertionReport report{entry.predicate, entry.name, entry.statement, std::nullopt,
                           AssertionStatus::Unchecked};
    auto translation = translate_assertion(entry, defined, schema);
    if (!translation) {
      const TranslateError& error = translation.error();
      // A missing predicate makes the report Pending, with a detail such as "waiting for A, B". An
      // invalid statement makes it Unsupported with no detail and adds an error. An unsupported
      // one takes the translator's detail.
      if (const auto* missing = std::get_if<TranslateError::Missing>(&error.value)) {
        report.status = AssertionStatus::Pending;
        report.detail = "waiting for " + support::join(missing->predicates, ", ");
      } else if (const auto* invalid = std::get_if<TranslateError::Invalid>(&error.value)) {
        report.status = AssertionStatus::Unsupported;
        later_errors.push_back(
            {AssertionError::Invalid{entry.predicate, entry.name, invalid->message}});
      } else {
        report.status = AssertionStatus::Unsupported;
        report.detail = std::get<TranslateError::Unsupported>(error.value).detail;
      }
    }
    reports.push_back(std::move(report));
  }
  std::ranges::move(later_errors, std::back_inserter(errors));
  return {std::move(reports), std::move(errors)};
}

std::expected<Translation, std::string> assertion_check(const StatementList& statements,
                                                        std::string_view predicate,
                                                        std::string_view name) {
  // Malformed errors are dropped. A malformed @Assert gives no entry, so asking for it answers "No
  // assertion".
  std::vector<AssertionError> ignored;
  const auto [entries, defined] = collect(statements, ignored);
  const std::string label = "'" + std::string(predicate) + "." + std::string(name) + "'";
  // The first matching entry in statement order is used, the same one check_assertions reports,
  // and duplicates are not reported here.
  auto found = std::ranges::find_if(entries, [&](const Entry& entry) {
    return entry.predicate == predicate && entry.name == name;
  });
  if (found == entries.end()) return std::unexpected("No assertion " + label);
  // The schema is always built here, because an entry was found.
  auto translation = translate_assertion(*found, defined, assertion::schema(statements));
  if (translation) return std::move(*translation);
  const TranslateError& error = translation.error();
  // The messages follow check_assertions' three outcomes (pending, invalid, unsupported) but are
  // returned as text rather than as a report.
  if (const auto* missing = std::get_if<TranslateError::Missing>(&error.value)) {
    return std::unexpected("Assertion " + label + " is pending: waiting for " +
                           support::join(missing->predicates, ", "));
  }
  if (const auto* invalid = std::get_if<TranslateError::Invalid>(&error.value)) {
    return std::unexpected("Invalid assertion " + label + ": " + invalid->message);
  }
  return std::unexpected("Assertion " + label + " cannot be checked: " +
                         std::get<TranslateError::Unsupported>(error.value).detail);
}

}  // namespace quorvel::verifier::assertions

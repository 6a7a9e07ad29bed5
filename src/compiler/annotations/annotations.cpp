// Extraction of `Annotations` from a program's annotation statements: a first pass for names,
// the engine and flags, a second for everything else, so that an unknown annotation anywhere is
// reported before any other complaint.
#include "compiler/annotations/annotations.h"

#include <algorithm>
#include <map>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotation_messages.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "support/name_set.h"
#include "support/text.h"
#include "support/try.h"
#include "support/white_space.h"

namespace quorvel::compiler::annotations {

using annotations::Argument;
using annotations::extract_predicate_name;
using annotations::extract_string_literal;
using annotations::find_argument;
using parser::Json;

namespace {

// The annotations a program may write, in the order the complaint about any other name lists
// them; "@Assert" is named after them.
constexpr std::string_view kAnnotationNames[] = {
    "@Limit",   "@OrderBy",        "@Ground", "@Flag",      "@DefineFlag",   "@NoInject",
    "@Make",    "@CompileAsTvf",   "@With",   "@NoWith",    "@CompileAsUdf", "@ResetFlagValue",
    "@Dataset", "@AttachDatabase", "@Engine", "@Recursive", "@Iteration",    "@BareAggregation"};
// "@Assert" is kept apart from the list so that the unknown-name message can place it last, after
// "and".
constexpr std::string_view kAssertName = "@Assert";

// Matching is exact and case-sensitive: "@limit" counts as unknown.
bool is_annotation_name(std::string_view name) {
  if (name == kAssertName) return true;
  for (std::string_view known : kAnnotationNames) {
    if (name == known) return true;
  }
  return false;
}

// The listed names are joined with ", " in list order, and "and @Assert" follows them.
std::string unknown_annotation_message() {
  std::string names;
  for (std::string_view known : kAnnotationNames) {
    if (!names.empty()) names += ", ";
    names += known;
  }
  return "Only " + names + " and " + std::string(kAssertName) + " special predicates are allowed.";
}

using parser::full_text;

// An annotation statement: its rule, its name and its arguments.
struct Statement {
  // The rule is borrowed from the caller's span and must outlive the statement.
  const Json* rule;
  std::string name;
  // These values point into the rule's head.
  std::vector<Argument> arguments;

  [[nodiscard]] const Json* argument(std::string_view argument_name) const {
    return find_argument(arguments, argument_name);
  }
  // The predicate that argument 0 names.
  [[nodiscard]] std::optional<std::string> subject() const {
    // This looks up the argument named "0" specifically, unlike read_statement's checks, which
    // take the first argument written, named or not.
    const Json* value = argument("0");
    return value != nullptr ? extract_predicate_name(*value) : std::nullopt;
  }
};

// Only rules with a head whose predicate name starts with '@' are kept, in program order; ordinary
// rules are skipped.
std::vector<Statement> annotation_statements(std::span<const Json* const> rules) {
  std::vector<Statement> statements;
  for (const Json* rule : rules) {
    const Json* head = rule->find(keys::kHead);
    if (head == nullptr) continue;
    const std::string& name = head->at(keys::kPredicateName).as_str();
    if (name.empty() || name[0] != '@') continue;
    statements.push_back({rule, name, annotations::field_values(*head)});
  }
  return statements;
}

// A flag statement's name and value: the string literals of arguments 0 and 1.
std::optional<std::pair<std::string, std::string>> flag_of(const Statement& statement) {
  const Json* name_value = statement.argument("0");
  if (name_value == nullptr) return std::nullopt;
  std::optional<std::string> name = extract_string_literal(*name_value);
  if (!name) return std::nullopt;
  const Json* value = statement.argument("1");
  std::optional<std::string> text =
      value != nullptr ? extract_string_literal(*value) : std::nullopt;
  // A missing or non-string value gives the flag an empty value; a missing or non-string name
  // drops the statement.
  return std::pair{std::move(*name), text.value_or("")};
}

// This is the first pass: it stops at the first unknown annotation name. A later @Engine
// overwrites the engine, and a setting written again replaces the earlier one of the same name.
std::expected<void, CompileError> read_names_engine_and_flags(
    const std::vector<Statement>& statements, Annotations& result) {
  std::map<std::string, std::string, std::less<>> resets;
  for (const Statement& statement : statements) {
    if (!is_annotation_name(statement.name)) {
      return std::unexpected(
          CompileError(unknown_annotation_message(), full_text(*statement.rule)));
    }
    if (statement.name == "@Engine") {
      for (const Argument& argument : statement.arguments) {
        if (argument.name == "0") {
          if (auto engine = extract_string_literal(*argument.value)) result.engine = *engine;
        } else {
          result.engine_settings.insert_or_assign(argument.name, argument.value->clone());
        }
      }
    } else if (statement.name == "@DefineFlag") {
      // emplace keeps the first @DefineFlag of a name; a later definition of the same flag is
      // ignored.
      if (auto flag = flag_of(statement)) result.flag_values.emplace(std::move(*flag));
    } else if (statement.name == "@ResetFlagValue") {
      if (auto flag = flag_of(statement)) resets.insert_or_assign(flag->first, flag->second);
    }
  }
  // Resets are applied only after every definition has been read, so a reset wins over a
  // definition whichever is written first; among resets the last one wins, and a reset of an
  // undefined flag adds it.
  for (auto& [name, value] : resets) result.flag_values.insert_or_assign(name, value);
  return {};
}

std::expected<void, CompileError> check_limit(const Statement& statement,
                                              const std::string& predicate) {
  const Json* limit = statement.argument("1");
  // With no limit argument there is nothing to check and nothing is stored.
  if (limit == nullptr) return {};
  std::optional<std::int64_t> number = annotations::limit_number(*limit);
  // A limit of 0 is accepted.
  if (number && *number >= 0) return {};
  return std::unexpected(CompileError(parser::is_count_past_range(*limit)
                                          ? annotations::limit_too_large_error(predicate)
                                          : annotations::limit_error(predicate),
                                      full_text(*statement.rule)));
}

// Each argument other than "0" must read as a variable name or a string literal and be a valid
// item, and the first bad one ends the check. The original values are stored as clones, not their
// text, so Annotations::order_by reads them again.
std::expected<Json, CompileError> checked_order_items(const Statement& statement,
                                                      const std::string& predicate) {
  Json items = Json::empty_array();
  for (const Argument& argument : statement.arguments) {
    if (argument.name == "0") continue;
    std::optional<std::string> item = extract_predicate_name(*argument.value);
    if (!item) item = extract_string_literal(*argument.value);
    std::optional<std::string> complaint;
    if (!item) {
      // For example, a number literal 3 as argument "1" gives "argument 1 is not a column name".
      complaint = "argument " + argument.name + " is not a column name";
    } else {
      complaint = annotations::order_by_item_error(*item);
    }
    if (complaint) {
      return std::unexpected(
          CompileError("@OrderBy(" + predicate + "): " + *complaint, full_text(*statement.rule)));
    }
    items.push_back(argument.value->clone());
  }
  return items;
}

std::expected<void, CompileError> read_statement(const Statement& statement, Annotations& result) {
  const std::string& name = statement.name;
  auto& entries = result.predicate_annotations;
  if (name == "@AttachDatabase") {
    // This is refused whatever its arguments, with the fixed name as the context rather than the
    // rule's text.
    return std::unexpected(CompileError(annotations::attach_database_error(), "@AttachDatabase"));
  }
  if (name == "@Dataset") {
    const Json* value = statement.argument("0");
    // A missing or unreadable dataset is passed over; a string literal is tried first, then a bare
    // name as in @Dataset(my_schema).
    if (value == nullptr) return {};
    std::optional<std::string> dataset = extract_string_literal(*value);
    if (!dataset) dataset = extract_predicate_name(*value);
    if (!dataset) return {};
    if (!annotations::is_schema_name(*dataset)) {
      return std::unexpected(CompileError(annotations::dataset_error(*dataset), "@Dataset"));
    }
    // A later @Dataset replaces an earlier one.
    result.dataset = std::move(*dataset);
    return {};
  }
  // The settings were already stored by the first pass; here they are only judged, with argument
  // "0", the engine's name, skipped.
  if (name == "@Engine") {
    for (const Argument& setting : statement.arguments) {
      if (setting.name == "0") continue;
      if (std::optional<std::string> complaint = annotations::engine_setting_error(setting)) {
        return std::unexpected(CompileError(*complaint, full_text(*statement.rule)));
      }
    }
    return {};
  }
  // An annotation that limits, orders, stores or unfolds a predicate, and whose first argument
  // written (named or not) names none, is about nothing: passed over, a @Limit would give every
  // row. Refused as check refuses it, be that argument missing, a literal, a record or a call.
  if (name == "@Limit" || name == "@OrderBy" || name == "@Ground" || name == "@Recursive") {
    // front() is the first argument written, whether named or positional, so a statement whose
    // first argument is named is judged by that argument.
    const Json* first = statement.arguments.empty() ? nullptr : statement.arguments.front().value;
    if (first == nullptr || !extract_predicate_name(*first)) {
      return std::unexpected(
          CompileError(annotations::missing_subject_error(name), full_text(*statement.rule)));
    }
  }
  bool per_predicate = name == "@Limit" || name == "@OrderBy" || name == "@Ground" ||
                       name == "@NoInject" || name == "@With" || name == "@NoWith" ||
                       name == "@Iteration";
  // Other annotations, @Recursive among them, stop here after the subject check.
  if (!per_predicate) return {};
  std::optional<std::string> subject = statement.subject();
  // A literal that is no predicate names nothing to annotate. The functor stage refuses it, as
  // the first argument written, named or not, when it copies annotations; refused here, whether
  // or not a functor or a recursion runs.
  if (const Json* first = statement.arguments.empty() ? nullptr : statement.arguments.front().value;
      first != nullptr && (name == "@NoInject" || name == "@Iteration") &&
      annotations::is_literal_of_no_predicate(*first)) {
    return std::unexpected(
        CompileError(annotations::predicate_symbol_error(), full_text(*statement.rule)));
  }
  // A subject that reads as no predicate, for @With or @NoWith for example, is passed over without
  // a complaint.
  if (!subject) return {};
  const std::string& predicate = *subject;

  if (name == "@Limit") {
    // The limit is checked before it is stored, so a refused limit never reaches the entries.
    if (auto checked = check_limit(statement, predicate); !checked) return checked;
    if (const Json* limit = statement.argument("1")) {
      entries[predicate].insert_or_assign("limit", limit->clone());
    }
  } else if (name == "@OrderBy") {
    QUORVEL_TRY(auto items, checked_order_items(statement, predicate));
    // A later @OrderBy for the same predicate replaces the earlier items.
    entries[predicate].insert_or_assign("order_by", std::move(items));
  } else if (name == "@Ground") {
    const Json* target = statement.argument("1");
    std::optional<std::string> table =
        target != nullptr ? extract_predicate_name(*target) : std::nullopt;
    // Storing the rows anywhere but where the program says would be a success it never had.
    if (target != nullptr && !table) {
      return std::unexpected(
          CompileError(annotations::ground_table_error(predicate), full_text(*statement.rule)));
    }
    Annotations::Entries& entry = entries[predicate];
    // Without a target, the predicate is grounded under its own name, which Annotations::ground
    // turns into the dataset-qualified table.
    entry.insert_or_assign("ground", Json(table.value_or(predicate)));
    if (const Json* overwrite = statement.argument("overwrite")) {
      // The overwrite value is stored raw; Annotations::ground reads it as a boolean or as a
      // string.
      entry.insert_or_assign("ground_overwrite", overwrite->clone());
    }
    if (statement.argument("copy_to_file") != nullptr) {
      // The entry was stored above, but this error ends extraction, so no Annotations carrying it
      // is returned.
      return std::unexpected(CompileError(annotations::copy_to_file_error(), "@Ground"));
    }
  } else if (name == "@NoInject") {
    entries[predicate].insert_or_assign("no_inject", Json(true));
  } else if (name == "@With" || name == "@NoWith") {
    // @With and @NoWith share the "with" key, so the last one written for a predicate wins.
    entries[predicate].insert_or_assign("with", Json(name == "@With"));
  } else if (name == "@Iteration") {
    // The key "@Iteration_" + name keeps the loop's arguments apart from the predicate's own
    // entries; each argument other than "0" is stored under its own name.
    Annotations::Entries& entry = entries["@Iteration_" + predicate];
    for (const Argument& argument : statement.arguments) {
      if (argument.name != "0") entry.insert_or_assign(argument.name, argument.value->clone());
    }
  }
  return {};
}

// The columns of the predicates that @OrderBy statements name, as their first rules' heads give
// them; a predicate with a positional column or a rest, or with no rule, is left out.
std::map<std::string, std::vector<std::string>, std::less<>> ordered_columns(
    std::span<const Json* const> rules, const std::vector<Statement>& statements) {
  std::map<std::string, std::vector<std::string>, std::less<>> columns;
  for (const Statement& statement : statements) {
    if (statement.name != "@OrderBy") continue;
    // The map's keys are the subjects that the @OrderBy statements name; their column lists start
    // empty.
    if (std::optional<std::string> subject = statement.subject()) columns.try_emplace(*subject);
  }
  // With no @OrderBy there is no need to scan the rules.
  if (columns.empty()) return columns;
  support::NameSet seen;
  for (const Json* rule : rules) {
    const Json* head = rule->find(keys::kHead);
    if (head == nullptr) continue;
    const std::string& name = head->at(keys::kPredicateName).as_str();
    auto found = columns.find(name);
    // Only the first rule for each predicate is read; once its name is in `seen`, later rules for
    // it are skipped.
    if (found == columns.end() || !seen.insert(name).second) continue;
    for (const Argument& field : annotations::field_values(*head)) {
      found->second.push_back(field.name);
    }
  }
  // A predicate with no rule, a "*" field or a field whose name starts with a digit is dropped, so
  // its items go unchecked.
  std::erase_if(columns, [&seen](const auto& entry) {
    return !seen.contains(entry.first) ||
           std::ranges::any_of(entry.second, [](const std::string& column) {
             return column == "*" ||
                    (!column.empty() && column.front() >= '0' && column.front() <= '9');
           });
  });
  return columns;
}

// Each column an @OrderBy item names is one its predicate has: the engine refuses any other.
std::expected<void, CompileError> check_ordered_columns(std::span<const Json* const> rules,
                                                        const std::vector<Statement>& statements) {
  const auto columns = ordered_columns(rules, statements);
  // When no predicate's columns are known, nothing is checked.
  if (columns.empty()) return {};
  for (const Statement& statement : statements) {
    if (statement.name != "@OrderBy") continue;
    std::optional<std::string> subject = statement.subject();
    if (!subject) continue;
    auto found = columns.find(*subject);
    if (found == columns.end()) continue;
    for (const Argument& argument : statement.arguments) {
      if (argument.name == "0") continue;
      std::optional<std::string> item = extract_predicate_name(*argument.value);
      if (!item) item = extract_string_literal(*argument.value);
      if (!item) continue;
      const std::vector<std::string_view> words = support::white_space::split(*item);
      // An item whose first word is ASC or DESC is not checked against the columns.
      if (words.empty() || annotations::is_direction(words.front())) continue;
      // The comparison with the head's field names is exact and case-sensitive.
      if (std::ranges::find(found->second, words.front()) != found->second.end()) continue;
      return std::unexpected(
          CompileError(annotations::order_by_column_error(*subject, words.front(),
                                                          support::join(found->second, ", ")),
                       full_text(*statement.rule)));
    }
  }
  return {};
}

// The names pass runs first, then each statement in program order, then the column check, so an
// unknown annotation is reported before everything else and a wrong column only after every other
// complaint.
std::expected<Annotations, CompileError> extract_from(std::span<const Json* const> rules) {
  std::vector<Statement> statements = annotation_statements(rules);
  Annotations result;
  QUORVEL_RETURN_IF_ERROR(read_names_engine_and_flags(statements, result));
  for (const Statement& statement : statements) {
    QUORVEL_RETURN_IF_ERROR(read_statement(statement, result));
  }
  QUORVEL_RETURN_IF_ERROR(check_ordered_columns(rules, statements));
  return result;
}

}  // namespace

// The three entry points differ only in how the rule trees are passed in; the result holds clones
// of the values it keeps, not pointers into the rules.
std::expected<Annotations, CompileError> Annotations::extract(
    std::span<const std::pair<std::string, Json>> rules) {
  std::vector<const Json*> trees;
  trees.reserve(rules.size());
  for (const auto& rule : rules) trees.push_back(&rule.second);
  return extract_from(trees);
}

std::expected<Annotations, CompileError> Annotations::extract(
    std::span<const Json* const> statements) {
  return extract_from(statements);
}

std::expected<Annotations, CompileError> Annotations::extract_statements(const Json& statements) {
  std::vector<const Json*> trees;
  // `statements` must be an array of rule trees.
  for (const Json& rule : statements.as_array()) trees.push_back(&rule);
  return extract_from(trees);
}

std::vector<std::string> annotation_names() {
  std::vector<std::string> names(std::begin(kAnnotationNames), std::end(kAnnotationNames));
  // The list keeps its order, with "@Assert" last, the same order the unknown-name message uses.
  names.emplace_back(kAssertName);
  return names;
}

}  // namespace quorvel::compiler::annotations

// One program file: front matter, comments, statements of four kinds, the rewrites, the imports,
// and the program object.
#include "parser/program.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "parser/front_matter.h"
#include "parser/imports.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/parse_internal.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "parser/traverse.h"
#include "support/fault.h"
#include "support/stack_guard.h"
#include "support/text.h"
#include "support/try.h"

namespace quorvel::parser {
namespace {

// The mark of a run of deferred facts: no tree the grammar gives holds this key.
constexpr std::string_view kDeferredFacts = "deferred_facts";

ParsingException error_at(std::string message, SpanString where) {
  return ParsingException(std::move(message), std::move(where));
}

SpanString line_span(const SpanString& source, std::size_t line) {
  auto [start, stop] = line_bounds(source.view(), line);
  return source.slice(start, stop);
}

Json field_entry(Json field, Json expression) {
  Json::Object value;
  value.emplace(keys::kExpression, std::move(expression));
  Json::Object entry;
  entry.emplace(keys::kField, std::move(field));
  entry.emplace(keys::kValue, Json(std::move(value)));
  return Json(std::move(entry));
}

// {"literal": {"the_predicate": {"predicate_name": name}}}
Json predicate_literal(Json name) {
  Json::Object predicate;
  predicate.emplace(keys::kPredicateName, std::move(name));
  Json::Object literal;
  literal.emplace(keys::kThePredicate, Json(std::move(predicate)));
  Json::Object expression;
  expression.emplace(keys::kLiteral, Json(std::move(literal)));
  return Json(std::move(expression));
}

Json annotation_rule(std::string_view annotation, Json::Array fields, Json full_text) {
  Json::Object record;
  record.emplace(keys::kFieldValue, Json(std::move(fields)));
  Json::Object head;
  head.emplace(keys::kPredicateName, Json(annotation));
  head.emplace(keys::kRecord, Json(std::move(record)));
  Json::Object rule;
  rule.emplace(keys::kHead, Json(std::move(head)));
  rule.emplace(keys::kFullText, std::move(full_text));
  return Json(std::move(rule));
}

// F(x) --> body: "@CompileAsUdf(F)" and "F(x) = body". Nothing when the statement has no "-->".
ParseResult<bool> parse_function_definition(const SpanString& statement, Json::Array& rules) {
  QUORVEL_TRY(auto pieces, split_raw(statement, "-->"));
  if (pieces.size() != 2) return false;
  const SpanString& left = (pieces)[0];
  const SpanString& right = (pieces)[1];
  QUORVEL_TRY(auto call, parse_call(left, /*aggregation_allowed=*/false));
  if (!call.has_value()) {
    return std::unexpected(
        error_at("Left hand side of function definition must be a predicate call.", left));
  }
  std::string declaration = "@CompileAsUdf(";
  declaration += (*call).at(keys::kPredicateName).as_str();
  declaration += ')';
  QUORVEL_TRY(auto udf, parse_rule(SpanString(std::move(declaration))));
  std::string definition(left.view());
  definition += " = ";
  definition += right.view();
  QUORVEL_TRY(auto rule, parse_rule(SpanString(std::move(definition))));
  rules.push_back(std::move(udf));
  rules.push_back(std::move(rule));
  return true;
}

// F := G(args): the "@Make" rule. Nothing when the statement has no ":=".
ParseResult<bool> parse_functor_definition(const SpanString& statement, Json::Array& rules) {
  QUORVEL_TRY(auto pieces, split(statement, ":="));
  if (pieces.size() != 2) return false;
  const SpanString& left_text = (pieces)[0];
  const SpanString& right_text = (pieces)[1];
  QUORVEL_TRY(auto left, parse_expression(left_text));
  QUORVEL_TRY(auto right, parse_expression(right_text));
  const Json* call = right.find(keys::kCall);
  if (call == nullptr)
    return std::unexpected(error_at("Incorrect syntax for functor call.", right_text));
  const Json* literal = left.find(keys::kLiteral);
  if (literal == nullptr || !literal->contains(keys::kThePredicate)) {
    return std::unexpected(error_at("Incorrect syntax for functor call.", left_text));
  }
  Json::Array fields;
  fields.push_back(field_entry(Json(std::int64_t{0}), std::move(left)));
  fields.push_back(
      field_entry(Json(std::int64_t{1}), predicate_literal(call->at(keys::kPredicateName))));
  Json::Object record;
  record.emplace(keys::kRecord, call->at(keys::kRecord));
  fields.push_back(field_entry(Json(std::int64_t{2}), Json(std::move(record))));
  rules.push_back(annotation_rule("@Make", std::move(fields), Json(statement.view())));
  return true;
}

// Plain facts whose trees are left unbuilt, a run of them in a row standing as one rule: a head
// of a name no written predicate has (the rewrites group rules by their heads' names), and the
// statements, each as its length, ":", the form its tree takes and its text.
constexpr std::string_view kDeferredHead = "@ deferred facts";

Json deferred_facts(std::string statements) {
  Json::Object head;
  head.emplace(keys::kPredicateName, Json(kDeferredHead));
  Json::Object rule;
  rule.emplace(keys::kHead, Json(std::move(head)));
  rule.emplace(kDeferredFacts, Json(std::move(statements)));
  return Json(std::move(rule));
}

void add_deferred_fact(std::string& statements, FactForm form, std::string_view statement) {
  statements += std::to_string(statement.size());
  statements += ':';
  statements += static_cast<char>(form);
  statements += statement;
}

std::string_view fact_name(std::string_view statement) {
  return statement.substr(0, statement.find('('));
}

// A rule, preceded by the "@OrderBy" and "@Limit" rules its denotations ask for.
ParseResult<void> parse_rule_statement(const SpanString& statement, Json::Array& rules) {
  QUORVEL_TRY(auto rule, parse_rule(statement));
  static constexpr std::pair<std::string_view, std::string_view> kDenotations[] = {
      {keys::kOrderbyDenoted, "@OrderBy"}, {keys::kLimitDenoted, "@Limit"}};
  for (const auto& [key, annotation] : kDenotations) {
    Json* denoted = rule.find_mut(key);
    if (denoted == nullptr) continue;
    const Json* entries = denoted->find(keys::kFieldValue);
    if (entries == nullptr) support::fault("a denotation without a record");
    // Positional fields of the denotation count from 1: field 0 names the predicate.
    for (Json& entry : denoted->at_mut(keys::kFieldValue).as_array_mut()) {
      Json& field = entry.at_mut(keys::kField);
      if (field.is_int()) field = Json(field.as_int() + 1);
    }
    Json::Array fields;
    fields.push_back(field_entry(Json(std::int64_t{0}),
                                 predicate_literal(rule.at(keys::kHead).at(keys::kPredicateName))));
    for (const Json& entry : denoted->at(keys::kFieldValue).as_array()) fields.push_back(entry);
    rules.push_back(annotation_rule(annotation, std::move(fields), rule.at(keys::kFullText)));
  }
  rules.push_back(std::move(rule));
  return {};
}

ParseResult<void> parse_statement(const SpanString& piece, ImportCaches& caches,
                                  const std::vector<std::string>& import_chain,
                                  const std::vector<std::string>& import_roots,
                                  FileImports& imports, Json::Array& rules) {
  if (piece.view().starts_with("import ")) {
    return parse_import(piece, caches, import_chain, import_roots, imports);
  }
  if (std::optional<Json> fact = parse_plain_fact(piece.view())) {
    rules.push_back(std::move(*fact));
    return {};
  }
  if (std::optional<Json> fact = parse_distinct_plain_fact(piece.view())) {
    rules.push_back(std::move(*fact));
    return {};
  }
  // Locations of every other statement lie in the statement's own text.
  SpanString statement(piece.to_string());
  QUORVEL_TRY(auto function, parse_function_definition(statement, rules));
  if (function) return {};
  QUORVEL_TRY(auto functor, parse_functor_definition(statement, rules));
  if (functor) return {};
  return parse_rule_statement(statement, rules);
}

std::string joined_or_nothing(const std::set<std::string>& names) {
  return names.empty() ? "it defines nothing" : support::join(names, ", ");
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

bool is_deferred_facts(const Json& rule) {
  return rule.is_object() && rule.contains(kDeferredFacts);
}

const std::string& deferred_statements(const Json& rule) {
  return rule.at(kDeferredFacts).as_str();
}

std::string take_deferred_statements(Json& rule) {
  return std::move(rule.at_mut(kDeferredFacts).as_str_mut());
}

std::set<std::string> defined_predicates(const Json& rules) {
  std::set<std::string> names;
  for (const Json& rule : rules.as_array()) {
    names.insert(parser::head_predicate_name(rule));
  }
  return names;
}

std::set<std::string> made_predicates(const Json& rules) {
  std::set<std::string> names;
  for (const Json& rule : rules.as_array()) {
    const Json* head = rule.find(keys::kHead);
    if (head == nullptr || !head->is_object()) continue;
    const Json* predicate = head->find(keys::kPredicateName);
    if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != "@Make") continue;
    const Json* fields = head->find(keys::kRecord);
    fields = fields != nullptr && fields->is_object() ? fields->find(keys::kFieldValue) : nullptr;
    if (fields == nullptr || !fields->is_array() || fields->as_array().empty()) continue;
    // A hand-written "@Make" may put anything first: only a predicate literal makes a predicate.
    if (auto made = literal_predicate(fields->as_array().front())) names.insert(std::move(*made));
  }
  return names;
}

std::set<std::string> defined_or_made_predicates(const Json& rules) {
  std::set<std::string> names = defined_predicates(rules);
  names.merge(made_predicates(rules));
  return names;
}

std::pair<std::size_t, std::size_t> line_bounds(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (number == line) {
      std::size_t stop = end;
      while (stop > start && (text[stop - 1] == '\n' || text[stop - 1] == '\r')) --stop;
      return {start, stop};
    }
    start = end;
  }
  return {0, 0};
}

ParseResult<Json> parse_file(std::string_view source, std::optional<std::string_view> file_name,
                             const std::vector<std::string>& import_roots) {
  ImportCaches caches;
  return parse_file_internal(source, file_name.value_or(kMainFileName), caches, {}, import_roots);
}

ParseResult<Json> parse_file(std::string_view source, std::optional<std::string_view> file_name,
                             const std::vector<std::string>& import_roots,
                             std::vector<JoinedFile>& joined_files) {
  ImportCaches caches;
  auto parsed =
      parse_file_internal(source, file_name.value_or(kMainFileName), caches, {}, import_roots);
  joined_files = std::move(caches.joined_files);
  return parsed;
}

ParseResult<Json> parse_file_for_text(std::string_view source,
                                      std::optional<std::string_view> file_name,
                                      const std::vector<std::string>& import_roots) {
  ImportCaches caches;
  return parse_file_internal(source, file_name.value_or(kMainFileName), caches, {}, import_roots,
                             /*defer_plain_facts=*/true);
}

ParseResult<Json> parse_file_for_text(std::string_view source,
                                      std::optional<std::string_view> file_name,
                                      const std::vector<std::string>& import_roots,
                                      std::vector<JoinedFile>& joined_files) {
  ImportCaches caches;
  auto parsed = parse_file_internal(source, file_name.value_or(kMainFileName), caches, {},
                                    import_roots, /*defer_plain_facts=*/true);
  joined_files = std::move(caches.joined_files);
  return parsed;
}

ProgramText::ProgramText(Json program) {
  // The program's other entries are few and small: they are written around an empty rule list,
  // which the rules then fill. Only a key of the program object stands at one blank of indent
  // after a line feed (strings hold no line feed).
  Json rules = std::move(program.at_mut(keys::kRule));
  program.at_mut(keys::kRule) = Json::empty_array();
  std::string frame = program.to_string_fmt(/*pretty=*/true);
  program = Json();
  constexpr std::string_view kEmptyRules = "\n \"rule\": []";
  const std::size_t empty_rules = frame.find(kEmptyRules);
  if (empty_rules == std::string::npos) support::fault("a program object without its rule list");
  const std::size_t after = empty_rules + kEmptyRules.size();
  before_ = frame.substr(0, after - 1);  // up to the rule list's "["
  after_ = frame.substr(after);
  size_ = before_.size() + after_.size();
  ascii_ = support::is_ascii(frame);

  // A rule's text is written now, and the rule freed; deferred facts keep only their statements.
  Json::Array& list = rules.as_array_mut();
  pieces_.reserve(list.size());
  std::size_t count = 0;  // rules written
  for (Json& rule : list) {
    Piece piece;
    piece.facts = is_deferred_facts(rule);
    if (piece.facts) {
      piece.text = take_deferred_statements(rule);
      for_each_deferred_fact(piece.text, [&](FactForm form, std::string_view statement) {
        size_ += plain_fact_text_size(form, statement);
        ++count;
      });
    } else {
      rule.dump(piece.text, /*pretty=*/true, /*depth=*/2);
      size_ += piece.text.size();
      ++count;
    }
    ascii_ = ascii_ && support::is_ascii(piece.text);
    rule = Json();
    pieces_.push_back(std::move(piece));
  }
  constexpr std::size_t kSeparator = 4;  // ",\n  " before a rule, "\n  " before the first
  size_ += count == 0 ? 1 : count * kSeparator - 1 + 3;  // "]" or "\n ]"
}

void ProgramText::write(char* out) {
  auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put(before_);
  bool first = true;
  auto separate = [&] {
    put(first ? "\n  " : ",\n  ");
    first = false;
  };
  for (Piece& piece : pieces_) {
    if (piece.facts) {
      for_each_deferred_fact(piece.text, [&](FactForm form, std::string_view statement) {
        separate();
        out = write_plain_fact(form, statement, out);
      });
    } else {
      separate();
      put(piece.text);
    }
    std::string().swap(piece.text);
  }
  put(first ? "]" : "\n ]");
  put(after_);
}

void ProgramText::read(const std::function<void(std::string_view)>& put) const {
  put(before_);
  bool first = true;
  auto separate = [&] {
    put(first ? "\n  " : ",\n  ");
    first = false;
  };
  std::string fact;
  for (const Piece& piece : pieces_) {
    if (!piece.facts) {
      separate();
      put(piece.text);
      continue;
    }
    for_each_deferred_fact(piece.text, [&](FactForm form, std::string_view statement) {
      separate();
      fact.resize(plain_fact_text_size(form, statement));
      const char* end = write_plain_fact(form, statement, fact.data());
      put(std::string_view(fact.data(), static_cast<std::size_t>(end - fact.data())));
    });
  }
  put(first ? "]" : "\n ]");
  put(after_);
}

namespace {

// What a file's front matter block says; nothing when the file has none.
struct FileFrontMatter {
  std::optional<FrontMatter> block;
  std::optional<FrontMatterName> name;
  std::optional<std::string> description;
};

ParseResult<FileFrontMatter> read_front_matter(std::string_view source,
                                               const SpanString& whole_source) {
  FileFrontMatter matter;
  matter.block = front_matter(source);
  if (!matter.block && opens_front_matter(source)) {
    return std::unexpected(error_at(
        "Front matter opened with `---` on the first line is never closed: end it with a `---` "
        "line.",
        whole_source.slice(0, 3)));
  }
  if (matter.block) {
    if (auto problem = check_front_matter(*matter.block)) {
      return std::unexpected(error_at("Invalid front matter YAML: " + problem->message + ".",
                                      line_span(whole_source, problem->line)));
    }
    matter.name = front_matter_name(*matter.block);
    matter.description = front_matter_description(*matter.block);
  }
  return matter;
}

// The file's statements, comments removed, each parsed (imports read as they come).
ParseResult<Json> parse_statements(std::string_view source, ImportCaches& caches,
                                   const std::vector<std::string>& import_chain,
                                   const std::vector<std::string>& import_roots,
                                   FileImports& imports, bool defer_plain_facts) {
  // The front matter is blanked, not cut, so that spans keep their offsets in the file.
  QUORVEL_TRY(auto without_comments, remove_comments(SpanString(blank_front_matter(source))));
  QUORVEL_TRY(auto statements, split(SpanString(std::move(without_comments)), ";"));
  Json::Array rule_list;
  std::string deferred;  // the run of deferred facts that the next statement may extend
  for (const SpanString& statement : statements) {
    if (statement.empty()) continue;
    if (defer_plain_facts) {
      if (is_plain_fact(statement.view())) {
        add_deferred_fact(deferred, FactForm::Plain, statement.view());
        continue;
      }
      if (const auto fact = distinct_fact_part(statement.view()); fact && is_plain_fact(*fact)) {
        add_deferred_fact(deferred, FactForm::Distinct, statement.view());
        continue;
      }
    }
    if (!deferred.empty()) rule_list.push_back(deferred_facts(std::exchange(deferred, {})));
    QUORVEL_RETURN_IF_ERROR(
        parse_statement(statement, caches, import_chain, import_roots, imports, rule_list));
  }
  if (!deferred.empty()) rule_list.push_back(deferred_facts(std::move(deferred)));
  return Json(std::move(rule_list));
}

// The front matter's name must be a predicate the file defines or makes.
ParseResult<void> check_front_matter_name(const FrontMatterName& name, const Json& rules,
                                          const SpanString& whole_source) {
  std::set<std::string> defined;
  for (const std::string& predicate : defined_or_made_predicates(rules)) {
    if (!predicate.starts_with('@')) defined.insert(predicate);
  }
  for (const Json& rule : rules.as_array()) {
    if (!is_deferred_facts(rule)) continue;
    for_each_deferred_fact(deferred_statements(rule),
                           [&defined](FactForm, std::string_view statement) {
                             defined.emplace(fact_name(statement));
                           });
  }
  if (defined.contains(name.name)) return {};
  return std::unexpected(error_at("Front matter names '" + name.name +
                                      "', which this file does not define (" +
                                      joined_or_nothing(defined) + ").",
                                  line_span(whole_source, name.line)));
}

// Whether a rule may hold an aggregation. Every form that makes one is written with "=" (an
// aggregated field or head, a combine, an implication, a function's value), "{" (Op{...}) or "~"
// (a negation) in the rule's text, or gathers rules that do; a rule whose text holds none of them
// is left out of the aggregation rewrite's walk, which facts by the ten thousand would dominate.
bool may_hold_aggregation(const Json& rule) {
  if (is_deferred_facts(rule)) return false;
  const Json* text = rule.is_object() ? rule.find(keys::kFullText) : nullptr;
  return text == nullptr || !text->is_str() ||
         text->as_str().find_first_of("={~") != std::string::npos;
}

ParseResult<Json> rewrite_rules(Json rules) {
  // Every body must be flat before the aggregation rewrite counts the rules of a predicate.
  QUORVEL_TRY(auto normal, dnf_rewrite(std::move(rules)));
  QUORVEL_TRY(Json rewritten, multi_body_aggregation_rewrite(std::move(normal)));
  if (!rewritten.is_array()) support::fault("the rewrites returned no rule list");
  // Each aggregation is rewritten where it stands, so the rules can be taken one by one.
  for (Json& rule : rewritten.as_array_mut()) {
    if (may_hold_aggregation(rule)) rule = rewrite_aggregations_as_expressions(std::move(rule));
  }
  return rewritten;
}

// What the aggregation rewrite will see of one predicate's rules, deferred facts counted in.
struct RuleGroup {
  std::size_t rules = 0;
  bool first_distinct = false;
  std::size_t first = 0;  // positions of the first and last rule among all statements
  std::size_t last = 0;
  // The arity of the facts that the rewrite gathers as they are: the first rule's head has
  // positional fields and no aggregation, so a fact of as many arguments has its signature.
  std::optional<std::size_t> gathered_arity;
};

std::optional<std::size_t> positional_arity(const Json& rule) {
  const Json* head = rule.find(keys::kHead);
  const Json* record = head != nullptr && head->is_object() ? head->find(keys::kRecord) : nullptr;
  const Json* fields =
      record != nullptr && record->is_object() ? record->find(keys::kFieldValue) : nullptr;
  if (fields == nullptr || !fields->is_array()) return std::nullopt;
  std::int64_t index = 0;
  for (const Json& entry : fields->as_array()) {
    const Json* field = entry.is_object() ? entry.find(keys::kField) : nullptr;
    const Json* value = entry.is_object() ? entry.find(keys::kValue) : nullptr;
    if (field == nullptr || !field->is_int() || field->as_int() != index++ || value == nullptr ||
        !value->is_object() || value->contains(keys::kAggregation)) {
      return std::nullopt;
    }
  }
  return fields->as_array().size();
}

std::string_view fact_part(FactForm form, std::string_view statement) {
  return form == FactForm::Plain ? statement : distinct_fact_part(statement).value_or("");
}

// Builds the trees of the deferred facts that more than their text would be read of: all of
// them when the file imports (linking renames predicates inside rules). The aggregation rewrite
// groups rules by predicate and reads the first of each group (whether it is distinct, its
// fields): the first of a predicate of several rules stays a tree. Of a predicate whose rules it
// gathers, the last stays a tree too (the gathering rule takes its text), and so does any fact
// the rewrite would refuse; the others are written as the rewrite leaves them.
void build_deferred_facts(Json& rules, const FileImports& imports, const ImportCaches& caches) {
  const bool all = !imports.records.as_array().empty() || !caches.parsed_files.empty();
  std::unordered_map<std::string_view, RuleGroup> groups;
  std::size_t position = 0;
  // Facts of one predicate mostly stand together: the last group found is asked first (the map's
  // entries stay where they are).
  std::string_view last_name;
  RuleGroup* last_group = nullptr;
  auto group_of = [&](std::string_view name) -> std::pair<RuleGroup*, bool> {
    if (last_group != nullptr && name == last_name) return {last_group, false};
    auto [group, added] = groups.try_emplace(name);
    last_name = name;
    last_group = &group->second;
    return {last_group, added};
  };
  auto count = [&](std::string_view name, bool distinct, auto arity) {
    auto [group, added] = group_of(name);
    if (added) {
      group->first = position;
      group->first_distinct = distinct;
      group->gathered_arity = arity();
    }
    group->last = position++;
    ++group->rules;
  };
  // Only a distinct rule or fact lets the rewrite gather a predicate's rules: without one, every
  // fact is written as it stands.
  bool any = false;
  bool any_distinct = false;
  for (const Json& rule : rules.as_array()) {
    if (!is_deferred_facts(rule)) {
      any_distinct = any_distinct || rule.contains(keys::kDistinctDenoted);
      continue;
    }
    any = true;
    for_each_deferred_fact(deferred_statements(rule), [&](FactForm form, std::string_view) {
      any_distinct = any_distinct || form == FactForm::Distinct;
    });
  }
  if (!any || (!all && !any_distinct)) return;
  for (const Json& rule : rules.as_array()) {
    if (!is_deferred_facts(rule)) {
      count(head_predicate_name(rule), rule.contains(keys::kDistinctDenoted),
            [&rule] { return positional_arity(rule); });
      continue;
    }
    for_each_deferred_fact(deferred_statements(rule),
                           [&](FactForm form, std::string_view statement) {
                             count(fact_name(statement), form == FactForm::Distinct,
                                   [&] { return plain_fact_arity(fact_part(form, statement)); });
                           });
  }
  Json::Array kept;
  kept.reserve(rules.as_array().size());
  position = 0;
  for (Json& rule : rules.as_array_mut()) {
    if (!is_deferred_facts(rule)) {
      kept.push_back(std::move(rule));
      ++position;
      continue;
    }
    std::string deferred;
    for_each_deferred_fact(
        deferred_statements(rule), [&](FactForm form, std::string_view statement) {
          const RuleGroup& group = *group_of(fact_name(statement)).first;
          const std::size_t at = position++;
          std::optional<FactForm> written;
          if (all || (group.rules >= 2 && at == group.first)) {
            written = std::nullopt;
          } else if (!group.first_distinct) {
            written = form;
          } else if (form == FactForm::Distinct && at != group.last && group.gathered_arity &&
                     plain_fact_arity(fact_part(form, statement)) == group.gathered_arity) {
            written = FactForm::Auxiliary;
          }
          if (written) {
            add_deferred_fact(deferred, *written, statement);
            return;
          }
          if (!deferred.empty()) kept.push_back(deferred_facts(std::exchange(deferred, {})));
          std::optional<Json> fact = form == FactForm::Plain ? parse_plain_fact(statement)
                                                             : parse_distinct_plain_fact(statement);
          if (!fact) support::fault("a deferred fact that is no plain fact");
          kept.push_back(std::move(*fact));
        });
    if (!deferred.empty()) kept.push_back(deferred_facts(std::move(deferred)));
  }
  rules = Json(std::move(kept));
}

// What linking the imports gives besides the rules: an imported file's prefix, and for the main
// file the map of written and internal predicate names.
struct LinkedNames {
  std::string prefix;
  Json predicate_names;
};

// An imported file's predicates take its prefix; imported names are renamed in this file's
// rules; the main file records every name and takes in the imported rules.
ParseResult<LinkedNames> link_imports(Json& rules, std::string_view file_name, bool is_main,
                                      const FileImports& imports, ImportCaches& caches) {
  LinkedNames linked;
  if (!is_main) {
    QUORVEL_TRY(linked.prefix, prefix_predicates(rules, file_name, caches));
  }
  QUORVEL_RETURN_IF_ERROR(resolve_imports(rules, imports, caches));
  if (is_main) {
    linked.predicate_names = build_predicate_names(rules, imports, caches);
    QUORVEL_RETURN_IF_ERROR(join_imported_rules(rules, caches));
  }
  return linked;
}

Json program_tree(Json rules, std::string_view file_name, bool is_main, FileImports imports,
                  LinkedNames linked, const FileFrontMatter& matter) {
  Json::Object program;
  program.emplace(keys::kRule, std::move(rules));
  program.emplace(keys::kImportedPredicates, std::move(imports.records));
  program.emplace(keys::kPredicatesPrefix, Json(linked.prefix));
  program.emplace(keys::kFileName, Json(file_name));
  if (is_main && !linked.predicate_names.as_object().empty()) {
    program.emplace(keys::kPredicateNames, std::move(linked.predicate_names));
  }
  if (is_main && matter.block) {
    Json::Object front;
    front.emplace(keys::kName, matter.name ? Json(matter.name->name) : Json());
    front.emplace(keys::kDescription, text_or_null(matter.description));
    program.emplace(keys::kFrontMatter, Json(std::move(front)));
  }
  return Json(std::move(program));
}

}  // namespace

ParseResult<Json> parse_file_internal(std::string_view source, std::string_view file_name,
                                      ImportCaches& caches, std::vector<std::string> import_chain,
                                      const std::vector<std::string>& import_roots,
                                      bool defer_plain_facts) {
  const support::StackLevel stack_level;
  const bool is_main = file_name == kMainFileName;
  import_chain.emplace_back(file_name);
  const SpanString whole_source{std::string(source)};

  // The order of the steps: a malformed front matter is reported before any statement; the
  // front matter's name is checked against the rules as written, before the rewrites add
  // predicates of their own; imports are linked over the rewritten rules, so that the rules an
  // imported file gives are already rewritten by its own parse.
  QUORVEL_TRY(FileFrontMatter matter, read_front_matter(source, whole_source));
  FileImports imports;
  defer_plain_facts = defer_plain_facts && is_main;
  QUORVEL_TRY(Json rules, parse_statements(source, caches, import_chain, import_roots, imports,
                                           defer_plain_facts));
  if (defer_plain_facts) build_deferred_facts(rules, imports, caches);
  if (matter.name) {
    QUORVEL_RETURN_IF_ERROR(check_front_matter_name(*matter.name, rules, whole_source));
  }
  QUORVEL_TRY(rules, rewrite_rules(std::move(rules)));
  QUORVEL_TRY(LinkedNames linked, link_imports(rules, file_name, is_main, imports, caches));
  return program_tree(std::move(rules), file_name, is_main, std::move(imports), std::move(linked),
                      matter);
}

}  // namespace quorvel::parser

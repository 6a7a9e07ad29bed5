// One program file: front matter, comments, statements of four kinds, the rewrites, the imports,
// and the program object.
#include "parser/program.h"

#include "parser/front_matter.h"
#include "parser/imports.h"
#include "parser/parse.h"
#include "parser/rewrite.h"
#include "parser/traverse.h"
#include "support/fault.h"
#include "support/text.h"

namespace quorvel::parser {
namespace {

ParsingException error_at(std::string message, SpanString where) {
  return ParsingException(std::move(message), std::move(where));
}

SpanString line_span(const SpanString& source, std::size_t line) {
  auto [start, stop] = line_bounds(source.view(), line);
  return source.slice(start, stop);
}

Json field_entry(Json field, Json expression) {
  Json::Object value;
  value.emplace("expression", std::move(expression));
  Json::Object entry;
  entry.emplace("field", std::move(field));
  entry.emplace("value", Json(std::move(value)));
  return Json(std::move(entry));
}

// {"literal": {"the_predicate": {"predicate_name": name}}}
Json predicate_literal(Json name) {
  Json::Object predicate;
  predicate.emplace("predicate_name", std::move(name));
  Json::Object literal;
  literal.emplace("the_predicate", Json(std::move(predicate)));
  Json::Object expression;
  expression.emplace("literal", Json(std::move(literal)));
  return Json(std::move(expression));
}

Json annotation_rule(std::string_view annotation, Json::Array fields, Json full_text) {
  Json::Object record;
  record.emplace("field_value", Json(std::move(fields)));
  Json::Object head;
  head.emplace("predicate_name", Json(annotation));
  head.emplace("record", Json(std::move(record)));
  Json::Object rule;
  rule.emplace("head", Json(std::move(head)));
  rule.emplace("full_text", std::move(full_text));
  return Json(std::move(rule));
}

// F(x) --> body: "@CompileAsUdf(F)" and "F(x) = body". Nothing when the statement has no "-->".
ParseResult<bool> parse_function_definition(const SpanString& statement, Json::Array& rules) {
  auto pieces = split_raw(statement, "-->");
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  if (pieces->size() != 2) return false;
  const SpanString& left = (*pieces)[0];
  const SpanString& right = (*pieces)[1];
  auto call = parse_call(left, /*aggregation_allowed=*/false);
  if (!call) return std::unexpected(std::move(call.error()));
  if (!call->has_value()) {
    return std::unexpected(
        error_at("Left hand side of function definition must be a predicate call.", left));
  }
  std::string declaration = "@CompileAsUdf(";
  declaration += (**call).at("predicate_name").as_str();
  declaration += ')';
  auto udf = parse_rule(SpanString(std::move(declaration)));
  if (!udf) return std::unexpected(std::move(udf.error()));
  std::string definition(left.view());
  definition += " = ";
  definition += right.view();
  auto rule = parse_rule(SpanString(std::move(definition)));
  if (!rule) return std::unexpected(std::move(rule.error()));
  rules.push_back(std::move(*udf));
  rules.push_back(std::move(*rule));
  return true;
}

// F := G(args): the "@Make" rule. Nothing when the statement has no ":=".
ParseResult<bool> parse_functor_definition(const SpanString& statement, Json::Array& rules) {
  auto pieces = split(statement, ":=");
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  if (pieces->size() != 2) return false;
  const SpanString& left_text = (*pieces)[0];
  const SpanString& right_text = (*pieces)[1];
  auto left = parse_expression(left_text);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = parse_expression(right_text);
  if (!right) return std::unexpected(std::move(right.error()));
  const Json* call = right->find("call");
  if (call == nullptr) return std::unexpected(error_at("Incorrect syntax for functor call.", right_text));
  const Json* literal = left->find("literal");
  if (literal == nullptr || !literal->contains("the_predicate")) {
    return std::unexpected(error_at("Incorrect syntax for functor call.", left_text));
  }
  Json::Array fields;
  fields.push_back(field_entry(Json(std::int64_t{0}), std::move(*left)));
  fields.push_back(field_entry(Json(std::int64_t{1}), predicate_literal(call->at("predicate_name"))));
  Json::Object record;
  record.emplace("record", call->at("record"));
  fields.push_back(field_entry(Json(std::int64_t{2}), Json(std::move(record))));
  rules.push_back(annotation_rule("@Make", std::move(fields), Json(statement.view())));
  return true;
}

// A rule, preceded by the "@OrderBy" and "@Limit" rules its denotations ask for.
ParseResult<void> parse_rule_statement(const SpanString& statement, Json::Array& rules) {
  auto rule = parse_rule(statement);
  if (!rule) return std::unexpected(std::move(rule.error()));
  static constexpr std::pair<std::string_view, std::string_view> kDenotations[] = {
      {"orderby_denoted", "@OrderBy"}, {"limit_denoted", "@Limit"}};
  for (const auto& [key, annotation] : kDenotations) {
    Json* denoted = rule->find_mut(key);
    if (denoted == nullptr) continue;
    const Json* entries = denoted->find("field_value");
    if (entries == nullptr) support::fault("a denotation without a record");
    // Positional fields of the denotation count from 1: field 0 names the predicate.
    for (Json& entry : denoted->at_mut("field_value").as_array_mut()) {
      Json& field = entry.at_mut("field");
      if (field.is_int()) field = Json(field.as_int() + 1);
    }
    Json::Array fields;
    fields.push_back(field_entry(Json(std::int64_t{0}),
                                 predicate_literal(rule->at("head").at("predicate_name"))));
    for (const Json& entry : denoted->at("field_value").as_array()) fields.push_back(entry);
    rules.push_back(annotation_rule(annotation, std::move(fields), rule->at("full_text")));
  }
  rules.push_back(std::move(*rule));
  return {};
}

ParseResult<void> parse_statement(const SpanString& piece, ImportCaches& caches,
                                  const std::vector<std::string>& import_chain,
                                  const std::vector<std::string>& import_roots,
                                  FileImports& imports, Json::Array& rules) {
  if (piece.view().starts_with("import ")) {
    return parse_import(piece, caches, import_chain, import_roots, imports);
  }
  // Locations of every other statement lie in the statement's own text.
  SpanString statement(piece.to_string());
  auto function = parse_function_definition(statement, rules);
  if (!function) return std::unexpected(std::move(function.error()));
  if (*function) return {};
  auto functor = parse_functor_definition(statement, rules);
  if (!functor) return std::unexpected(std::move(functor.error()));
  if (*functor) return {};
  return parse_rule_statement(statement, rules);
}

std::string joined_or_nothing(const std::set<std::string>& names) {
  return names.empty() ? "it defines nothing" : support::join(names, ", ");
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

std::set<std::string> defined_predicates(const Json& rules) {
  std::set<std::string> names;
  for (const Json& rule : rules.as_array()) names.insert(rule.at("head").at("predicate_name").as_str());
  return names;
}

std::set<std::string> made_predicates(const Json& rules) {
  std::set<std::string> names;
  static constexpr std::string_view kPath[] = {"value", "expression", "literal", "the_predicate",
                                               "predicate_name"};
  for (const Json& rule : rules.as_array()) {
    const Json* head = rule.find("head");
    if (head == nullptr || !head->is_object()) continue;
    const Json* predicate = head->find("predicate_name");
    if (predicate == nullptr || !predicate->is_str() || predicate->as_str() != "@Make") continue;
    // A hand-written "@Make" may have any shape: follow the path only while it holds.
    const Json* node = head->find("record");
    node = node != nullptr && node->is_object() ? node->find("field_value") : nullptr;
    if (node == nullptr || !node->is_array() || node->as_array().empty()) continue;
    node = &node->as_array().front();
    for (std::string_view key : kPath) {
      node = node->is_object() ? node->find(key) : nullptr;
      if (node == nullptr) break;
    }
    if (node != nullptr && node->is_str()) names.insert(node->as_str());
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

ParseResult<Json> parse_file_internal(std::string_view source, std::string_view file_name,
                                      ImportCaches& caches, std::vector<std::string> import_chain,
                                      const std::vector<std::string>& import_roots) {
  const bool is_main = file_name == kMainFileName;
  import_chain.emplace_back(file_name);
  const SpanString whole_source{std::string(source)};

  const std::optional<FrontMatter> block = front_matter(source);
  if (!block && opens_front_matter(source)) {
    return std::unexpected(error_at(
        "Front matter opened with `---` on the first line is never closed: end it with a `---` "
        "line.",
        whole_source.slice(0, 3)));
  }
  std::optional<FrontMatterName> name;
  std::optional<std::string> description;
  if (block) {
    if (auto problem = check_front_matter(*block)) {
      return std::unexpected(error_at("Invalid front matter YAML: " + problem->message + ".",
                                      line_span(whole_source, problem->line)));
    }
    name = front_matter_name(*block);
    description = front_matter_description(*block);
  }

  auto without_comments = remove_comments(SpanString(blank_front_matter(source)));
  if (!without_comments) return std::unexpected(std::move(without_comments.error()));
  auto statements = split(SpanString(std::move(*without_comments)), ";");
  if (!statements) return std::unexpected(std::move(statements.error()));

  FileImports imports;
  Json::Array rule_list;
  for (const SpanString& statement : *statements) {
    if (statement.empty()) continue;
    auto done = parse_statement(statement, caches, import_chain, import_roots, imports, rule_list);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  Json rules(std::move(rule_list));

  if (name) {
    std::set<std::string> defined;
    for (const std::string& predicate : defined_or_made_predicates(rules)) {
      if (!predicate.starts_with('@')) defined.insert(predicate);
    }
    if (!defined.contains(name->name)) {
      return std::unexpected(error_at("Front matter names '" + name->name +
                                          "', which this file does not define (" +
                                          joined_or_nothing(defined) + ").",
                                      line_span(whole_source, name->line)));
    }
  }

  auto normal = dnf_rewrite(std::move(rules));
  if (!normal) return std::unexpected(std::move(normal.error()));
  auto gathered = multi_body_aggregation_rewrite(std::move(*normal));
  if (!gathered) return std::unexpected(std::move(gathered.error()));
  rules = rewrite_aggregations_as_expressions(std::move(*gathered));
  if (!rules.is_array()) support::fault("the rewrites returned no rule list");

  std::string prefix;
  if (!is_main) {
    auto prefixed = prefix_predicates(rules, file_name, caches);
    if (!prefixed) return std::unexpected(std::move(prefixed.error()));
    prefix = std::move(*prefixed);
  }
  if (auto resolved = resolve_imports(rules, imports, caches); !resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  Json predicate_names;
  if (is_main) {
    predicate_names = build_predicate_names(rules, imports, caches);
    if (auto joined = join_imported_rules(rules, caches); !joined) {
      return std::unexpected(std::move(joined.error()));
    }
  }

  Json::Object program;
  program.emplace("rule", std::move(rules));
  program.emplace("imported_predicates", std::move(imports.records));
  program.emplace("predicates_prefix", Json(prefix));
  program.emplace("file_name", Json(file_name));
  if (is_main && !predicate_names.as_object().empty()) {
    program.emplace("predicate_names", std::move(predicate_names));
  }
  if (is_main && block) {
    Json::Object matter;
    matter.emplace("name", name ? Json(name->name) : Json());
    matter.emplace("description", text_or_null(description));
    program.emplace("front_matter", Json(std::move(matter)));
  }
  return Json(std::move(program));
}

}  // namespace quorvel::parser

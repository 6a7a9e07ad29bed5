// The questions the driver asks of `Annotations` about one predicate (limit, ordering, grounding,
// inlining, WITH use) and about the program (dataset, type checking, grounded predicates).
#include <memory>

#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotation_messages.h"
#include "compiler/annotations/annotations.h"
#include "compiler/dialects/dialects.h"
#include "support/text.h"
#include "support/white_space.h"

namespace quorvel::compiler::annotations {

using annotations::bool_literal;
using annotations::extract_predicate_name;
using annotations::extract_string_literal;
using parser::Json;
using support::ascii_lower;
using support::equals_ignoring_case;

namespace {

bool is_bool_true(const Json* value) {
  return value != nullptr && value->is_bool() && value->as_bool();
}

// The ordering text of one item: its column quoted for the engine, the rest as written (the
// extraction admitted only ASC, DESC and NULLS FIRST / LAST after it), white space made single.
std::string ordering_text(std::string_view item, bool descending_next,
                          const dialects::Dialect* dialect) {
  std::string text;
  for (std::string_view word : support::white_space::split(item)) {
    if (text.empty()) {
      text = dialect != nullptr ? dialects::sql_column(word, *dialect) : std::string(word);
    } else {
      text += " ";
      text += word;
    }
  }
  if (descending_next) text += " DESC";
  std::string lower = ascii_lower(text);
  bool descending = false;
  bool names_nulls = false;
  for (std::string_view word : support::white_space::split(lower)) {
    descending = descending || word == "desc";
    names_nulls = names_nulls || word == "nulls";
  }
  if (dialect != nullptr && dialect->nulls_first_by_default(descending) && !names_nulls) {
    text += " NULLS LAST";
  }
  return text;
}

}  // namespace

const Json* Annotations::entry(std::string_view predicate, std::string_view key) const {
  auto found = predicate_annotations.find(predicate);
  if (found == predicate_annotations.end()) return nullptr;
  auto value = found->second.find(key);
  return value != found->second.end() ? &value->second : nullptr;
}

std::optional<std::int64_t> Annotations::limit_of(std::string_view predicate) const {
  const Json* limit = entry(predicate, "limit");
  return limit != nullptr ? annotations::limit_number(*limit) : std::nullopt;
}

std::string Annotations::limit_clause(std::string_view predicate) const {
  std::optional<std::int64_t> limit = limit_of(predicate);
  return limit ? " LIMIT " + std::to_string(*limit) : std::string();
}

std::optional<std::vector<std::string>> Annotations::order_by(std::string_view predicate) const {
  const Json* stored = entry(predicate, "order_by");
  if (stored == nullptr) return std::nullopt;
  std::vector<std::string> items;
  for (const Json& element : stored->as_array()) {
    std::optional<std::string> item = extract_predicate_name(element);
    if (!item) item = extract_string_literal(element);
    if (item) items.push_back(std::move(*item));
  }
  return items;
}

std::string Annotations::order_by_clause(std::string_view predicate) const {
  std::optional<std::vector<std::string>> items = order_by(predicate);
  if (!items || items->empty()) return {};
  // Without a known engine the columns are written as they are.
  const dialects::Dialect* engine_dialect = dialect();
  std::string joined;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const std::string& item = (*items)[i];
    if (equals_ignoring_case(item, "desc")) continue;  // it marks the item before it
    bool descending_next = i + 1 < items->size() && equals_ignoring_case((*items)[i + 1], "desc");
    if (!joined.empty()) joined += ", ";
    joined += ordering_text(item, descending_next, engine_dialect);
  }
  // Items that were all lone DESC marks order nothing; " ORDER BY " alone is no SQL.
  if (joined.empty()) return {};
  return " ORDER BY " + joined;
}

bool Annotations::ok_injection(std::string_view predicate) const {
  return !order_by(predicate) && !limit_of(predicate) && !ground(predicate) &&
         !is_bool_true(entry(predicate, "no_inject")) && !is_bool_true(entry(predicate, "with"));
}

bool Annotations::use_with(std::string_view predicate) const {
  const Json* with = entry(predicate, "with");
  return with != nullptr && with->is_bool() ? with->as_bool() : true;
}

std::optional<GroundTable> Annotations::ground(std::string_view predicate) const {
  const Json* stored = entry(predicate, "ground");
  if (stored == nullptr) return std::nullopt;
  const std::string& target = stored->as_str();
  GroundTable result;
  // One step of indirection only: a target grounded elsewhere names its table as written.
  const Json* target_ground = target == predicate ? nullptr : entry(target, "ground");
  if (target_ground == nullptr || target_ground->as_str() == target) {
    result.table = default_table(target);
  } else {
    result.table = target_ground->as_str();
  }
  const Json* overwrite = entry(predicate, "ground_overwrite");
  if (std::optional<bool> truth = overwrite != nullptr ? bool_literal(*overwrite) : std::nullopt) {
    result.overwrite = *truth;
  } else if (std::optional<std::string> text =
                 overwrite != nullptr ? extract_string_literal(*overwrite) : std::nullopt) {
    result.overwrite = *text != "false";
  }
  return result;
}

std::string Annotations::default_table(std::string_view name) const {
  std::string table = dataset_name() + "." + std::string(name);
  if (dialects::is_sql_keyword(name)) table += "_table";
  return table;
}

std::string Annotations::dataset_name() const {
  if (dataset) return *dataset;
  const dialects::Dialect* engine_dialect = dialect();
  return engine_dialect != nullptr && engine_dialect->creates_home_schema() ? "pemora_home"
                                                                            : "pemora_test";
}

const dialects::Dialect* Annotations::dialect() const {
  auto found = dialects::get(engine);
  return found ? *found : nullptr;
}

// Extraction admits no other value than a boolean; any other counts as on.
bool Annotations::should_typecheck() const {
  auto found = engine_settings.find("type_checking");
  return found == engine_settings.end() || bool_literal(found->second).value_or(true);
}

std::optional<std::string> Annotations::type_mismatch_refusal(std::string type_error) const {
  return annotations::type_mismatch_refusal(std::move(type_error), should_typecheck(), engine);
}

std::optional<std::string> type_mismatch_refusal(std::string type_error, bool type_checking,
                                                 std::string_view engine) {
  if (type_checking) return type_error;
  // An engine that is none (which the verifier does not judge) is left to its own complaint.
  auto found = dialects::get(engine);
  if (!found || !(*found)->casts_to_inferred_types()) return std::nullopt;
  return unchecked_type_error(type_error, engine);
}

std::set<std::string> Annotations::grounded_predicates() const {
  std::set<std::string> names;
  for (const auto& [name, entries] : predicate_annotations) {
    if (entries.contains("ground")) names.insert(name);
  }
  return names;
}

}  // namespace quorvel::compiler::annotations

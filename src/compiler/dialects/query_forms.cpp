#include "compiler/dialects/query_forms.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace quorvel::compiler::dialects {
namespace {

using FormField = bool QueryForms::*;

constexpr std::array<std::pair<std::string_view, FormField>, 16> kForms{{
    {"semi_joins", &QueryForms::semi_joins},
    {"not_exists", &QueryForms::not_exists},
    {"membership_tests", &QueryForms::membership_tests},
    {"correlated_row_joins", &QueryForms::correlated_row_joins},
    {"negation_inlining", &QueryForms::negation_inlining},
    {"keyed_aggregates", &QueryForms::keyed_aggregates},
    {"restricted_aggregates", &QueryForms::restricted_aggregates},
    {"keyed_combines", &QueryForms::keyed_combines},
    {"keyed_combines_by_keys_around", &QueryForms::keyed_combines_by_keys_around},
    {"merged_alternatives", &QueryForms::merged_alternatives},
    {"in_lists", &QueryForms::in_lists},
    {"literal_list_elements", &QueryForms::literal_list_elements},
    {"innermost_lists", &QueryForms::innermost_lists},
    {"selected_unnest", &QueryForms::selected_unnest},
    {"loop_indexes", &QueryForms::loop_indexes},
    {"ordered_lookups", &QueryForms::ordered_lookups},
}};

constexpr std::array<std::string_view, kForms.size()> kNames = [] {
  std::array<std::string_view, kForms.size()> names{};
  for (std::size_t i = 0; i < kForms.size(); ++i) names[i] = kForms[i].first;
  return names;
}();

// Calls `each` with every name of the setting, blanks around it trimmed; empty names skipped.
template <class Each>
void for_each_named(std::string_view setting, Each each) {
  while (!setting.empty()) {
    const std::size_t comma = setting.find(',');
    std::string_view name = setting.substr(0, comma);
    setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) each(name);
  }
}

// Read at every call rather than once per process, so that one process may compare both forms.
std::string_view setting() {
  const char* value = std::getenv("QUORVEL_PLAIN_FORMS");
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::span<const std::string_view> query_form_names() { return kNames; }

QueryForms without_plain_forms(QueryForms forms) {
  for_each_named(setting(), [&](std::string_view name) {
    for (const auto& [form, field] : kForms) {
      if (name == "all" || name == form) forms.*field = false;
    }
  });
  return forms;
}

std::optional<std::string> unknown_plain_form() {
  std::optional<std::string> unknown;
  for_each_named(setting(), [&](std::string_view name) {
    if (unknown || name == "all") return;
    bool known = false;
    for (std::string_view form : kNames) known = known || name == form;
    if (!known) unknown = std::string(name);
  });
  return unknown;
}

}  // namespace quorvel::compiler::dialects

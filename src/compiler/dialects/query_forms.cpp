/*
 * Pairs each query form's name with its QueryForms field, both taken from query_forms.inc, so that
 * forms can be switched off by name at run time. without_plain_forms and unknown_plain_form each
 * read QUORVEL_PLAIN_FORMS afresh and split it into names the same way.
 */
#include "compiler/dialects/query_forms.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace quorvel::compiler::dialects {
namespace {

using FormField = bool QueryForms::*;

// Each entry's name is the field's identifier as text, in the struct's declaration order.
constexpr std::pair<std::string_view, FormField> kForms[] = {
#define QUORVEL_QUERY_FORM(name) {#name, &QueryForms::name},
#include "compiler/dialects/query_forms.inc"
#undef QUORVEL_QUERY_FORM
};

// The names alone, built at compile time, so that query_form_names can return a view of them.
constexpr std::array<std::string_view, std::size(kForms)> kNames = [] {
  std::array<std::string_view, std::size(kForms)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kForms[i].first;
  return names;
}();

// Calls `each` with every name of the setting, blanks around it trimmed; empty names skipped.
template <class Each>
void for_each_named(std::string_view setting, Each each) {
  while (!setting.empty()) {
    const std::size_t comma = setting.find(',');
    std::string_view name = setting.substr(0, comma);
    // With no comma left, the rest is taken whole and the loop ends; "a, ,b" yields "a" and "b".
    setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) each(name);
  }
}

}  // namespace

// Read at every call rather than once per process, so that one process may compare both forms.
std::string_view plain_forms_setting() {
  const char* value = std::getenv("QUORVEL_PLAIN_FORMS");
  return value == nullptr ? std::string_view() : std::string_view(value);
}

std::span<const std::string_view> query_form_names() { return kNames; }

QueryForms without_plain_forms(QueryForms forms) {
  for_each_named(plain_forms_setting(), [&](std::string_view name) {
    for (const auto& [form, field] : kForms) {
      // "all" clears every field; a name that matches no form changes nothing here.
      if (name == "all" || name == form) forms.*field = false;
    }
  });
  return forms;
}

std::optional<std::string> unknown_plain_form() {
  std::optional<std::string> unknown;
  for_each_named(plain_forms_setting(), [&](std::string_view name) {
    // Only the first unknown name is kept; "all" is never reported.
    if (unknown || name == "all") return;
    bool known = false;
    for (std::string_view form : kNames) known = known || name == form;
    if (!known) unknown = std::string(name);
  });
  return unknown;
}

}  // namespace quorvel::compiler::dialects

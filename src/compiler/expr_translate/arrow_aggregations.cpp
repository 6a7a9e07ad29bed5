// ArgMin, ArgMax and Array over an arrow written out ({arg: .., value: ..}, possibly entangled
// with a condition): each engine's own aggregate form instead of the library rule's.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compiler/expr_translate/apply_template.h"
#include "compiler/expr_translate/task_machine.h"
#include "parser/keys.h"
#include "parser/parse.h"

namespace quorvel::compiler::expr_translate::translation {

using parser::Json;
using type_inference::Type;

namespace {

struct Arrow {
  const Json* arg = nullptr;
  const Json* value = nullptr;
};

// The arg and value of a record expression; the later of two entries with one name counts.
// Both are taken in place: the tree outlives the translation, and a copy would carry hints of
// nodes that are gone.
Arrow extract_arrow_record(const Json& node) {
  Arrow arrow;
  if (!node.is_object()) return arrow;
  const Json* record = node.find(keys::kRecord);
  if (record == nullptr) return arrow;
  const Json* entries = record->find(keys::kFieldValue);
  if (entries == nullptr) return arrow;
  for (const Json& entry : entries->as_array()) {
    const Json* field = entry.find(keys::kField);
    std::string name = field != nullptr ? parser::field_name(*field) : std::string();
    if (name == "arg") arrow.arg = &argument_of(entry);
    if (name == "value") arrow.value = &argument_of(entry);
  }
  return arrow;
}

bool is_entangled(const Json& expression) {
  if (!expression.is_object()) return false;
  const Json* call = expression.find(keys::kCall);
  if (call == nullptr || !call->is_object()) return false;
  const Json* name = call->find(keys::kPredicateName);
  return name != nullptr && name->is_str() && name->as_str() == "MagicalEntangle";
}

}  // namespace

bool arrow_aggregation(const ExprTranslator& t, std::string_view name,
                       const CallArguments& arguments, Machine& machine) {
  if (name != "Array" && name != "ArgMin" && name != "ArgMax") return false;
  if (arguments.total() != 1 || arguments.positional.size() != 1) return false;
  const Json& expression = *arguments.positional.front().second;

  Arrow arrow;
  const Json* condition = nullptr;
  if (expression.is_object() && expression.contains(keys::kRecord)) {
    arrow = extract_arrow_record(expression);
  } else if (is_entangled(expression)) {
    const Json& call = expression.at(keys::kCall);
    if (const Json* record = call.find(keys::kRecord)) {
      if (const Json* entries = record->find(keys::kFieldValue)) {
        for (const Json& entry : entries->as_array()) {
          const Json* field = entry.find(keys::kField);
          if (field == nullptr || !field->is_int() || !entry.contains(keys::kValue)) continue;
          if (field->as_int() == 1) condition = &argument_of(entry);
          if (field->as_int() == 0) arrow = extract_arrow_record(argument_of(entry));
        }
      }
    }
  }

  Task task;
  task.kind = Task::Kind::Arrow;
  const bool translate_arrow = arrow.arg != nullptr && arrow.value != nullptr;
  const bool entangle =
      translate_arrow && condition != nullptr && t.dialect().entangles_arrow_records();
  if (translate_arrow) {
    // The form sorts by the value (by the arg for Array): by its key where the engine's order of
    // it is not the language's.
    const std::string sorted = name == "Array" ? "{0}" : "{1}";
    const Json& ordered = name == "Array" ? *arrow.arg : *arrow.value;
    std::optional<std::string> key = written_order_key(t, ordered, sorted);
    if (!key) key = t.dialect().ordering_key(sorted, t.value_type(ordered));
    // The items gathered, as the host's aggregates take them where the form calls them.
    const std::string texts[] = {
        name == "Array" ? "{0}" : t.dialect().host_item("{0}", t.value_type(*arrow.arg)),
        name == "Array" ? t.dialect().host_item("{1}", t.value_type(*arrow.value)) : "{1}",
        key.value_or(sorted)};
    // The arg and the value are translated as expressions of their own, expecting any.
    t.hint_types(*arrow.arg, Type::any());
    t.hint_types(*arrow.value, Type::any());
    if (entangle) t.hint_types(*condition, Type::any());
    task.text = apply_template(t.dialect().arrow_aggregation_form(name), texts);
    task.flag = entangle;
    task.count = 2 + (entangle ? 1 : 0);
  }
  const bool fallback = task.text.empty();
  if (fallback) {
    if (auto function = t.functions().find(name); function != t.functions().end()) {
      task.field = function->second;
    } else {
      task.names.push_back(std::string(name));
    }
    ++task.count;
  }
  machine.work.push_back(std::move(task));
  // Evaluated in order: the arg, the value, the condition, then the whole argument for the
  // fallback; an error of the arg comes first also where the engine has no form.
  if (fallback) machine.eval(expression);
  if (translate_arrow) {
    if (entangle) machine.eval(*condition);
    machine.eval(*arrow.value);
    machine.eval(*arrow.arg);
  }
  return true;
}

std::string combine_arrow(const Task& task, std::span<std::string> results) {
  if (task.text.empty()) {
    // The fallback reads the whole argument, the last result; the arrow's texts are dropped.
    std::string& argument = results.back();
    if (task.field) return apply_template(*task.field, std::span(&argument, 1));
    return task.names.front() + "(" + argument + ")";
  }
  std::string arg = std::move(results[0]);
  std::string value = std::move(results[1]);
  if (task.flag) {
    const std::string entangled = "MagicalEntangle(JSON_OBJECT('arg', " + arg + ", 'value', " +
                                  value + "), " + results[2] + ")";
    value = "JSON_EXTRACT(" + entangled + ", \"$.value\")";
    arg = "JSON_EXTRACT(" + entangled + ", \"$.arg\")";
  }
  const std::string texts[] = {std::move(arg), std::move(value)};
  return apply_template(task.text, texts);
}

}  // namespace quorvel::compiler::expr_translate::translation

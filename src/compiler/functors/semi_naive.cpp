// The semi-naive form: a delta of new rows, carriers that keep the one-step functor's shape
// known to the compiler, and an iteration that accumulates into one predicate.
#include "compiler/functors/semi_naive.h"

#include <cstddef>
#include <utility>

#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"

namespace quorvel::compiler::functors {

using parser::Json;

namespace {

// Counts the mentions of component members below `tree`, and whether one lies inside a combine.
void references(const Json& tree, const NameSet& component, std::size_t& count, bool& in_combine) {
  auto mentions = [&component](const Json& object) {
    const Json* name = object.find(keys::kPredicateName);
    return name != nullptr && name->is_str() && component.contains(name->as_str());
  };
  parser::walk(tree, [&](const Json& node, std::string_view key) {
    if (key == keys::kCombine) {
      // Below a combine every mention counts too, and tells that one lies inside a combine.
      parser::walk_objects(node, [&](const Json& object) {
        if (!mentions(object)) return;
        ++count;
        in_combine = true;
      });
      return parser::Walk::Prune;
    }
    if (node.is_object() && mentions(node)) ++count;
    return parser::Walk::Descend;
  });
}

}  // namespace

std::optional<std::vector<Json>> semi_naive_fields(const std::vector<Json>& rules,
                                                   const NameSet& component,
                                                   std::string_view member) {
  std::optional<std::vector<Json>> fields;
  for (const Json& rule : rules) {
    const Json& head = rule.at(keys::kHead);
    const std::string& name = head.at(keys::kPredicateName).as_str();
    if (!component.contains(name)) continue;
    if (const Json* body = rule.find(keys::kBody); body != nullptr) {
      std::size_t count = 0;
      bool in_combine = false;
      references(*body, component, count, in_combine);
      if (count > 1 || in_combine) return std::nullopt;
    }
    if (name != member) continue;
    if (!rule.contains(keys::kDistinctDenoted)) return std::nullopt;
    const Json* record = head.find(keys::kRecord);
    const Json* entries = record != nullptr ? record->find(keys::kFieldValue) : nullptr;
    if (entries == nullptr) return std::nullopt;
    std::vector<Json> collected;
    for (const Json& entry : entries->as_array()) {
      if (entry.at(keys::kValue).contains(keys::kAggregation)) return std::nullopt;
      const Json& field = entry.at(keys::kField);
      if (parser::is_value_column(field)) return std::nullopt;
      collected.push_back(field.clone());
    }
    if (!fields) {
      fields = std::move(collected);
    } else if (*fields != collected) {
      return std::nullopt;
    }
  }
  return fields;
}

std::string get_semi_naive_recursion_functor(std::string_view member,
                                             const std::vector<Json>& fields, std::int64_t depth) {
  const std::string p(member);
  std::string args;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) args += ", ";
    if (fields[k].is_str()) args += fields[k].as_str() + ": ";
    args += "v" + std::to_string(k);
  }
  // Enough carriers that every column's type settles before the iteration reads them.
  const std::size_t carriers = 2 * fields.size() + 1;
  std::string block = p + "_sn_t0(" + args + ") :- " + p + "_sn_delta(" + args + "), 1 == 0;\n" +
                      "@Ground(" + p + "_sn_t0);";
  std::string disjunction;
  for (std::size_t i = 1; i <= carriers; ++i) {
    const std::string step = std::to_string(i);
    const std::string carrier = p + "_sn_t" + step;
    block += "\n" + p + "_sn_r" + step + " := " + p + "_ROne(" + p + "_RZero: " + p + "_sn_t" +
             std::to_string(i - 1) + ");\n" + carrier + "(" + args + ") :- " + p + "_sn_r" + step +
             "(" + args + "), 1 == 0;\n@Ground(" + carrier + ");";
    disjunction += " | " + carrier + "(" + args + ")";
  }
  const std::string delta = p + "_sn_delta";
  const std::string full = p + "_sn_full";
  return delta + " := " + p + "_ROne(" + p + "_RZero: nil);\n" +  //
         "@Ground(" + delta + ");\n" +                            //
         block + "\n" +                                           //
         full + "(" + args + ") :- " + delta + "(" + args + ")" + disjunction + ";\n" + "@Ground(" +
         full + ");\n" +  //
         p + "_sn_step := " + p + "_ROne(" + p + "_RZero: " + delta + ");\n" + p + "_sn_new(" +
         args + ") distinct :- " + p + "_sn_step(" + args + "), ~" + full + "(" + args +
         ");\n" +                          //
         "@Ground(" + p + "_sn_new);\n" +  //
         p + "_sn_back_step := " + p + "_ROne(" + p + "_RZero: " + p + "_sn_new);\n" + p +
         "_sn_back(" + args + ") distinct :- " + p + "_sn_back_step(" + args + "), ~" + full + "(" +
         args + ");\n" +                                   //
         "@Ground(" + p + "_sn_back, " + delta + ");\n" +  //
         p + "(" + args + ") :- " + full + "(" + args + ");\n" + "@Iteration(" + delta +
         ", predicates: [" + p + "_sn_new, " + p +
         "_sn_back], repetitions: " + std::to_string(depth) + ", accumulate: " + full + ");";
}

}  // namespace quorvel::compiler::functors

// Types of expressions by their form, and the type hints that tell translation which typed SQL a
// null, an empty list or a record needs.
#include "compiler/expr_translate/type_hints.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/expr_translate/expr_translator.h"
#include "compiler/expr_translate/task_machine.h"
#include "compiler/type_inference/intersection.h"
#include "parser/keys.h"
#include "parser/parse.h"
#include "parser/readers.h"
#include "support/fault.h"
#include "support/stack_guard.h"

namespace quorvel::compiler::expr_translate {

using parser::Json;
using type_inference::Type;

using translation::must_be_object;

namespace {

// Types are worked out by recursion over the tree. Trees that rule translation builds by
// substitution may nest deeper than the parser allows, so a walk goes no deeper than this: without
// a memo the type beyond it is not looked for (any, or string for a literal record's field); with
// one the node there is typed first and the walk taken again. The stack stays bounded, and so
// does the depth of every type built here.
constexpr int kMaxTypeDepth = 512;

constexpr std::array<std::string_view, 15> kTextFunctions = {
    "++",      "Join",     "Trim",      "Lpad",          "Rpad",
    "Upper",   "Lower",    "Substr",    "Format",        "Repeat",
    "Replace", "ToString", "FlagValue", "RegexpExtract", "RegexpReplace"};
constexpr std::array<std::string_view, 18> kBooleanFunctions = {
    "!",  "<",  ">",      "==",   "!=",    "<=",     ">=",       "&&",         "||",
    "in", "is", "is not", "Like", "ILike", "IsNull", "EndsWith", "StartsWith", "RegexpContains"};
constexpr std::array<std::string_view, 20> kNumberFunctions = {
    "%",   "*",   "+",    "-",    "/",    "^",     "Abs",   "Exp",    "Log",     "Pow",
    "Sin", "Cos", "Size", "Ceil", "Sqrt", "Round", "Floor", "Length", "ToInt64", "ToFloat64"};
constexpr std::array<std::string_view, 6> kFirstTypedArgumentFunctions = {
    "Least", "Greatest", "Coalesce", "Ifnull", "ArrayConcat", "ValueOfUnnested"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// The expression of a field entry: its value's "expression", or the value object itself.
const Json& field_expression(const Json& entry) {
  const Json& value = entry.at(keys::kValue);
  must_be_object(value);
  const Json* expression = value.find(keys::kExpression);
  return expression != nullptr ? *expression : value;
}

// The closed record type of a record's fields, each field's type given by `field_type` from the
// field's expression; a positional field is named by its position, as the record is written.
template <class FieldType>
Type record_of_fields(const Json& record, const FieldType& field_type) {
  std::vector<std::pair<std::string, Type>> fields;
  for (const Json& entry : record.at(keys::kFieldValue).as_array()) {
    const Json* field = entry.find(keys::kField);
    if (field == nullptr || !(field->is_str() || field->is_int())) continue;
    fields.emplace_back(parser::field_name(*field), field_type(field_expression(entry)));
  }
  return Type::record(std::move(fields), false);
}

// The comparisons and choices whose operands are one value on every engine, so that a record or
// list written out on one side takes the form of the other side's.
constexpr std::array<std::string_view, 8> kOneFormFunctions = {
    "==", "!=", "is", "is not", "in", "Coalesce", "Least", "Greatest"};

bool is_call_among(const Json& expression, bool boolean) {
  if (!expression.is_object()) return false;
  if (const Json* literal = expression.find(keys::kLiteral)) {
    return literal->is_object() && literal->contains(boolean ? keys::kTheBool : keys::kTheString);
  }
  const Json* call = expression.find(keys::kCall);
  if (call == nullptr || !call->is_object()) return false;
  const Json* name = call->find(keys::kPredicateName);
  if (name == nullptr) return false;
  const std::string& text = name->as_str();
  return boolean ? among(kBooleanFunctions, text) : among(kTextFunctions, text);
}

bool is_null_literal(const Json& expression) {
  const Json* literal = expression.is_object() ? expression.find(keys::kLiteral) : nullptr;
  return literal != nullptr && literal->is_object() && literal->contains(keys::kTheNull);
}

}  // namespace

bool says_nothing(const Type& type) {
  const Type* inner = &type;
  while (inner->is_list()) inner = &inner->element();
  return inner->is_any();
}

Type settled(const Type& type, const Type& other, int depth) {
  const support::StackLevel stack_level;
  if (type.is_any()) return other;
  // A value only known to be compared is the number, text or truth value the other is.
  if (type.kind() == Type::Kind::Atomic &&
      (other.kind() == Type::Kind::Number || other.kind() == Type::Kind::String ||
       other.kind() == Type::Kind::Bool)) {
    return other;
  }
  // Only Any and values only known to be compared are settled: a type without either stays as
  // it is, unwalked (a nested literal settles each of its levels, each holding the levels below).
  if (depth > kMaxTypeDepth || !(type.holds_any() || type.holds_atomic())) return type;
  if (type.is_list() && other.is_list()) {
    return Type::list(settled(type.element(), other.element(), depth + 1));
  }
  if (type.is_record() && other.is_record()) {
    type_inference::RecordFields fields;
    for (const auto& [name, field_type] : type.fields()) {
      const Type* other_field = other.field(name);
      fields.emplace_back(
          name, other_field != nullptr ? settled(field_type, *other_field, depth + 1) : field_type);
    }
    return Type::record(std::move(fields), type.is_open());
  }
  return type;
}

std::uintptr_t node_identity(const Json& node) {
  return reinterpret_cast<std::uintptr_t>(&node.as_object());
}

bool is_text_expression(const Json& expression) { return is_call_among(expression, false); }
bool is_boolean_expression(const Json& expression) { return is_call_among(expression, true); }

namespace {

// `type` with its levels past the first `levels` taken for any.
Type truncated(const Type& type, std::size_t levels) {
  const support::StackLevel stack_level;
  if (type.depth() <= levels) return type;
  if (levels == 0) return Type::any();
  if (type.is_list()) return Type::list(truncated(type.element(), levels - 1));
  if (!type.is_record()) return Type::any();
  type_inference::RecordFields fields;
  for (const auto& [name, field_type] : type.fields()) {
    fields.emplace_back(name, truncated(field_type, levels - 1));
  }
  return Type::record(std::move(fields), type.is_open());
}

class FormTyper {
 public:
  explicit FormTyper(const ExprTranslator& translator, ValueTypeMemo* memo = nullptr)
      : translator_(translator), memo_(memo) {}

  // The type of `e` with a memo: each node is typed once, whatever its depth, and the recursion
  // stays within the depth limit. A node the limit stops at is typed first, on its own, and the
  // walk from the top is taken again: it then finds that node's type remembered.
  Type typed(const Json& e) const {
    std::vector<const Json*> pending{&e};
    for (;;) {
      const Json* node = pending.back();
      blocked_ = nullptr;
      Type type = value_type(*node, 0);
      if (blocked_ != nullptr) {
        pending.push_back(blocked_);
        continue;
      }
      pending.pop_back();
      if (pending.empty()) return type;
      memo_->insert_or_assign(node, std::move(type));
    }
  }

  Type value_type(const Json& e, int depth) const {
    const support::StackLevel stack_level;
    if (!e.is_object()) return Type::any();
    if (memo_ == nullptr) {
      if (depth > kMaxTypeDepth) return Type::any();
      return form_type(e, depth);
    }
    // A walk the limit stopped is taken again once the node it stopped at is typed.
    if (blocked_ != nullptr) return Type::any();
    if (auto known = memo_->find(&e); known != memo_->end()) return known->second;
    if (depth > kMaxTypeDepth) {
      blocked_ = &e;
      return Type::any();
    }
    Type type = form_type(e, depth);
    if (blocked_ == nullptr && !e.contains(keys::kVariable)) memo_->emplace(&e, type);
    return type;
  }

  Type record_type(const Json& record, int depth) const {
    return record_of_fields(
        record, [&](const Json& expression) { return bounded(value_type(expression, depth + 1)); });
  }

 private:
  // What the type of `e` is by its form, its parts typed by `value_type` at the levels below.
  Type form_type(const Json& e, int depth) const {
    if (const Json* record = e.find(keys::kRecord)) return record_type(*record, depth + 1);
    if (const Json* literal = e.find(keys::kLiteral)) {
      must_be_object(*literal);
      if (const Json* record = literal->find(keys::kTheRecord)) {
        return record_type(*record, depth + 1);
      }
      if (const Json* list = literal->find(keys::kTheList)) {
        must_be_object(*list);
        return list_type(*list, depth);
      }
      if (literal->contains(keys::kTheNumber)) return Type::number();
      if (literal->contains(keys::kTheBool)) return Type::boolean();
      if (literal->contains(keys::kTheString)) return Type::string();
      return Type::any();
    }
    if (const Json* variable = e.find(keys::kVariable)) {
      const Json& name = variable->at(keys::kVarName);
      std::string text = name.is_str() ? name.as_str() : parser::to_string(name);
      auto found = translator_.variable_types.find(text);
      return found == translator_.variable_types.end() ? Type::any() : found->second;
    }
    if (const Json* subscript = e.find(keys::kSubscript)) return subscript_type(*subscript, depth);
    if (const Json* implication = e.find(keys::kImplication)) {
      must_be_object(*implication);
      if (const Json* if_then = implication->find(keys::kIfThen)) {
        for (const Json& branch : if_then->as_array()) {
          if (const Json* consequence = branch.find(keys::kConsequence)) {
            Type type = value_type(*consequence, depth + 1);
            if (!type.is_any()) return type;
          }
        }
      }
      if (const Json* otherwise = implication->find(keys::kOtherwise)) {
        return value_type(*otherwise, depth + 1);
      }
      return Type::any();
    }
    if (const Json* combine = e.find(keys::kCombine)) {
      // What a combine yields is told by the program's columns, which only the driver knows.
      if (translator_.subquery_translator == nullptr || !combine->is_object()) return Type::any();
      return translator_.subquery_translator->combine_type(*combine, translator_);
    }
    if (is_boolean_expression(e)) return Type::boolean();
    if (is_text_expression(e)) return Type::string();
    const Json* call = e.find(keys::kCall);
    if (call == nullptr || !call->is_object()) return Type::any();
    return call_type(*call, depth);
  }

  // Every element is of one type: what each tells fills what the ones before it left unknown
  // (an empty list in one record, numbers in the same field of the next), as the hints of the
  // elements have it.
  Type list_type(const Json& list, int depth) const {
    Type type = Type::any();
    if (const Json* elements = list.find(keys::kElement)) {
      for (const Json& element : elements->as_array()) {
        type = settled(type, bounded(value_type(element, depth + 1)));
        if (!type_inference::holds_unknown(type) && type.kind() != Type::Kind::Atomic) break;
      }
    }
    return Type::list(std::move(type));
  }

  Type subscript_type(const Json& subscript, int depth) const {
    must_be_object(subscript);
    const Json* field = subscript.find(keys::kSubscript);
    const Json* symbol = nullptr;
    if (field != nullptr) {
      must_be_object(*field);
      if (const Json* literal = field->find(keys::kLiteral)) {
        must_be_object(*literal);
        if (const Json* the_symbol = literal->find(keys::kTheSymbol)) {
          must_be_object(*the_symbol);
          symbol = &the_symbol->at(keys::kSymbol);
          static_cast<void>(symbol->as_str());
        }
      }
    }
    const Json* base = subscript.find(keys::kRecord);
    if (symbol == nullptr || base == nullptr) return Type::any();
    Type base_type = value_type(*base, depth + 1);
    if (const Type* field_type = base_type.field(symbol->as_str());
        base_type.is_record() && field_type != nullptr) {
      return *field_type;
    }
    return Type::any();
  }

  Type call_type(const Json& call, int depth) const {
    const std::string& name = call.at(keys::kPredicateName).as_str();
    if (among(kNumberFunctions, name)) return Type::number();
    if (name == "Split") return Type::list(Type::string());
    if (name == "Range") return Type::list(Type::number());
    // If is the conditional written as a call: its value is one of its two branches.
    const bool is_if = name == "If";
    const bool first_typed = is_if || among(kFirstTypedArgumentFunctions, name);
    if (!first_typed && name != "Element" && name != "MagicalEntangle") return Type::any();
    const Json* record = call.find(keys::kRecord);
    if (record == nullptr) return Type::any();
    const Json* field_value = record->find(keys::kFieldValue);
    if (field_value == nullptr) return Type::any();
    const Json::Array& entries = field_value->as_array();
    if (is_if && entries.size() != 3) return Type::any();
    if (first_typed) {
      for (const Json& entry : std::span(entries).subspan(is_if ? 1 : 0)) {
        const Json& value = entry.at(keys::kValue);
        const Json* expression = value.find(keys::kExpression);
        if (expression == nullptr) continue;
        Type type = value_type(*expression, depth + 1);
        if (!type.is_any()) return type;
      }
      return Type::any();
    }
    if (entries.empty()) return Type::any();
    const Json* expression = entries.front().at(keys::kValue).find(keys::kExpression);
    if (expression == nullptr) return Type::any();
    Type first = value_type(*expression, depth + 1);
    if (name == "MagicalEntangle") return first;
    return first.is_list() ? first.element() : Type::any();
  }

  // A part's type as a record or list holds it: with a memo, its levels past the depth limit are
  // any, so that no type built here is deeper than the limit however deep the expression is
  // (without one, the walk's own limit bounds it).
  Type bounded(Type type) const {
    constexpr auto kLevels = static_cast<std::size_t>(kMaxTypeDepth) - 1;
    return memo_ == nullptr ? type : truncated(type, kLevels);
  }

  const ExprTranslator& translator_;
  ValueTypeMemo* memo_;
  // The node the depth limit stopped the walk at, with a memo; none while the walk is whole.
  mutable const Json* blocked_ = nullptr;
};

// A record literal's type from the literals alone, with no variable types to read: a field that
// is no number, bool or record is taken for a string. Each nested record literal it types is
// added to `typed_nested` when given, so that it is not typed again on its own.
Type literal_record_type(const Json& record, int depth, std::vector<const Json*>* typed_nested) {
  const support::StackLevel stack_level;
  return record_of_fields(record, [depth, typed_nested](const Json& x) {
    must_be_object(x);
    if (depth > kMaxTypeDepth) return Type::string();
    if (const Json* nested = x.find(keys::kRecord)) {
      if (typed_nested != nullptr) typed_nested->push_back(nested);
      return literal_record_type(*nested, depth + 1, typed_nested);
    }
    if (const Json* literal = x.find(keys::kLiteral)) {
      must_be_object(*literal);
      if (const Json* nested_literal = literal->find(keys::kTheRecord)) {
        if (typed_nested != nullptr) typed_nested->push_back(nested_literal);
        return literal_record_type(*nested_literal, depth + 1, typed_nested);
      }
      if (literal->contains(keys::kTheNumber)) return Type::number();
      if (literal->contains(keys::kTheBool)) return Type::boolean();
    }
    return Type::string();
  });
}

}  // namespace

Type record_literal_type(const Json& record, std::vector<const Json*>* typed_nested) {
  return literal_record_type(record, 0, typed_nested);
}

Type ExprTranslator::value_type(const Json& expression) const {
  return FormTyper(*this).value_type(expression, 0);
}

Type ExprTranslator::value_type(const Json& expression, ValueTypeMemo& memo) const {
  return FormTyper(*this, &memo).typed(expression);
}

Type ExprTranslator::record_type(const Json& record) const {
  return FormTyper(*this).record_type(record, 0);
}

void ExprTranslator::hint_types(const Json& expression, const Type& expected) const {
  // A walk with an explicit stack: every record field, list element, call argument and branch of
  // a conditional, whatever the expected type, so that calls deep down hint their own arguments.
  std::vector<std::pair<const Json*, Type>> work;
  work.emplace_back(&expression, expected);
  ValueTypeMemo memo;
  auto form_type = [&](const Json& node) { return value_type(node, memo); };
  while (!work.empty()) {
    auto [node_pointer, type] = std::move(work.back());
    work.pop_back();
    const Json& e = *node_pointer;
    if (!e.is_object()) continue;
    const Json* literal = e.find(keys::kLiteral);
    if (literal != nullptr && !literal->is_object()) literal = nullptr;
    const Json* record = e.find(keys::kRecord);
    if (record == nullptr && literal != nullptr) record = literal->find(keys::kTheRecord);
    const bool is_list = literal != nullptr && literal->contains(keys::kTheList);
    const bool null_like = (literal != nullptr && (literal->contains(keys::kTheNull) ||
                                                   literal->contains(keys::kNull))) ||
                           e.contains(keys::kVariable);
    // A variable is told a number or a truth value too: one of unsettled type is written as one.
    // And a record: one whose lists hold nothing is written as the record the context wants.
    const bool scalar_variable =
        e.contains(keys::kVariable) &&
        (type.kind() == Type::Kind::Number || type.kind() == Type::Kind::Bool || type.is_record());
    if (!type.is_any() &&
        (record != nullptr || is_list || (null_like && type.is_list()) || scalar_variable)) {
      type_hints.try_emplace(node_identity(e), type);
    }

    // Children go on the stack last first, so that they are visited in their order.
    std::vector<std::pair<const Json*, Type>> children;
    if (record != nullptr) {
      for (const Json& entry : record->at(keys::kFieldValue).as_array()) {
        const Json& child = field_expression(entry);
        const Json* field = entry.find(keys::kField);
        const Type* field_type = nullptr;
        if (type.is_record() && !type.fields().empty() && field != nullptr && field->is_str()) {
          field_type = type.field(field->as_str());
        }
        children.emplace_back(&child, field_type != nullptr ? *field_type : Type::any());
      }
    } else if (is_list) {
      const Json& list = literal->at(keys::kTheList);
      must_be_object(list);
      Type element = type.is_list() ? type.element() : Type::any();
      if (const Json* elements = list.find(keys::kElement)) {
        // Every element has the type that the first one telling it gives, part by part.
        for (const Json& child : elements->as_array()) element = settled(element, form_type(child));
        for (const Json& child : elements->as_array()) children.emplace_back(&child, element);
      }
    } else if (const Json* call = e.find(keys::kCall); call != nullptr && call->is_object()) {
      const Json* name_value = call->find(keys::kPredicateName);
      std::string_view name = name_value != nullptr && name_value->is_str()
                                  ? std::string_view(name_value->as_str())
                                  : std::string_view();
      std::vector<const Json*> arguments;
      if (const Json* call_record = call->find(keys::kRecord)) {
        must_be_object(*call_record);
        if (const Json* entries = call_record->find(keys::kFieldValue)) {
          for (const Json& entry : entries->as_array())
            arguments.push_back(&field_expression(entry));
        }
      }
      const Type default_list = Type::list(Type::string());
      const Type list_fallback = type.is_list() ? type : default_list;
      auto typed_list = [&](const Json& argument) -> std::optional<Type> {
        Type argument_type = form_type(argument);
        if (argument_type.is_list() && !argument_type.element().is_any()) return argument_type;
        return std::nullopt;
      };
      // The operands' one type; one saying nothing (an empty list, say) is left untold, as the
      // engine may settle it from the other side.
      std::optional<Type> one_form;
      if (among(kOneFormFunctions, name) && arguments.size() >= 2) {
        const bool in = name == "in" && arguments.size() == 2;
        Type joint = Type::any();
        for (std::size_t i = 0; i < arguments.size(); ++i) {
          Type argument_type = form_type(*arguments[i]);
          if (in && i == 1) {
            argument_type = argument_type.is_list() ? argument_type.element() : Type::any();
          }
          joint = settled(joint, argument_type);
        }
        if (!says_nothing(joint)) one_form = std::move(joint);
      }
      const bool is_test = name == "is" || name == "is not";
      // If's two branches are one value, whichever is taken, as a conditional's are.
      std::optional<Type> branch_type;
      if (name == "If" && arguments.size() == 3) {
        Type joint = type;
        for (std::size_t i = 1; i < 3; ++i) joint = settled(joint, form_type(*arguments[i]));
        branch_type = says_nothing(joint) ? type : std::move(joint);
      }
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        Type argument_type = Type::any();
        if (branch_type) {
          if (i > 0) argument_type = *branch_type;
        } else if (one_form && !(is_test && is_null_literal(*arguments[i]))) {
          // `x is null` stays the engine's null test: a null cast to x's type is no operand of
          // IS on every engine.
          const bool list_side = i == 1 && name == "in" && arguments.size() == 2;
          argument_type = list_side ? Type::list(*one_form) : *one_form;
        } else if (name == "ArrayConcat" || name == "Concat") {
          std::optional<Type> other;
          if (i == 0 && arguments.size() >= 2) other = typed_list(*arguments[1]);
          if (i > 0) other = typed_list(*arguments[0]);
          argument_type = other ? *other : list_fallback;
        } else if (i == 0 && (name == "Join" || name == "Size" || name == "Element")) {
          argument_type = default_list;
        } else if (i == 0 && arguments.size() == 1 && type.is_list() &&
                   type.element().is_record() && (name == "List" || name == "Set")) {
          // A record an aggregate gathers is of the type of the column's elements, as a record
          // written in the column is: the column's readers read it so.
          argument_type = type.element();
        } else if (i == 0 && arguments.size() == 1 && type.is_record() &&
                   (name == "Max" || name == "Min" || name == "AnyValue" || name == "SomeValue")) {
          argument_type = type;
        } else if ((i == 0 && (name == "Sort" || name == "Unique" || name == "RangeOf" ||
                               name == "ArrayLength")) ||
                   (i == 1 && name == "in" && arguments.size() == 2)) {
          // A list of no type of its own (a column of only nulls) still is a list to the engine.
          argument_type = typed_list(*arguments[i]).value_or(default_list);
        }
        children.emplace_back(arguments[i], std::move(argument_type));
      }
    } else if (const Json* implication = e.find(keys::kImplication);
               implication != nullptr && implication->is_object()) {
      std::vector<const Json*> branches;
      if (const Json* if_then = implication->find(keys::kIfThen)) {
        for (const Json& branch : if_then->as_array()) {
          must_be_object(branch);
          if (const Json* consequence = branch.find(keys::kConsequence)) {
            branches.push_back(consequence);
          }
        }
      }
      if (const Json* otherwise = implication->find(keys::kOtherwise))
        branches.push_back(otherwise);
      // Every branch is one value of the conditional, whichever is taken.
      Type branch_type = type;
      for (const Json* branch : branches) branch_type = settled(branch_type, form_type(*branch));
      if (says_nothing(branch_type)) branch_type = type;
      for (const Json* branch : branches) children.emplace_back(branch, branch_type);
    } else if (const Json* subscript = e.find(keys::kSubscript);
               subscript != nullptr && subscript->is_object()) {
      // A field of a record written out is translated as the field's value itself: the value
      // is expected to be what the subscript is.
      // Any other base is walked with nothing expected of it, for the calls in it that hint
      // their own arguments (the values of a Coalesce whose field is read).
      const Json* base = subscript->find(keys::kRecord);
      const Json* field = subscript->find(keys::kSubscript);
      if (base != nullptr && field != nullptr) {
        const Json* value = nullptr;
        if (auto name = translation::constant_field_name(*field)) {
          value = translation::record_field_argument(*base, *name);
        }
        if (value != nullptr) {
          children.emplace_back(value, type);
        } else if (base->is_object() && base->contains(keys::kCall)) {
          children.emplace_back(base, Type::any());
        }
      }
    }
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      work.push_back(std::move(*child));
    }
  }
}

void ExprTranslator::hinted_fields(std::uintptr_t node, FieldTypes& fields) const {
  auto hint = type_hints.find(node);
  if (hint == type_hints.end() || !hint->second.is_record() || hint->second.fields().empty()) {
    return;
  }
  for (auto& [name, type] : fields) {
    const Type* field_type = hint->second.field(name);
    if (field_type == nullptr) continue;
    // A record or list that says something yet not all keeps what it says, and a list stays a
    // list where the hint says nothing of it.
    type = says_nothing(type) && !field_type->is_any() ? *field_type : settled(type, *field_type);
  }
}

}  // namespace quorvel::compiler::expr_translate

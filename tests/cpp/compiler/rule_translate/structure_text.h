// Compact texts of expressions and rule structures, so that a test row reads as the language:
// variables by name, literals as written, calls as P(args) or (left op right).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/rule_extraction.h"
#include "compiler/rule_translate/rule_structure.h"
#include "parser/json.h"
#include "parser/program.h"

namespace quorvel::compiler::testing {

using parser::Json;

// Declared ahead because arguments, calls and list literals print their inner expressions through
// expression_text, which in turn prints calls, records, literals and combines, so the printers
// recurse into each other.
inline std::string expression_text(const Json& tree);

// Joins the fields with ", ". A field whose name is a string gets a "name: " prefix, and any other
// field prints bare, so a record with named a: x and then a positional 1 prints "a: x, 1". A
// record without field_value prints "?".
inline std::string arguments_text(const Json& record) {
  std::string text;
  const Json* fields = record.find("field_value");
  if (fields == nullptr) return "?";
  for (const Json& field : fields->as_array()) {
    if (!text.empty()) text += ", ";
    const Json& name = field.at("field");
    if (name.is_str()) text += name.as_str() + ": ";
    const Json& value = field.at("value");
    // An expression value prints as itself and an aggregation as "agg " plus its expression. Any
    // other value kind prints "_", so an unexpected shape still shows where it stands.
    if (const Json* expression = value.find("expression")) {
      text += expression_text(*expression);
    } else if (const Json* aggregation = value.find("aggregation")) {
      text += "agg " + expression_text(aggregation->at("expression"));
    } else {
      text += "_";
    }
  }
  return text;
}

// A name whose first character is not a letter is an operator. With exactly two fields it prints
// infix in parentheses, so "+" over x and 1 gives "(x + 1)". Every other call, including an
// operator with another field count, prints as name(arguments).
inline std::string call_text(const Json& call) {
  const std::string& name = call.at("predicate_name").as_str();
  const Json& record = call.at("record");
  const Json* fields = record.find("field_value");
  // The cast to unsigned char keeps std::isalpha defined for bytes above 127 in the name.
  bool is_letter = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) != 0);
  if (!is_letter && fields != nullptr && fields->as_array().size() == 2) {
    const Json& left = fields->as_array()[0].at("value").at("expression");
    const Json& right = fields->as_array()[1].at("value").at("expression");
    return "(" + expression_text(left) + " " + name + " " + expression_text(right) + ")";
  }
  return name + "(" + arguments_text(record) + ")";
}

// A predicate prints as a call, a unification as "left = right" and an inclusion as "element in
// list". Any other conjunct falls back to compact JSON, so it still appears in a failing row.
inline std::string conjunct_text(const Json& conjunct) {
  if (const Json* predicate = conjunct.find("predicate")) return call_text(*predicate);
  if (const Json* unification = conjunct.find("unification")) {
    return expression_text(unification->at("left_hand_side")) + " = " +
           expression_text(unification->at("right_hand_side"));
  }
  if (const Json* inclusion = conjunct.find("inclusion")) {
    return expression_text(inclusion->at("element")) + " in " +
           expression_text(inclusion->at("list"));
  }
  return conjunct.to_string_fmt(false);
}

// Prints the head, then " :- " and the conjuncts joined by ", ". A rule without a body prints only
// its head. Combines print their rules through this.
inline std::string rule_text(const Json& rule) {
  std::string text = call_text(rule.at("head"));
  if (const Json* body = rule.find("body")) {
    std::string conjuncts;
    for (const Json& conjunct : body->at("conjunction").at("conjunct").as_array()) {
      if (!conjuncts.empty()) conjuncts += ", ";
      conjuncts += conjunct_text(conjunct);
    }
    text += " :- " + conjuncts;
  }
  return text;
}

// Numbers, truth values and symbols print as their stored text, and strings print between double
// quotes. Lists print their elements as expressions inside brackets. A null literal is recognised
// by its key alone.
inline std::string literal_text(const Json& literal) {
  if (const Json* number = literal.find("the_number")) return number->at("number").as_str();
  if (const Json* text = literal.find("the_string"))
    return "\"" + text->at("the_string").as_str() + "\"";
  if (const Json* boolean = literal.find("the_bool")) return boolean->at("the_bool").as_str();
  if (literal.contains("the_null")) return "null";
  if (const Json* symbol = literal.find("the_symbol")) return symbol->at("symbol").as_str();
  if (const Json* list = literal.find("the_list")) {
    std::string text;
    for (const Json& element : list->at("element").as_array()) {
      if (!text.empty()) text += ", ";
      text += expression_text(element);
    }
    return "[" + text + "]";
  }
  return literal.to_string_fmt(false);
}

// A node that is not an object prints as compact JSON. Subscripts print the record, then "." and
// the subscript literal, so nested subscripts chain as "x_1.a.b". Records print in braces and
// combines as "Combine{rule}".
inline std::string expression_text(const Json& tree) {
  if (!tree.is_object()) return tree.to_string_fmt(false);
  if (const Json* variable = tree.find("variable")) return variable->at("var_name").as_var_name();
  if (const Json* literal = tree.find("literal")) return literal_text(*literal);
  if (const Json* call = tree.find("call")) return call_text(*call);
  if (const Json* subscript = tree.find("subscript")) {
    return expression_text(subscript->at("record")) + "." +
           literal_text(subscript->at("subscript").at("literal"));
  }
  if (const Json* record = tree.find("record")) return "{" + arguments_text(*record) + "}";
  if (const Json* combine = tree.find("combine")) return "Combine{" + rule_text(*combine) + "}";
  return tree.to_string_fmt(false);
}

// A separator goes only before an item when text is already non-empty, so an empty range gives "".
// If the first items write "", the next item gets no separator in front of it.
template <class Range, class Write>
std::string joined(const Range& range, std::string_view separator, Write write) {
  std::string text;
  for (const auto& item : range) {
    if (!text.empty()) text += separator;
    text += write(item);
  }
  return text;
}

// One line per non-empty part, in the order the structure declares them.
inline std::string structure_text(const rule_translate::RuleStructure& structure) {
  // add drops parts whose text is empty, so the expected rows list only the parts a structure
  // uses.
  std::vector<std::string> lines;
  auto add = [&](std::string_view label, const std::string& text) {
    if (!text.empty()) lines.push_back(std::string(label) + ": " + text);
  };
  // Each entry maps an alias to a table. A table read under its own name prints once, and
  // otherwise as "R AS t_0_R".
  add("tables", joined(structure.tables, ", ", [](const auto& entry) {
        return entry.first == entry.second ? entry.first : entry.second + " AS " + entry.first;
      }));
  // The value is an alias and a column, printed as "x_4=R.*". An empty alias marks a variable
  // bound by an unnesting and prints "unnested".
  add("vars", joined(structure.inv_vars_map, ", ", [](const auto& entry) {
        const auto& [alias, column] = entry.second;
        return entry.first + "=" + (alias.empty() ? "unnested" : alias + "." + column);
      }));
  // Equations and conditions are separated by "; " because their own texts may contain commas.
  add("unify", joined(structure.vars_unification, "; ", [](const auto& pair) {
        return expression_text(pair.first) + " = " + expression_text(pair.second);
      }));
  add("where", joined(structure.constraints, "; ",
                      [](const Json& condition) { return expression_text(condition); }));
  add("select", joined(structure.select, ", ", [](const auto& entry) {
        return entry.first + "=" + expression_text(entry.second);
      }));
  add("unnest", joined(structure.unnestings, "; ", [](const auto& entry) {
        return entry.first + " in " + expression_text(entry.second);
      }));
  add("aggregated",
      joined(structure.aggregated_vars, ", ", [](const std::string& name) { return name; }));
  add("distinct",
      joined(structure.distinct_vars, ", ", [](const std::string& name) { return name; }));
  // Prints the variable, then its alias, then the excluded columns joined by "," without spaces,
  // as "x_4=R without col0,c".
  add("except", joined(structure.except_columns, ", ", [](const auto& entry) {
        return entry.first + "=" + entry.second.first + " without " +
               joined(entry.second.second, ",", [](const std::string& name) { return name; });
      }));
  // Lines are joined by "\n" with no trailing newline, matching the expected strings in the tests.
  return joined(lines, "\n", [](const std::string& line) { return line; });
}

// The structure extracted from `rule` with a fresh allocator, or the error's message and text.
inline std::string extracted_text(const Json& rule,
                                  std::optional<rule_translate::NamesAllocator> names = {},
                                  std::optional<expr_translate::Vocabulary> vocabulary = {}) {
  // A failed extraction becomes text starting "error: ", followed by the message and the rule
  // text, so a test can compare a failure like any other result.
  auto structure = rule_translate::extract_rule_structure_with_vocabulary(rule, std::move(names),
                                                                          std::move(vocabulary));
  if (!structure)
    return "error: " + structure.error().message + " | " + structure.error().rule_text;
  return structure_text(*structure);
}

// The rule of the combine that is the value of the head field at `position` of `rule`.
inline Json combine_rule(const Json& rule, std::size_t position = 0) {
  // Walks from the head's record to the field at position and takes the combine its expression
  // holds.
  return rule.at("head")
      .at("record")
      .at("field_value")
      .as_array()
      .at(position)
      .at("value")
      .at("expression")
      .at("combine");
}

// The first rule of a program, as the parser gives it.
inline Json first_rule(std::string_view program) {
  // On a parse failure ADD_FAILURE records a non-fatal failure and an empty Json is returned, so
  // the calling test goes on and fails at its own comparisons.
  auto parsed = parser::parse_file(program, std::nullopt, {});
  if (!parsed) {
    ADD_FAILURE() << "cannot parse " << program << "\n" << parsed.error().show_message();
    return Json();
  }
  return parsed->at("rule").as_array().front();
}

}  // namespace quorvel::compiler::testing

// The process-wide set of built-in function names, the union of four engines' basis names.
#include "compiler/rule_translate/built_in_function_names.h"

#include <string_view>

#include "compiler/dialects/dialects.h"
#include "compiler/expr_translate/expr_translator.h"
#include "support/fault.h"

namespace quorvel::compiler::rule_translate {

const NameSet& built_in_function_names() {
  static const NameSet names = [] {
    NameSet all;
    for (std::string_view engine : dialects::kBuiltInFunctionEngines) {
      auto dialect = dialects::get(engine);
      if (!dialect) support::fault("no dialect for " + std::string(engine));
      for (const std::string& name : *expr_translate::ExprTranslator::basis_functions(**dialect))
        all.insert(name);
    }
    return all;
  }();
  return names;
}

void build_built_in_function_names() { static_cast<void>(built_in_function_names()); }

}  // namespace quorvel::compiler::rule_translate

namespace quorvel::compiler::rule_translate {

std::string value_of_table_message(std::string_view predicate,
                                   const std::vector<std::string>& columns) {
  std::string listed;
  std::string atom;
  for (const std::string& column : columns) {
    if (!listed.empty()) {
      listed += ", ";
      atom += ", ";
    }
    listed += column;
    atom += column + ":";
  }
  const std::string name(predicate);
  return "Predicate '" + name + "' has no value column: its rules give the columns " +
         (listed.empty() ? std::string("(none)") : listed) + " and no value (`" + name +
         "(...) = value`), so a call of it stands for no value. Read its columns by an atom in "
         "the body instead, as in " +
         name + "(" + atom + ").";
}

}  // namespace quorvel::compiler::rule_translate

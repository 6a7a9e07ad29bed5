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

// The one list of the suffixes of generated predicate names.
#include "compiler/functors/generated_names.h"

#include "parser/rewrite.h"

namespace quorvel::compiler::functors {

bool has_unfolding_suffix(std::string_view name) {
  return parser::has_auxiliary_suffix(name) || name.find("_recursive") != std::string_view::npos ||
         name.find("_sn_") != std::string_view::npos || name.ends_with("_ROne") ||
         name.ends_with("_RZero");
}

}  // namespace quorvel::compiler::functors

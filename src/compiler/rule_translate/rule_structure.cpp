// Creating a rule structure; the stages that fill and simplify it live beside it.
#include "compiler/rule_translate/rule_structure.h"

namespace quorvel::compiler::rule_translate {

RuleStructure::RuleStructure(std::optional<NamesAllocator> allocator,
                             std::optional<expr_translate::Vocabulary> external_vocabulary)
    : names_allocator(allocator ? std::move(*allocator) : NamesAllocator()),
      external_vocabulary(std::move(external_vocabulary)) {}

}  // namespace quorvel::compiler::rule_translate

// The front matter checks over the block the parser read.
#include "verifier/front_matter.h"

#include "parser/keys.h"
#include "verifier/errors.h"
#include "verifier/tree.h"

namespace quorvel::verifier {

// NameError carries no values, so its text is always the catalogue's "missing_name" message.
std::string NameError::text() const { return VerifyError{VerifyError::MissingName{}}.text(); }

std::string DescriptionError::text() const {
  return VerifyError{VerifyError::MissingDescription{predicate}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::front_matter {
namespace {

using parser::Json;

// The front matter object, or none when the program has no block.
const Json* block_of(const Json& program) {
  const Json* block = program.find(keys::kFrontMatter);
  // The block is passed to require_object before any of its fields are read.
  if (block != nullptr) require_object(*block);
  return block;
}

}  // namespace

bool check_name(const Json& program) {
  const Json* block = block_of(program);
  // A program without a front matter block gets no name error.
  if (block == nullptr) return false;
  const Json* name = block->find(keys::kName);
  // Only a missing name or a name that is not text counts. An empty text name passes, unlike an
  // empty description.
  return name == nullptr || !name->is_str();
}

std::optional<DescriptionError> check_description(const Json& program) {
  const Json* block = block_of(program);
  if (block == nullptr) return std::nullopt;
  const Json* description = block->find(keys::kDescription);
  // A present but empty description, "", still produces an error.
  if (description != nullptr && description->is_str() && !description->as_str().empty()) {
    return std::nullopt;
  }
  DescriptionError error;
  const Json* name = block->find(keys::kName);
  // The name is attached only when it is text, and it selects the named wording of the message.
  if (name != nullptr && name->is_str()) error.predicate = name->as_str();
  return error;
}

}  // namespace quorvel::verifier::front_matter

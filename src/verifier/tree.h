// Shape requirements the verifier's walkers share over the syntax tree, and the parser's shared
// readers under the verifier's names.
#pragma once

#include "parser/json.h"
#include "parser/readers.h"

namespace quorvel::verifier {

// A node the walk is about to read as an object: any other kind is the internal fault of
// Json::as_object.
inline void require_object(const parser::Json& node) { static_cast<void>(node.as_object()); }

using parser::body_conjuncts;
using parser::Conjuncts;
using parser::disjunct_conjuncts;
using parser::disjuncts_of;
using parser::field_entries;
using parser::FieldEntries;
using parser::literal_predicate;

}  // namespace quorvel::verifier

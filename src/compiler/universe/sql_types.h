// PostgreSQL types of columns and values, and the psql record types a program or a query names.
#pragma once

#include <optional>
#include <string>

#include "compiler/rule_translate/insertion_ordered_map.h"
#include "compiler/type_inference/types.h"
#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

// Record type name to the record type, in the order they were met.
using RecordTypes = rule_translate::InsertionOrderedMap<std::string, type_inference::Type>;

[[nodiscard]] std::optional<std::string> type_to_psql(const type_inference::Type& type);
void register_record_type(const type_inference::Type& type, RecordTypes& types);
void collect_record_types(const parser::Json& tree, RecordTypes& types);
void emit_record_type(const std::string& name, const RecordTypes& known, support::NameSet& written,
                      std::string& out);

}  // namespace quorvel::compiler::universe

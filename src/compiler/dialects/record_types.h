// Names and column lists of the PostgreSQL composite types that stand for record types.
#pragma once

#include <span>
#include <string>

#include "compiler/type_inference/types.h"

namespace quorvel::compiler::dialects {

// "pemorarecord" and the SipHash-1-3 digest of the record's column list followed by 0xFF.
// Records with the same fields and field types get the same name, open or closed.
[[nodiscard]] std::string record_type_name(const type_inference::Type& record);

// The same name from the `column_type` of each field, in field order: a caller that already
// named the records nested in `record` names it without walking them again.
[[nodiscard]] std::string record_type_name(const type_inference::Type& record,
                                           std::span<const std::string> column_types);

// The fields sorted by name, each as a quoted identifier, a blank and its `column_type`, joined
// by ", "; empty for a type that is not a record.
[[nodiscard]] std::string psql_record_columns(const type_inference::Type& record);
[[nodiscard]] std::string psql_record_columns(const type_inference::Type& record,
                                              std::span<const std::string> column_types);

// The PostgreSQL type of a column: numeric, boolean, element type + "[]", a record's type name,
// jsonb for a field of unknown type, or text (an element of unknown type, or a text).
[[nodiscard]] std::string column_type(const type_inference::Type& type);

}  // namespace quorvel::compiler::dialects

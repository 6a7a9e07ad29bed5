// PostgreSQL composite types of records, named by a digest of their column lists.
#include "compiler/dialects/record_types.h"

#include "support/siphash.h"
#include "support/stack_guard.h"

namespace quorvel::compiler::dialects {

using type_inference::Type;

std::string record_type_name(const Type& record) {
  std::string columns = psql_record_columns(record);
  // The closing byte keeps a list apart from any longer list it is a prefix of.
  columns += '\xFF';
  return "pemorarecord" + std::to_string(support::siphash13(columns));
}

std::string psql_record_columns(const Type& record) {
  if (!record.is_record()) return "";
  std::string columns;
  for (const auto& [name, type] : record.fields()) {  // sorted by name
    if (!columns.empty()) columns += ", ";
    // A field name may hold any character; a double quote inside is doubled.
    columns += '"';
    for (char c : name) {
      columns += c;
      if (c == '"') columns += '"';
    }
    columns += "\" " + column_type(type);
  }
  return columns;
}

std::string column_type(const Type& type) {
  const support::StackLevel stack_level;
  switch (type.kind()) {
    case Type::Kind::Number: return "numeric";
    case Type::Kind::Bool: return "boolean";
    case Type::Kind::List: return column_type(type.element()) + "[]";
    case Type::Kind::Record: return record_type_name(type);
    default: return "text";
  }
}

}  // namespace quorvel::compiler::dialects

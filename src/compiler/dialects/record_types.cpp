// PostgreSQL composite types of records, named by a digest of their column lists.
#include "compiler/dialects/record_types.h"

#include <vector>

#include "support/siphash.h"
#include "support/stack_guard.h"

namespace quorvel::compiler::dialects {

using type_inference::Type;

namespace {

std::vector<std::string> column_types_of(const Type& record) {
  std::vector<std::string> types;
  if (!record.is_record()) return types;
  types.reserve(record.fields().size());
  for (const auto& [_, type] : record.fields()) types.push_back(column_type(type));
  return types;
}

}  // namespace

std::string record_type_name(const Type& record) {
  return record_type_name(record, column_types_of(record));
}

std::string record_type_name(const Type& record, std::span<const std::string> column_types) {
  std::string columns = psql_record_columns(record, column_types);
  // The closing byte keeps a list apart from any longer list it is a prefix of.
  columns += '\xFF';
  return "pemorarecord" + std::to_string(support::siphash13(columns));
}

std::string psql_record_columns(const Type& record) {
  return psql_record_columns(record, column_types_of(record));
}

std::string psql_record_columns(const Type& record, std::span<const std::string> column_types) {
  if (!record.is_record()) return "";
  std::string columns;
  std::size_t index = 0;
  for (const auto& [name, _] : record.fields()) {  // sorted by name
    if (!columns.empty()) columns += ", ";
    // A field name may hold any character; a double quote inside is doubled.
    columns += '"';
    for (char c : name) {
      columns += c;
      if (c == '"') columns += '"';
    }
    columns += "\" ";
    columns += column_types[index++];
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

// PostgreSQL composite types of records, named by a digest of their column lists.
#include "compiler/dialects/record_types.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "support/siphash.h"
#include "support/stack_guard.h"
#include "support/text.h"

namespace quorvel::compiler::dialects {

using type_inference::Type;

namespace {

// The names given last, by the record they name: a record nested deep is named from the names of
// the records inside it, and the levels around it ask for its name again and again (each literal
// of a nested literal names its own type). An entry holds its record, so no other record can take
// its place while the entry stands. A name depends on its record alone, so every call shares the
// table, under a lock held only to look a name up or keep one.
class RecordNames {
 public:
  [[nodiscard]] std::optional<std::string> find(const Type& record) const {
    std::lock_guard lock(mutex_);
    const Entry& entry = entries_[slot(record)];
    if (!entry.record.is_same_value(record)) return std::nullopt;
    return entry.name;
  }
  void store(const Type& record, const std::string& name) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[slot(record)];
    entry.record = record;
    entry.name = name;
  }

 private:
  struct Entry {
    Type record;  // any while the slot is free
    std::string name;
  };
  static constexpr std::size_t kSlots = 256;
  static std::size_t slot(const Type& record) {
    return (reinterpret_cast<std::uintptr_t>(record.identity()) >> 4) % kSlots;
  }
  mutable std::mutex mutex_;
  std::array<Entry, kSlots> entries_;
};

RecordNames& record_names() {
  static RecordNames names;
  return names;
}

std::vector<std::string> column_types_of(const Type& record) {
  std::vector<std::string> types;
  if (!record.is_record()) return types;
  types.reserve(record.fields().size());
  for (const auto& [_, type] : record.fields()) types.push_back(column_type(type));
  return types;
}

}  // namespace

std::string record_type_name(const Type& record) {
  if (!record.is_record()) return record_type_name(record, {});
  if (std::optional<std::string> known = record_names().find(record)) return *std::move(known);
  std::string name = record_type_name(record, column_types_of(record));
  record_names().store(record, name);
  return name;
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
    columns += '"' + support::replace_all(name, "\"", "\"\"") + "\" ";
    columns += column_types[index++];
  }
  return columns;
}

namespace {

std::string element_column_type(const Type& type) {
  const support::StackLevel stack_level;
  switch (type.kind()) {
    case Type::Kind::Number: return "numeric";
    case Type::Kind::Bool: return "boolean";
    case Type::Kind::List: return element_column_type(type.element()) + "[]";
    case Type::Kind::Record: return record_type_name(type);
    default: return "text";
  }
}

}  // namespace

std::string column_type(const Type& type) {
  // A field of no type the program knows holds whatever a column of the database gave it: jsonb
  // keeps a number a number and a truth value one, where text would turn them into texts. The
  // elements of a list of unknown elements (mostly an empty list) stay text: no array of the
  // database's own element type converts to an array of jsonb.
  return type.is_any() ? "jsonb" : element_column_type(type);
}

}  // namespace quorvel::compiler::dialects

// PostgreSQL: E'' literals for backslashes, the ~ operator, parenthesised subscripts.
#include "compiler/dialects/psql.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/dialects/record_types.h"
#include "support/text.h"

namespace quorvel::compiler::dialects {

std::string PostgreSqlDialect::today_relation_sql() const {
  return "(SELECT to_char(current_timestamp AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS date)";
}

std::string PostgreSqlDialect::now_relation_sql() const {
  return "(SELECT current_timestamp AT TIME ZONE 'UTC' AS timestamp)";
}

std::string PostgreSqlDialect::subscript(std::string_view record, std::string_view field,
                                         bool) const {
  return "(" + std::string(record) + ")." + record_field(field);
}

std::string PostgreSqlDialect::float_literal(std::string_view text) const {
  return "CAST(" + std::string(text) + " AS double precision)";
}

bool PostgreSqlDialect::compares_in_common_form(const type_inference::Type& type) const {
  if (!type.is_list()) return false;
  const type_inference::Type* element = &type.element();
  while (element->is_list()) element = &element->element();
  return element->kind() == type_inference::Type::Kind::Number;
}

std::optional<std::string> PostgreSqlDialect::aggregated_constant(
    std::string_view sql, const type_inference::Type& type) const {
  if (type.kind() != type_inference::Type::Kind::String && !type.is_any()) return std::nullopt;
  return "CAST(" + std::string(sql) + " AS text)";
}

namespace {

// A value in a record's field of unknown type, a jsonb (`column_type`): a null is one of no type
// to convert from.
std::string untyped_field(std::string_view sql) {
  if (sql == "null" || sql == "NULL") return "CAST(NULL AS jsonb)";
  return "to_jsonb(" + std::string(sql) + ")";
}

}  // namespace

std::optional<std::string> PostgreSqlDialect::unsettled_value(
    std::string_view sql, const type_inference::Type& wanted) const {
  // Text needs no cast: it is what such a column is already.
  switch (wanted.kind()) {
    case type_inference::Type::Kind::Number: return "CAST(" + std::string(sql) + " AS numeric)";
    case type_inference::Type::Kind::Bool: return "CAST(" + std::string(sql) + " AS boolean)";
    case type_inference::Type::Kind::List: {
      // Of a list, only one of scalars has a type a cast names.
      const type_inference::Type* element = &wanted.element();
      while (element->is_list()) element = &element->element();
      const auto kind = element->kind();
      if (kind == type_inference::Type::Kind::Record && !wanted.element().is_list()) {
        // A list of records is made again element by element, in order. The index is named
        // after the length of the list's text, which grows with every level it is nested in.
        const std::string index = "quorvel_i" + std::to_string(sql.size());
        auto made = unsettled_value("(" + std::string(sql) + ")[" + index + "]", *element);
        if (!made) return std::nullopt;
        return "(CASE WHEN (" + std::string(sql) + ") IS DISTINCT FROM NULL THEN ARRAY(SELECT " +
               *made + " FROM generate_subscripts(" + std::string(sql) + ", 1) AS " + index +
               " ORDER BY " + index + ") END)";
      }
      if (kind != type_inference::Type::Kind::Number &&
          kind != type_inference::Type::Kind::String && kind != type_inference::Type::Kind::Bool) {
        return std::nullopt;
      }
      return "CAST(" + std::string(sql) + " AS " + scalar_sql_type(wanted) + ")";
    }
    case type_inference::Type::Kind::Record: {
      // A record is made again field by field as the composite type of the record wanted, each
      // field cast to its part of it; a null record stays null.
      if (wanted.is_open() || wanted.fields().empty()) return std::nullopt;
      std::vector<std::pair<std::string_view, const type_inference::Type*>> fields;
      for (const auto& [name, type] : wanted.fields()) fields.emplace_back(name, &type);
      std::ranges::stable_sort(fields, {}, &decltype(fields)::value_type::first);
      std::string values;
      for (const auto& [name, type] : fields) {
        std::string field = subscript(sql, name, false);
        if (type->is_any()) {
          field = untyped_field(field);
        } else if (type->is_list() || type->is_record()) {
          if (auto cast = unsettled_value(field, *type)) field = std::move(*cast);
        } else {
          field = *unsettled_field_read(field, *type);  // the field may be a jsonb
        }
        if (!values.empty()) values += ", ";
        values += field;
      }
      return "(CASE WHEN (" + std::string(sql) + ") IS DISTINCT FROM NULL THEN ROW(" + values +
             ")::" + dialects::record_type_name(wanted) + " END)";
    }
    default: return std::nullopt;
  }
}

std::string PostgreSqlDialect::str_literal(std::string_view text) const {
  // A plain literal keeps backslashes as they are; once one occurs, the escape form is used
  // and backslashes are doubled.
  const bool escaped = text.find('\\') != std::string_view::npos;
  std::string out = escaped ? "E'" : "'";
  for (char c : text) {
    out += c;
    if (c == '\'' || (escaped && c == '\\')) out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> PostgreSqlDialect::typed_array(
    std::string_view array, const type_inference::Type& element) const {
  std::string_view type;
  switch (element.kind()) {
    case type_inference::Type::Kind::Number: type = "numeric"; break;
    case type_inference::Type::Kind::String: type = "text"; break;
    case type_inference::Type::Kind::Bool: type = "bool"; break;
    case type_inference::Type::Kind::Record:
      return "CAST(" + std::string(array) + " AS " + dialects::record_type_name(element) + "[])";
    default: return std::nullopt;
  }
  return "CAST(" + std::string(array) + " AS " + std::string(type) + "[])";
}

std::string PostgreSqlDialect::record_literal(std::span<const RecordLiteralField> fields) const {
  // The composite type's columns are in name order; the driver defines the type under this name.
  std::vector<const RecordLiteralField*> sorted;
  for (const RecordLiteralField& field : fields) sorted.push_back(&field);
  std::ranges::stable_sort(sorted, {}, &RecordLiteralField::name);
  std::string values;
  type_inference::RecordFields types;
  for (const RecordLiteralField* field : sorted) {
    if (!values.empty()) values += ", ";
    values += field->type.is_any() ? untyped_field(field->value_sql) : field->value_sql;
    types.emplace_back(field->name, field->type);
  }
  return "ROW(" + values +
         ")::" + dialects::record_type_name(type_inference::Type::record(std::move(types), false));
}

// A field of unknown type is a jsonb (`column_type`): computed with, it is its text, as a text
// column of the database would be; a null stays null. Made a jsonb first, the same text comes
// of a field that holds a text. A number or a truth value is cast, which reads a jsonb too.
std::optional<std::string> PostgreSqlDialect::unsettled_field_read(
    std::string_view field, const type_inference::Type& wanted) const {
  if (wanted.kind() == type_inference::Type::Kind::Number ||
      wanted.kind() == type_inference::Type::Kind::Bool) {
    return unsettled_value(field, wanted);
  }
  return "(to_jsonb(" + std::string(field) + ") #>> '{}')";
}

std::string PostgreSqlDialect::scalar_sql_type(const type_inference::Type& type) const {
  switch (type.kind()) {
    case type_inference::Type::Kind::Number: return "numeric";
    case type_inference::Type::Kind::Bool: return "boolean";
    case type_inference::Type::Kind::List: return scalar_sql_type(type.element()) + "[]";
    default: return "text";
  }
}

std::string PostgreSqlDialect::regex_match_condition(std::string_view text_sql,
                                                     std::string_view pattern) const {
  return std::string(text_sql) + " ~ " + str_literal(pattern);
}

// The first value in order of an array aggregated in that order; a descending order puts nulls
// first, an ascending one last, so a null field counts as the greatest either way.
std::optional<std::string> PostgreSqlDialect::first_in_order(std::span<const std::string> keys,
                                                             bool greatest) const {
  std::string order;
  for (const std::string& key : keys) {
    if (!order.empty()) order += ", ";
    order += key + (greatest ? " DESC" : "");
  }
  return "(ARRAY_AGG({0} ORDER BY " + order + ") FILTER (WHERE {0} IS DISTINCT FROM NULL))[1]";
}

// An anonymous row of the keys: the engine orders rows field by field, a null field after any
// value. A null record gives a row of nulls, which sorts after every other.
std::optional<std::string> PostgreSqlDialect::ordering_record(std::span<const std::string> keys,
                                                              std::string_view /*sql*/) const {
  return "ROW(" + support::join(keys, ", ") + ")";
}

// The first of the records in order, gathered from a row of each.
std::optional<std::string> PostgreSqlDialect::first_of_records(std::span<const std::string> keys,
                                                               std::size_t count,
                                                               bool greatest) const {
  std::string rows;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) rows += ", ";
    rows += "({" + std::to_string(i) + "})";
  }
  return "(SELECT " + support::replace_all(*first_in_order(keys, greatest), "{0}", "quorvel_g") +
         " FROM (VALUES " + rows + ") AS quorvel_r(quorvel_g))";
}

// The engine orders the distinct records by their fields in name order: they are ordered again
// by the fields in the order the record is written.
std::string PostgreSqlDialect::distinct_list(std::string list_sql,
                                             const type_inference::Type& /*element*/,
                                             std::span<const std::string> keys) const {
  if (keys.empty()) return list_sql;
  std::string order;
  for (const std::string& key : keys) {
    if (!order.empty()) order += ", ";
    order += support::fill_placeholder(key, "0", "quorvel_s");
  }
  return "(SELECT ARRAY_AGG(quorvel_s ORDER BY " + order + ") FROM UNNEST(" + list_sql +
         ") AS quorvel_s)";
}

}  // namespace quorvel::compiler::dialects

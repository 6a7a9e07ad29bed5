/*
 * Judges whether an SQL equality between a given expression and a column compares values the way
 * the engine compares them in a join, and where it may not, whether the gap comes from type or
 * from collation. side_of, side_around and side_in_body turn each operand into a Side that records
 * its form (literal, arithmetic, computed text or column), a scalar type if one is known, and
 * whether the column holds only texts written in the program. compare_as_join then combines two
 * Sides with EngineEquality flags read from a dialect. Column facts come from ProgramTables, and
 * program_text follows the rules that define a column through their body bindings, up to a fixed
 * depth. letters_of and texts_apart_anywhere decide whether a set of texts stays pairwise distinct
 * when only their case-folded letters are kept.
 */
#include "compiler/forms/equality.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "compiler/rule_translate/conjunct_extraction.h"
#include "compiler/rule_translate/expression_readers.h"
#include "parser/keys.h"
#include "parser/parse.h"

namespace quorvel::compiler::forms {

using parser::Json;
using type_inference::Type;

namespace {

// Only these three types count as scalar. Any, lists and records do not, so sides of such types
// lose their type below.
bool is_scalar(const Type& type) {
  return type == Type::number() || type == Type::string() || type == Type::boolean();
}

// Lookup that tolerates null: a null or a non-object gives null, so lookups can be chained along a
// path and tested once at the end.
const Json* object_at(const Json* object, std::string_view key) {
  return object != nullptr && object->is_object() ? object->find(key) : nullptr;
}

// The rule's body conjuncts, read at body, then conjunction, then conjunct. Gives null when any
// step is missing or the last one is not an array.
const Json::Array* conjuncts_of(const Json& rule) {
  const Json* conjuncts =
      object_at(object_at(object_at(&rule, keys::kBody), keys::kConjunction), keys::kConjunct);
  return conjuncts != nullptr && conjuncts->is_array() ? &conjuncts->as_array() : nullptr;
}

// Calls `each(predicate, column)` for every column of a table of `conjuncts` that binds
// `variable` (a field whose value is that variable alone).
template <class Each>
void for_each_binding(const Json::Array& conjuncts, std::string_view variable, Each each) {
  for (const Json& conjunct : conjuncts) {
    const Json* call = object_at(&conjunct, keys::kPredicate);
    const Json* name = object_at(call, keys::kPredicateName);
    const Json* fields = object_at(object_at(call, keys::kRecord), keys::kFieldValue);
    // Constraint predicates are skipped, so only table calls give bindings. A conjunct with no
    // string name or no field list is ignored as well.
    if (name == nullptr || !name->is_str() || fields == nullptr || !fields->is_array() ||
        rule_translate::is_constraint_predicate(name->as_str())) {
      continue;
    }
    for (const Json& entry : fields->as_array()) {
      const Json* field = object_at(&entry, keys::kField);
      const Json* expression = object_at(object_at(&entry, keys::kValue), keys::kExpression);
      if (field == nullptr || expression == nullptr) continue;
      // A field counts when extract_var_name reads its expression as this variable. One table can
      // report several columns that bind the same variable.
      if (rule_translate::extract_var_name(*expression) == variable) {
        each(name->as_str(), parser::field_name(*field));
      }
    }
  }
}

// How deep `program_text` follows the rules that give a column its values.
constexpr int kMaxTextDepth = 16;

// True when every rule of `predicate` gives `column` a string literal, a null literal, or a
// variable bound in that rule's body only by columns that pass the same test. No rules, no
// matching head field, any other value form, or an unbound variable all give false. Example: Q(c:
// x) :- P(a: x), with P's one rule giving a: "u", holds.
bool program_text(const ProgramTables& program, std::string_view predicate, std::string_view column,
                  int depth) {
  const std::vector<const Json*> rules = program.rules_of(predicate);
  // Past kMaxTextDepth the answer is false, which also ends recursion through rules that reach
  // themselves.
  if (depth > kMaxTextDepth || rules.empty()) return false;
  for (const Json* rule : rules) {
    const Json* fields =
        object_at(object_at(object_at(rule, keys::kHead), keys::kRecord), keys::kFieldValue);
    if (fields == nullptr || !fields->is_array()) return false;
    const Json* given = nullptr;
    // If the column appears twice in the head, the last field wins.
    for (const Json& field : fields->as_array()) {
      const Json* name = object_at(&field, keys::kField);
      if (name != nullptr && parser::field_name(*name) == column) {
        given = object_at(object_at(&field, keys::kValue), keys::kExpression);
      }
    }
    if (given == nullptr) return false;
    // A literal key of kind 's' is a string literal, which counts as a program text.
    if (auto key = rule_translate::literal_key(*given); key && key->kind == 's') continue;
    const Json* literal = object_at(given, keys::kLiteral);
    if (literal != nullptr && literal->is_object() &&
        (literal->contains(keys::kTheNull) || literal->contains(keys::kNull))) {
      continue;
    }
    std::optional<std::string> variable = rule_translate::extract_var_name(*given);
    const Json::Array* conjuncts = conjuncts_of(*rule);
    if (!variable || conjuncts == nullptr) return false;
    bool bound = false;
    // `all` stays true only while every binding column is itself program text. A variable bound by
    // two tables needs both to pass.
    bool all = true;
    for_each_binding(*conjuncts, *variable,
                     [&](std::string_view table, const std::string& table_column) {
                       bound = true;
                       all = all && program_text(program, table, table_column, depth + 1);
                     });
    if (!bound || !all) return false;
  }
  return true;
}

// Recognises a call of one of the four arithmetic operators by its name alone. The arguments are
// not checked.
bool is_arithmetic(const Json& expression) {
  const Json* name = object_at(object_at(&expression, keys::kCall), keys::kPredicateName);
  if (name == nullptr || !name->is_str()) return false;
  const std::string_view op = name->as_str();
  return op == "+" || op == "-" || op == "*" || op == "/";
}

// The type of a literal written in the program; none for null, a list or a record.
std::optional<Type> literal_type(const Json& literal) {
  if (literal.contains(keys::kTheString)) return Type::string();
  if (literal.contains(keys::kTheNumber)) return Type::number();
  if (literal.contains(keys::kTheBool)) return Type::boolean();
  return std::nullopt;
}

// The type of the values of a list written out of literals of one kind, by its first.
std::optional<Type> list_type(const Json& list) {
  const Json* elements =
      object_at(object_at(object_at(&list, keys::kLiteral), keys::kTheList), keys::kElement);
  if (elements == nullptr || !elements->is_array() || elements->as_array().empty()) {
    return std::nullopt;
  }
  // A first element that is not a literal, or is a null, list or record literal, leaves the list
  // untyped.
  const Json* first = object_at(&elements->as_array().front(), keys::kLiteral);
  return first != nullptr ? literal_type(*first) : std::nullopt;
}

// The unnested variable whose element `expression` reads (ValueOfUnnested of it), if any.
std::optional<std::string> element_variable(const Json& expression) {
  // Matches only ValueOfUnnested with exactly one argument. The variable is whatever
  // extract_var_name reads from that argument.
  const Json* call = object_at(&expression, keys::kCall);
  const Json* name = object_at(call, keys::kPredicateName);
  const Json* fields = object_at(object_at(call, keys::kRecord), keys::kFieldValue);
  if (name == nullptr || !name->is_str() || name->as_str() != "ValueOfUnnested" ||
      fields == nullptr || !fields->is_array() || fields->as_array().size() != 1) {
    return std::nullopt;
  }
  const Json* argument =
      object_at(object_at(&fields->as_array().front(), keys::kValue), keys::kExpression);
  return argument != nullptr ? rule_translate::extract_var_name(*argument) : std::nullopt;
}

}  // namespace

// `affinities` is tied to the dialect offering rows_as_list.
EngineEquality EngineEquality::of(const dialects::Dialect& dialect) {
  // The engine that keeps a collation with a column only is the one that compares by the left
  // column's: both are SQLite's, told by one guard.
  return {.affinities = dialect.rows_as_list().has_value(),
          .computed_texts_compare_bytes = dialect.computed_texts_compare_bytes(),
          .left_side_collates = dialect.computed_texts_compare_bytes(),
          .texts_apart_by_letters = dialect.texts_apart_by_letters()};
}

// Keeps the letters of `text`, lowercased, only when nothing else in it can change how it
// compares. Any byte outside printable ASCII, any digit, any backslash, or any run of letters that
// is one of kValueWords rejects the text. Example: "Mr. Smith" gives "mrsmith", while "Yes-sir"
// gives none because "yes" is a value word.
std::optional<std::string> letters_of(std::string_view text) {
  // The words of letters only that a cast reads as a value: truth values, infinity, NaN, the
  // epoch, null in a list's text, and words some versions of the engines read besides.
  static constexpr std::array<std::string_view, 19> kValueWords = {
      "t",   "f",        "y",   "n",     "true", "false", "yes",   "no",       "on",       "off",
      "inf", "infinity", "nan", "epoch", "null", "now",   "today", "tomorrow", "yesterday"};
  std::string letters;
  // `word` is the index in `letters` where the current run of letters starts. Each non-letter ends
  // the run.
  std::size_t word = 0;
  const auto word_reads_as_value = [&] {
    return std::ranges::find(kValueWords, std::string_view(letters).substr(word)) !=
           kValueWords.end();
  };
  for (const char c : text) {
    if (c < ' ' || c > '~' || c == '\\' || (c >= '0' && c <= '9')) return std::nullopt;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) {
      // Setting bit 0x20 lowercases an ASCII capital and leaves a lowercase letter unchanged.
      letters.push_back(static_cast<char>(c | 0x20));
      continue;
    }
    // Each run is checked at the separator that ends it, and once more after the loop for a run
    // that ends the text.
    if (word < letters.size() && word_reads_as_value()) return std::nullopt;
    word = letters.size();
  }
  if (word < letters.size() && word_reads_as_value()) return std::nullopt;
  return letters;
}

// True when the engine tells texts apart by their letters and every text reduces to a different
// letter string. A text rejected by letters_of, or two texts reducing alike such as "Ab" and
// "a-b", gives false. An empty list gives true.
bool texts_apart_anywhere(const std::vector<std::string_view>& texts,
                          const EngineEquality& engine) {
  if (!engine.texts_apart_by_letters) return false;
  std::vector<std::string> all;
  for (const std::string_view text : texts) {
    std::optional<std::string> letters = letters_of(text);
    if (!letters) return false;
    all.push_back(std::move(*letters));
  }
  std::ranges::sort(all);
  return std::ranges::adjacent_find(all) == all.end();
}

// The column counts as proven only when it is a column with a scalar type. Every path ends in
// Alike, ApartByType, ApartByCollation or Unknown.
Comparison compare_as_join(const Side& given, const Side& column, const EngineEquality& engine) {
  const bool proven = column.kind == Side::Kind::Column && column.type && is_scalar(*column.type);
  // Two strings compare alike only when the given side compares bytes and the column holds program
  // texts. Otherwise they may differ by collation.
  const auto texts = [&](bool given_bytes) {
    return given_bytes && column.program_texts ? Comparison::Alike : Comparison::ApartByCollation;
  };
  switch (given.kind) {
    case Side::Kind::Literal:
    case Side::Kind::Arithmetic:
    case Side::Kind::ComputedText:
      // Of no affinity nor collation on SQLite: the column's decide, as they decide its GROUP BY.
      if (engine.affinities) return Comparison::Alike;
      if (given.kind == Side::Kind::Arithmetic) {
        // Of a type of its own elsewhere (PostgreSQL's double precision sum rounds a numeric
        // column cast to it).
        return Comparison::Unknown;
      }
      // A null, list or record literal has no type here, so nothing can be said about it.
      if (!given.type) return Comparison::Unknown;
      // Against an unproven column, a string side may differ by collation and any other side by
      // type.
      if (!proven) {
        return *given.type == Type::string() ? Comparison::ApartByCollation
                                             : Comparison::ApartByType;
      }
      if (!(*given.type == *column.type)) return Comparison::ApartByType;
      // A computed text may keep its argument's collation where the engine carries it on.
      if (*given.type == Type::string()) {
        // A literal always counts as comparing bytes. A computed text counts only where the
        // dialect says computed texts compare bytes.
        return texts(given.kind == Side::Kind::Literal || engine.computed_texts_compare_bytes);
      }
      // A number literal is an integer or a fraction, the column's numbers of a type of their
      // own: one side is cast to the other's type.
      return *given.type == Type::boolean() ? Comparison::Alike : Comparison::ApartByType;
    case Side::Kind::Column:
      // Column against column needs both sides to have proven scalar types. Equal string types
      // then depend on the given column holding program texts; other equal types are Alike.
      if (!proven || !given.type || !is_scalar(*given.type)) return Comparison::Unknown;
      if (!(*given.type == *column.type)) return Comparison::ApartByType;
      return *given.type == Type::string() ? texts(given.program_texts) : Comparison::Alike;
    case Side::Kind::Other: break;
  }
  return Comparison::Unknown;
}

// Only a column against a column, judged with EngineEquality's default flags, can be true. Any
// literal or computed side gives false.
bool equal_is_same_value(const Side& given, const Side& column) {
  return given.kind == Side::Kind::Column &&
         compare_as_join(given, column, EngineEquality{}) == Comparison::Alike;
}

// Whether `stand_in`, which equals an element of the literal list `list`, compares like that
// element. The list must be typed by its first literal.
bool compares_as_list_element(const Json& stand_in, const Json& list,
                              const rule_translate::RuleStructure& structure,
                              const ProgramTables& program, const EngineEquality& engine) {
  const std::optional<Type> type = list_type(list);
  if (!type) return false;
  // The element of another list of literals it equals (rules inlined into one another equate
  // each step's element with the next): of no affinity either, and of the same kind.
  if (const std::optional<std::string> variable = element_variable(stand_in)) {
    for (const auto& [unnested, other] : structure.unnestings) {
      if (unnested != *variable) continue;
      const std::optional<Type> other_type = list_type(other);
      return other_type && *other_type == *type;
    }
    return false;
  }
  // On an engine with affinities, every other form is refused.
  if (engine.affinities) return false;
  // The list's value that the element equals: a CASE of the list's own literals.
  if (stand_in.contains(keys::kImplication)) return true;
  const Side side = side_of(stand_in, structure, program);
  // Otherwise the side must share the list's type and be a literal, or a column that holds program
  // texts when the type is string.
  if (!side.type || !(*side.type == *type)) return false;
  return side.kind == Side::Kind::Literal ||
         (side.kind == Side::Kind::Column && (!(*type == Type::string()) || side.program_texts));
}

// Forms are tried in order: literal, arithmetic call, computed text, then a variable that the rule
// structure maps to a table column. Anything else gives a default-constructed Side.
Side side_of(const Json& expression, const rule_translate::RuleStructure& structure,
             const ProgramTables& program) {
  if (const Json* literal = object_at(&expression, keys::kLiteral)) {
    return Side{
        .kind = Side::Kind::Literal, .type = literal_type(*literal), .program_texts = false};
  }
  if (is_arithmetic(expression))
    return Side{.kind = Side::Kind::Arithmetic, .type = std::nullopt, .program_texts = false};
  if (rule_translate::computed_text(expression)) {
    return Side{.kind = Side::Kind::ComputedText, .type = Type::string(), .program_texts = false};
  }
  const std::optional<std::string> name = rule_translate::extract_var_name(expression);
  // inv_vars_map gives a pair: its first is looked up in structure.tables for the table name, and
  // its second is the column.
  const auto* column = name ? structure.inv_vars_map.find(*name) : nullptr;
  const std::string* table = column != nullptr ? structure.tables.find(column->first) : nullptr;
  if (table == nullptr) return Side{};
  Side side{.kind = Side::Kind::Column,
            .type = program.column_type(*table, column->second),
            .program_texts = false};
  // A non-scalar column type is dropped. program_texts is then set only for string columns.
  if (side.type && !is_scalar(*side.type)) side.type.reset();
  side.program_texts = side.type && *side.type == Type::string() &&
                       holds_program_texts(program, *table, column->second);
  return side;
}

// A column Side for a value drawn from several columns. The type is kept only if scalar, and
// program_texts needs a string type and every listed column to hold program texts, so an empty
// list gives false.
Side side_around(const std::optional<Type>& type,
                 const std::vector<std::pair<std::string, std::string>>& columns,
                 const ProgramTables& program) {
  Side side{.kind = Side::Kind::Column,
            .type = type && is_scalar(*type) ? type : std::nullopt,
            .program_texts = false};
  side.program_texts = side.type && *side.type == Type::string() && !columns.empty() &&
                       std::ranges::all_of(columns, [&](const auto& column) {
                         return holds_program_texts(program, column.first, column.second);
                       });
  return side;
}

// The type comes from every binding of the variable in the body, but program texts are asked of
// the one given predicate and column only.
Side side_in_body(const Json::Array& conjuncts, std::string_view variable,
                  std::string_view predicate, std::string_view column,
                  const ProgramTables& program) {
  Side side{.kind = Side::Kind::Column,
            .type = proven_scalar(conjuncts, variable, program),
            .program_texts = false};
  side.program_texts =
      side.type && *side.type == Type::string() && holds_program_texts(program, predicate, column);
  return side;
}

// The one scalar type shared by every table column that binds `variable`. None when there is no
// binding, when any binding's type is unknown, or when two bindings differ.
std::optional<Type> proven_scalar(const Json::Array& conjuncts, std::string_view variable,
                                  const ProgramTables& program) {
  std::vector<std::optional<Type>> types;
  for_each_binding(conjuncts, variable, [&](std::string_view table, const std::string& column) {
    types.push_back(program.column_type(table, column));
  });
  if (types.empty() || !types.front() || !is_scalar(*types.front()) ||
      std::ranges::any_of(types,
                          [&](const auto& type) { return !type || !(*type == *types.front()); })) {
    return std::nullopt;
  }
  return types.front();
}

bool holds_program_texts(const ProgramTables& program, std::string_view predicate,
                         std::string_view column) {
  // Program texts count here only when the program's texts compare bytes.
  return program.program_texts_compare_bytes() && program_text(program, predicate, column, 0);
}

// Unlike holds_program_texts, this does not require program texts to compare bytes. It needs a
// non-empty list of columns that are all program text.
bool under_one_default_collation(const ProgramTables& program,
                                 const std::vector<std::pair<std::string, std::string>>& columns) {
  return !columns.empty() && std::ranges::all_of(columns, [&](const auto& column) {
    return program_text(program, column.first, column.second, 0);
  });
}

bool compares_bytes(const ProgramTables& program, std::string_view predicate,
                    std::string_view column) {
  // A predicate with no rules gives false and a ground one gives true. Otherwise a number or
  // boolean column, or one holding program texts, compares bytes.
  if (program.rules_of(predicate).empty()) return false;
  if (program.ground(predicate)) return true;
  const std::optional<Type> type = program.column_type(predicate, column);
  return (type && (*type == Type::number() || *type == Type::boolean())) ||
         holds_program_texts(program, predicate, column);
}

// A literal or an arithmetic call carries no collation of its own. Computed texts and columns are
// not counted here.
bool without_collation(const Json& expression) {
  return expression.contains(keys::kLiteral) || is_arithmetic(expression);
}

}  // namespace quorvel::compiler::forms

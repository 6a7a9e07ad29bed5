// The one answer every speed form asks of an equation: does it compare as the join of the plain
// form would? Asked in the program's words (its tables, their proven types, the texts it writes),
// with the engine's equality given by its dialect.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/dialects/dialect.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/type_inference/types.h"
#include "parser/json.h"

namespace quorvel::compiler::forms {

// What the answers read of the program: its rules by predicate (none for a database table, whose
// declared types and collations the program does not know) and the types inference proves for
// the columns of its tables.
class ProgramTables {
 public:
  virtual ~ProgramTables() = default;
  [[nodiscard]] virtual std::vector<const parser::Json*> rules_of(
      std::string_view predicate) const = 0;
  [[nodiscard]] virtual std::optional<type_inference::Type> column_type(
      std::string_view predicate, std::string_view column) const = 0;
  // A table the program makes once, by CREATE TABLE AS: its columns carry no collation.
  [[nodiscard]] virtual bool ground(std::string_view predicate) const = 0;
  // Whether the texts a program writes compare bytes: where no session or schema sets another
  // default collation for them (`Dialect::program_texts_compare_bytes`).
  [[nodiscard]] virtual bool program_texts_compare_bytes() const { return true; }
};

// How the engine compares two values, from its dialect's guards.
struct EngineEquality {
  // SQLite (`Dialect::rows_as_list`): a column has an affinity, an expression (a literal,
  // arithmetic, a CASE) none, and neither has a list's element (a column of no declared type).
  // Compared with a column, a value of no affinity nor collation takes the column's, whose values
  // are never converted; the element is compared as it is.
  bool affinities = false;
  // A text a function computes compares bytes: the engine keeps a collation with a column only.
  bool computed_texts_compare_bytes = false;
  // `l = r` compares by the collation of `l` where it is a column, else of `r` (SQLite): an
  // equation's order decides its collation, and a GROUP BY groups by its column's.
  bool left_side_collates = false;
  // Different letters keep two texts apart under any collation or cast
  // (`Dialect::texts_apart_by_letters`).
  bool texts_apart_by_letters = false;

  [[nodiscard]] static EngineEquality of(const dialects::Dialect& dialect);
};

// One side of an equation, in the program's words.
struct Side {
  enum class Kind {
    Column,        // a column of a table: its type proven (the program's own) or not (a database's)
    Literal,       // a text, number or truth value written in the program
    Arithmetic,    // + - * / of anything
    ComputedText,  // Substr, Upper, Lower, ++ of anything but a subquery
    Other,
  };
  Kind kind = Kind::Other;
  // The one scalar type the program proves: a column's, or a literal's own.
  std::optional<type_inference::Type> type;
  // A column of texts the program writes, which compare bytes under the default collation.
  bool program_texts = false;
};

// How `given == column` compares where `column` is a column whose rows a GROUP BY keeps apart.
enum class Comparison {
  Alike,             // as the join does: at most one of the column's values equals one given
  ApartByCollation,  // a collation the program does not know may make two texts equal
  ApartByType,       // a cast between the two sides' types may make two values equal
  Unknown,           // the program proves nothing of either side
};

// The answer for two sides on an engine. Where it is `Alike`, two values of `column` kept
// apart never both equal one value of `given`.
[[nodiscard]] Comparison compare_as_join(const Side& given, const Side& column,
                                         const EngineEquality& engine);

// Whether a value of `given` equal to one of `column` is that very value, so that a rule may read
// the one in place of the other: two columns the program proves of one scalar type and, for
// texts, both of texts the program writes (which compare bytes). A literal equal to a column's
// value may be another value ('1' and 1 on SQLite, 'a' and 'a  ' on PostgreSQL).
[[nodiscard]] bool equal_is_same_value(const Side& given, const Side& column);

// Whether `stand_in`, read in place of the element of `list` (a list of distinct literals of one
// kind) that it equals, compares with any other value as the element does: the list's value
// itself (as a CASE of its values), the element of another list of literals of its kind, or a
// column of the same proven type holding, for texts, texts the program writes. Where values have
// affinities, only another list's element: the element has none of its own.
[[nodiscard]] bool compares_as_list_element(const parser::Json& stand_in, const parser::Json& list,
                                            const rule_translate::RuleStructure& structure,
                                            const ProgramTables& program,
                                            const EngineEquality& engine);

// The side that `expression` of a rule is: a variable bound to a column of one of `structure`'s
// tables, a literal, arithmetic or a computed text.
[[nodiscard]] Side side_of(const parser::Json& expression,
                           const rule_translate::RuleStructure& structure,
                           const ProgramTables& program);

// The side that a variable of the rule around is, of the type inference gives it, read from the
// columns (predicate, column) of the tables that bind it there: texts the program writes where
// each of them holds such texts.
[[nodiscard]] Side side_around(const std::optional<type_inference::Type>& type,
                               const std::vector<std::pair<std::string, std::string>>& columns,
                               const ProgramTables& program);

// The side that a variable of a rule's body is, written `conjuncts`: the columns of the tables
// that bind it, where they all have one proven scalar type.
[[nodiscard]] Side side_in_body(const parser::Json::Array& conjuncts, std::string_view variable,
                                std::string_view predicate, std::string_view column,
                                const ProgramTables& program);

// The one scalar type (number, text or boolean) the program proves for every column binding
// `variable` among `conjuncts`; none where a binding is unproven (a database table's column), of
// another type, or missing.
[[nodiscard]] std::optional<type_inference::Type> proven_scalar(
    const parser::Json::Array& conjuncts, std::string_view variable, const ProgramTables& program);

// Whether every value of the column is a text the program writes (a literal or null, or a
// column of such values) and such texts compare bytes on the engine (`ProgramTables::
// program_texts_compare_bytes`): it then has the engine's default collation. A
// database table's column may have any collation (case-insensitive, or an ICU one that ignores
// accents), and so may every column computed from it: the engine carries a column's collation.
[[nodiscard]] bool holds_program_texts(const ProgramTables& program, std::string_view predicate,
                                       std::string_view column);

// Whether each of `columns` (predicate, column) holds only texts the program writes, whatever
// collation the engine compares such texts by (`holds_program_texts` asks besides that it
// compares bytes): such columns compare, and group, under one collation, the engine's default
// (which a session may make blind to case: DuckDB's `SET default_collation`), so that a GROUP BY
// of one keeps apart exactly the values the join with another tells apart.
[[nodiscard]] bool under_one_default_collation(
    const ProgramTables& program, const std::vector<std::pair<std::string, std::string>>& columns);

// The letters that tell a text apart on an engine where different letters keep texts apart
// (`EngineEquality::texts_apart_by_letters`): its ASCII letters in lower case, for a text of
// printable ASCII without a digit or a backslash none of whose words a cast reads as a value
// (`t`, `no`, `inf`, `epoch`, ...); none for any other text. Spaces and punctuation are left
// out, as a collation may ignore them.
[[nodiscard]] std::optional<std::string> letters_of(std::string_view text);

// Whether no value, of any type or collation, equals two of `texts` (written in the program): on
// an engine where letters keep texts apart, texts whose letters (`letters_of`) all differ.
[[nodiscard]] bool texts_apart_anywhere(const std::vector<std::string_view>& texts,
                                        const EngineEquality& engine);

// Whether a column compares its values by bytes under the engine's `=`: a ground table's (made
// with no collation), one of numbers or truth values, or one of texts the program writes.
[[nodiscard]] bool compares_bytes(const ProgramTables& program, std::string_view predicate,
                                  std::string_view column);

// Whether `expression` has no collation nor affinity on SQLite: a literal, or arithmetic.
[[nodiscard]] bool without_collation(const parser::Json& expression);

}  // namespace quorvel::compiler::forms

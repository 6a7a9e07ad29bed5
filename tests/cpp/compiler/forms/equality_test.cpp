// The equality answers: how `given == column` compares, for the kinds of value a rule gives and
// the kinds of column a predicate's rows have, on each engine.
#include "compiler/forms/equality.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "compiler/dialects/dialects.h"

namespace quorvel::compiler::forms {
namespace {

using type_inference::Type;
using Kind = Side::Kind;

// The kinds, in the program's words. A database table's column has no proven type whatever it
// is declared (a text under NOCASE, ICU, char(n) or RTRIM, an integer, a double, a decimal, or
// untyped): the program knows none of it.
const Side kProgramText{.kind = Kind::Column, .type = Type::string(), .program_texts = true};
const Side kTextFromDatabase{.kind = Kind::Column, .type = Type::string(), .program_texts = false};
const Side kProgramNumber{.kind = Kind::Column, .type = Type::number(), .program_texts = false};
const Side kProgramBoolean{.kind = Kind::Column, .type = Type::boolean(), .program_texts = false};
const Side kDatabaseColumn{.kind = Kind::Column, .type = std::nullopt, .program_texts = false};
const Side kTextLiteral{.kind = Kind::Literal, .type = Type::string(), .program_texts = false};
const Side kNumberLiteral{.kind = Kind::Literal, .type = Type::number(), .program_texts = false};
const Side kBooleanLiteral{.kind = Kind::Literal, .type = Type::boolean(), .program_texts = false};
const Side kArithmetic{.kind = Kind::Arithmetic, .type = std::nullopt, .program_texts = false};
const Side kComputedText{
    .kind = Kind::ComputedText, .type = Type::string(), .program_texts = false};

struct Case {
  std::string_view name;
  Side given;
  Side column;
  std::string_view engine;
  Comparison expected;
};

using enum Comparison;

const Case kCases[] = {
    // SQLite: a literal or arithmetic takes the column's affinity and collation, as its GROUP BY.
    {"number literal, database text (sqlite)", kNumberLiteral, kDatabaseColumn, "sqlite", Alike},
    {"text literal, NOCASE text (sqlite)", kTextLiteral, kDatabaseColumn, "sqlite", Alike},
    {"arithmetic, database column (sqlite)", kArithmetic, kDatabaseColumn, "sqlite", Alike},
    {"computed text, database column (sqlite)", kComputedText, kDatabaseColumn, "sqlite", Alike},
    // Elsewhere a literal is cast, or compared under the column's collation.
    {"number literal, database text (duckdb)", kNumberLiteral, kDatabaseColumn, "duckdb",
     ApartByType},
    {"number literal, bigint (psql)", kNumberLiteral, kDatabaseColumn, "psql", ApartByType},
    {"number literal, decimal (psql)", kNumberLiteral, kProgramNumber, "psql", ApartByType},
    {"text literal, NOCASE text (duckdb)", kTextLiteral, kDatabaseColumn, "duckdb",
     ApartByCollation},
    {"text literal, char(n) or ICU text (psql)", kTextLiteral, kDatabaseColumn, "psql",
     ApartByCollation},
    {"text literal, program text (psql)", kTextLiteral, kProgramText, "psql", Alike},
    {"text literal, text from a database (duckdb)", kTextLiteral, kTextFromDatabase, "duckdb",
     ApartByCollation},
    {"boolean literal, program boolean (duckdb)", kBooleanLiteral, kProgramBoolean, "duckdb",
     Alike},
    {"text literal, program number (duckdb)", kTextLiteral, kProgramNumber, "duckdb", ApartByType},
    {"arithmetic, database column (psql)", kArithmetic, kDatabaseColumn, "psql", Unknown},
    {"computed text, program text (duckdb)", kComputedText, kProgramText, "duckdb",
     ApartByCollation},
    // Two columns: alike where the program proves one scalar type, texts it writes for texts.
    {"program texts (sqlite)", kProgramText, kProgramText, "sqlite", Alike},
    {"program numbers (psql)", kProgramNumber, kProgramNumber, "psql", Alike},
    {"program number, program text (sqlite)", kProgramNumber, kProgramText, "sqlite", ApartByType},
    {"text from a database, program text (duckdb)", kTextFromDatabase, kProgramText, "duckdb",
     ApartByCollation},
    // A combine's text key grouped by its column's collation, the column around compared with it
    // by its own (a keyed combine): both texts the program writes, or apart.
    {"text from a database, program text (sqlite)", kTextFromDatabase, kProgramText, "sqlite",
     ApartByCollation},
    {"program text, text from a database (sqlite)", kProgramText, kTextFromDatabase, "sqlite",
     ApartByCollation},
    {"database column, program number (duckdb)", kDatabaseColumn, kProgramNumber, "duckdb",
     Unknown},
    {"program number, untyped database column (sqlite)", kProgramNumber, kDatabaseColumn, "sqlite",
     Unknown},
    {"database columns (psql)", kDatabaseColumn, kDatabaseColumn, "psql", Unknown},
};

TEST(Equality, ComparesAsTheJoinByKindOfSideAndEngine) {
  for (const Case& c : kCases) {
    const EngineEquality engine = EngineEquality::of(*dialects::get(c.engine).value());
    EXPECT_EQ(compare_as_join(c.given, c.column, engine), c.expected) << c.name;
  }
}

TEST(Equality, OnlyTwoColumnsProvenAlikeHoldTheSameValue) {
  EXPECT_TRUE(equal_is_same_value(kProgramText, kProgramText));
  EXPECT_TRUE(equal_is_same_value(kProgramNumber, kProgramNumber));
  // '1' equals the integer 1 on SQLite; 'a' equals a char(3) 'a  ' on PostgreSQL.
  EXPECT_FALSE(equal_is_same_value(kTextLiteral, kProgramText));
  EXPECT_FALSE(equal_is_same_value(kNumberLiteral, kProgramNumber));
  EXPECT_FALSE(equal_is_same_value(kTextFromDatabase, kProgramText));
  EXPECT_FALSE(equal_is_same_value(kDatabaseColumn, kDatabaseColumn));
}

// Texts that no value equals two of, whatever its column's collation or type: told by their
// letters on DuckDB, whose collations (NOCASE, NOACCENT, NFC, ICU locales) at most ignore case,
// accents, spaces and punctuation, and whose casts read a few words and any digits as values.
TEST(Equality, TextsApartUnderAnyCollationOrCastByTheirLetters) {
  struct TextsCase {
    std::vector<std::string_view> texts;
    std::string_view engine;
    bool apart;
  };
  const TextsCase cases[] = {
      {{"TRUCK", "REG AIR", "MAIL"}, "duckdb", true},
      {{"R", "A"}, "duckdb", true},
      {{"[a, b]", "[b]"}, "duckdb", true},
      {{"a"}, "duckdb", true},
      {{"a", "A"}, "duckdb", false},             // NOCASE
      {{"REG AIR", "REGAIR"}, "duckdb", false},  // the Thai locale ignores spaces
      {{"a-b", "a.b"}, "duckdb", false},         // ... and punctuation
      {{"e", "\xc3\xa9"}, "duckdb", false},      // NOACCENT
      {{"ss", "\xc3\x9f"}, "duckdb", false},     // ICU
      {{"a\tb", "ab"}, "duckdb", false},         // ICU ignores control characters
      {{"1", "01"}, "duckdb", false},            // an integer column
      {{"Brand#12", "Brand#23"}, "duckdb", false},
      {{"t", "true"}, "duckdb", false},  // a boolean column
      {{"Yes", "x"}, "duckdb", false},
      {{"[t]", "[f]"}, "duckdb", false},  // a list of booleans
      {{"inf", "Infinity"}, "duckdb", false},
      {{"-NaN", "b"}, "duckdb", false},
      {{"epoch", "x"}, "duckdb", false},  // a date
      {{"\\x41", "A"}, "duckdb", false},  // a blob
      {{"a", "b"}, "sqlite", false},
      {{"a", "b"}, "psql", false},
  };
  for (const TextsCase& c : cases) {
    const EngineEquality engine = EngineEquality::of(*dialects::get(c.engine).value());
    EXPECT_EQ(texts_apart_anywhere(c.texts, engine), c.apart)
        << c.engine << ": " << c.texts.front() << " ... " << c.texts.back();
  }
}

}  // namespace
}  // namespace quorvel::compiler::forms

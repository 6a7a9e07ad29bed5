/*
 * Tests the assertion translator's steps on statements parsed from text. Names are first sorted
 * into rule variables, predicates or missing predicates. The resolved tree is then brought to
 * negation normal form, with an optional outer negation, and to disjunctive normal form, which is
 * capped at 64 alternatives. Free variables and a variable's column domain are read off the
 * results. The helpers chain these steps so that each table row compares one printed result, and
 * kSchema supplies the declared columns that the missing-name and domain checks consult.
 */
#include "assertion/normal_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tree_text.h"

namespace quorvel::assertion::translate {
namespace {

using testing::parsed;
using testing::text;

// Declared columns per predicate, in order; the domain cases show an argument of Price or Line
// taking the column at its position.
const Schema kSchema = {
    {"P", {"a"}},
    {"Q", {"b"}},
    {"R", {"p"}},
    {"Order", {"id"}},
    {"Price", {"id", "value"}},
    {"Line", {"id", "order", "amount"}},
};

// One table row; an empty expected text means no names, or no domain.
struct Case {
  std::string statement;
  std::string expected;
};

// Prints a list as its names joined by blanks, so an empty list prints as "".
std::string names(const std::vector<std::string>& list) { return testing::names_text(list); }

// Only capitalised names that no quantifier binds and kSchema lacks are reported, each once, in
// order of first use: "Zed" appears twice but is listed once, and the bound "X" and "Y" are not
// listed.
TEST(MissingPredicates, CapitalisedUnboundNamesTheSchemaLacks) {
  const Case cases[] = {
      {"Zed x \u2227 Zed y \u2227 Yak (Xen x)", "Zed Yak Xen"},
      {"\u2200 X, P X", ""},
      {"(\u2203 Y, Y) \u2192 Nope", "Nope"},
      {"\u2211 Z, Price Z > Zz", "Zz"},
      {"P x \u2227 lower y \u2227 _Hidden", ""},
      // Upper case beyond ASCII counts from U+00C0 on; a title-case letter is not upper case.
      {"\u00c9cole x \u2228 \u03a9mega \u2228 \u01c5x", "\u00c9cole \u03a9mega"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(names(collect_missing(parsed(row.statement), kSchema)), row.expected)
        << row.statement;
  }
}

// Plain names pass unchanged. Escaped names get "v__", then a prime becomes "_p", an underscore
// "__" and any other character "_u", its lower-case hex code point and "_". For example, "x_1"
// becomes "v__x__1" because "x_" is a shape the mapping keeps out.
TEST(NameSet, RuleVariablesForStatementNames) {
  const Case cases[] = {
      {"x", "x"},
      {"x1_", "x1_"},
      {"a_p", "a_p"},
      // Any other name is escaped behind "v__", which no plain name holds.
      {"x'", "v__x_p"},
      {"y'", "v__y_p"},
      {"X", "v___u58_"},
      {"aB", "v__a_u42_"},
      {"_a", "v____a"},
      {"x_1", "v__x__1"},
      {"\u00e9", "v___ue9_"},
      {"a\u00e9", "v__a_ue9_"},
      {"a\U0001F600", "v__a_u1f600_"},
      {"", "v__"},
      {"9a", "v__9a"},
      // Names of generated variables, and the rule form's value words.
      {"s__1", "v__s____1"},
      {"q1__y", "v__q1____y"},
      {"null", "v__null"},
      {"true", "v__true"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(variable_name(row.statement), row.expected) << row.statement;
}

// Names that a less careful mapping makes equal to each other or to generated variables.
TEST(NameSet, DistinctNamesStayApartAndReadBack) {
  // Each name sits beside one whose text a naive escape would give, such as "a'" beside "a_p", or
  // beside a generated-variable shape such as "s__1".
  const std::vector<std::string> names = {
      "a'",     "a_p",  "a__p",  "a_",    "a",       "A",    "_a",     "__a",
      "x'",     "x_p",  "x_1",   "v_x_1", "v__x__1", "v_",   "v__",    "v___u58_",
      "s__1",   "s_1",  "q1__y", "q1",    "\u00e9",  "_ue9", "_ue9_",  "\u00e9a",
      "\u0e9a", "null", "nulls", "true",  "false",   "aB",   "a_u42_", "'",
      "''",     "_",    "__",    "X",     "_u58_"};
  std::vector<std::string> rule_names;
  for (const std::string& name : names) {
    // Every mapped name must be a legal rule variable, stay clear of reserved shapes, and read
    // back to the name it came from.
    const std::string rule_name = variable_name(name);
    // The rule form's variables: a lower-case letter, then lower-case letters, digits and "_".
    EXPECT_TRUE(rule_name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
                    std::string::npos &&
                rule_name[0] >= 'a' && rule_name[0] <= 'z')
        << name << " -> " << rule_name;
    // Rule names starting with "x_" or "s__", and the value words, must never come out, so that no
    // mapped name can equal a generated variable or a literal.
    EXPECT_FALSE(rule_name.starts_with("x_") || rule_name.starts_with("s__") ||
                 rule_name == "true" || rule_name == "false" || rule_name == "null")
        << name << " -> " << rule_name;
    // This rejects the shape a quantifier gives its bound variables, 'q', digits, then "__" as in
    // "q1__y", so that a statement name cannot pass for a bound one.
    EXPECT_FALSE(rule_name.starts_with('q') && rule_name.find("__") != std::string::npos &&
                 rule_name.find_first_not_of("0123456789", 1) == rule_name.find("__"))
        << name << " -> " << rule_name;
    EXPECT_EQ(statement_name(rule_name), name);
    // statement_name also drops a leading "q<digits>__" prefix, so a bound variable reads back as
    // the name its statement used.
    EXPECT_EQ(statement_name("q12__" + rule_name), name);
    rule_names.push_back(rule_name);
  }
  // After sorting, equal names would be neighbours, so no adjacent pair proves that the mapping
  // gave every listed name a different rule name.
  std::ranges::sort(rule_names);
  EXPECT_EQ(std::ranges::adjacent_find(rule_names), rule_names.end());
  // Names without the "v__" prefix read back unchanged, even ones shaped like generated variables.
  EXPECT_EQ(statement_name("s__1"), "s__1");
  EXPECT_EQ(statement_name("total"), "total");
}

// Prints the resolved tree or its error, then any names the resolver gathered as free during
// resolution; the resolver is taken by value, so a caller's scope is not changed.
std::string resolved_text(const std::string& statement, Resolver resolver = {}) {
  Result<Expr> resolved = resolver.resolve(parsed(statement));
  if (!resolved) return text(resolved.error());
  std::string out = text(*resolved);
  if (!resolver.free.empty()) out += " free: " + names(resolver.free);
  return out;
}

// Free variables print as "?name". Each quantifier numbers its variable with a counter that keeps
// rising through the statement, so both the shadowing "x" and the sibling "y" get q1 and q2. A
// capitalised name that is bound becomes a variable and cannot be applied.
TEST(Resolution, NamesBecomeVariablesOrPredicates) {
  const Case cases[] = {
      {"P x \u2227 P x", "(and (P ?x) (P ?x)) free: x"},
      {"\u2200 y, Q x y", "(forall q1__y. (Q ?x ?q1__y)) free: x"},
      {"\u2200 x, \u2200 x, P x", "(forall q1__x. (forall q2__x. (P ?q2__x)))"},
      {"(\u2203 y, P y) \u2227 \u2203 y, Q y",
       "(and (exists q1__y. (P ?q1__y)) (exists q2__y. (Q ?q2__y)))"},
      {"\u2203 X, P X", "(exists q1__v___u58_. (P ?q1__v___u58_))"},
      {"P \u00e9 y'", "(P ?v___ue9_ ?v__y_p) free: v___ue9_ v__y_p"},
      {"-x + 2 = \"s\"", "(= (+ (neg ?x) 2) \"s\") free: x"},
      {"\u00ac Q (Price x)", "(not (Q (Price ?x))) free: x"},
      {"P (f x)",
       "invalid: 'f' is not a predicate: a raw table has no declared columns, wrap it in a "
       "predicate to state an assertion about it"},
      {"\u2200 x, x y = 1", "invalid: 'x' is a variable and cannot be applied"},
      {"\u2200 X, X 1", "invalid: 'X' is a variable and cannot be applied"},
  };
  for (const Case& row : cases)
    EXPECT_EQ(resolved_text(row.statement), row.expected) << row.statement;

  // A name bound in the scope before resolution keeps its rule name and is not free.
  Resolver leading;
  // A scope entry pairs a statement name with its rule name; "x" then resolves to "x" and is left
  // out of the free list.
  leading.scope.emplace_back("x", "x");
  EXPECT_EQ(resolved_text("P x \u2192 \u2200 y, Q x y", leading),
            "(-> (P ?x) (forall q1__y. (Q ?x ?q1__y)))");
}

// A failed resolution is recorded as a test failure, and a number tree is returned so that the
// calling test can go on.
Expr resolved(const std::string& statement) {
  Resolver resolver;
  Result<Expr> tree = resolver.resolve(parsed(statement));
  EXPECT_TRUE(tree.has_value()) << statement;
  return tree ? std::move(*tree) : Expr{Expr::Number{"0"}};
}

// Either step's error is printed in place of the form, so a refusal can be compared like a result.
std::string dnf_text(const std::string& statement, bool negate) {
  Result<Nnf> formula = nnf(resolved(statement), negate);
  if (!formula) return text(formula.error());
  Result<Dnf> form = dnf(*formula);
  return form ? text(*form) : text(form.error());
}

TEST(NormalForms, NegationsOfImplicationsEquivalencesAndQuantifiers) {
  struct NegatedCase {
    std::string statement;
    bool negate;
    std::string expected;
  };
  // Each bracket is one conjunction and "|" separates alternatives. "~" marks a negated atom, and
  // negation flips comparisons, for example "<" to ">=". "!exists[...]" lists the free variables
  // its body uses.
  const NegatedCase cases[] = {
      {"P x \u2192 Q x", true, "[P(?x), ~Q(?x)]"},
      {"A \u2192 B \u2192 C", true, "[A(), B(), ~C()]"},
      {"P x \u2228 Q x", true, "[~P(?x), ~Q(?x)]"},
      {"P x \u2228 Q x", false, "[P(?x)] | [Q(?x)]"},
      {"A \u2194 B", true, "[A(), ~B()] | [B(), ~A()]"},
      {"A \u2194 B", false, "[~A(), ~B()] | [~A(), A()] | [B(), ~B()] | [B(), A()]"},
      {"\u00ac (x < 3)", false, "[?x >= 3]"},
      {"x = 1 \u2227 y \u2260 2 \u2227 z \u2264 3 \u2227 w > 4", true,
       "[?x != 1] | [?y = 2] | [?z > 3] | [?w <= 4]"},
      {"\u00ac \u00ac (x \u2265 1 \u2227 x < 2)", true, "[?x < 1] | [?x >= 2]"},
      // A universal stays a sub-formula unless negated; an existential when negated.
      {"\u2200 y, P y", false, "[!exists[](~P(?q1__y))]"},
      {"\u2200 y, P y", true, "[~P(?q1__y)]"},
      {"\u00ac \u2200 y, P y", true, "[!exists[](~P(?q1__y))]"},
      {"\u2203 y, P y", false, "[P(?q1__y)]"},
      {"\u2203 y, P y \u2227 y > x", true, "[!exists[x]((and P(?q1__y) ?q1__y > ?x))]"},
      {"P x \u2192 \u2200 y, Q y \u2192 R x", true, "[P(?x), Q(?q1__y), ~R(?x)]"},
      {"P x \u2192 \u2203 y, Q y \u2227 R x", true, "[P(?x), !exists[x]((and Q(?q1__y) R(?x)))]"},
      // A value where a formula belongs is kept, to be refused when rules are written.
      {"x + 1", true, "[(+ ?x 1) + (+ ?x 1)]"},
      {"\u2211 y, Price y", false, "[(sum q1__y. (Price ?q1__y)) + (sum q1__y. (Price ?q1__y))]"},
  };
  for (const NegatedCase& row : cases) {
    EXPECT_EQ(dnf_text(row.statement, row.negate), row.expected) << row.statement;
  }
  // Before disjunctive form, the negated equivalence is already an "or" of two "and" branches.
  Result<Nnf> equivalence = nnf(resolved("A \u2194 B"), true);
  ASSERT_TRUE(equivalence.has_value());
  EXPECT_EQ(text(*equivalence), "(or (and A() ~B()) (and B() ~A()))");
}

// Pieces are numbered from 1, with the separator only between them.
std::string joined(std::string_view separator, std::size_t count, auto&& piece) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) out += (i == 1 ? "" : std::string(separator)) + piece(i);
  return out;
}

// Any failure counts as 0, so a refused statement can never match an expected count.
std::size_t alternatives(const std::string& statement, bool negate) {
  Result<Nnf> formula = nnf(resolved(statement), negate);
  if (!formula) return 0;
  Result<Dnf> form = dnf(*formula);
  return form ? form->size() : 0;
}

TEST(NormalForms, AtMostSixtyFourAlternatives) {
  const std::string too_many = "unsupported: the statement has too many alternatives";
  auto disjunctions = [](std::size_t count) {
    return joined(" \u2227 ", count, [](std::size_t i) {
      return "(A" + std::to_string(i) + " \u2228 B" + std::to_string(i) + ")";
    });
  };
  // Six conjoined two-way choices give 2^6 = 64 alternatives, exactly the cap; seven would give
  // 128 and are refused.
  EXPECT_EQ(alternatives(disjunctions(6), false), 64u);
  EXPECT_EQ(dnf_text(disjunctions(7), false), too_many);
  auto atoms = [](std::size_t count) {
    return joined(" \u2228 ", count, [](std::size_t i) { return "A" + std::to_string(i); });
  };
  // A flat disjunction hits the same cap: 64 atoms pass and 65 are refused.
  EXPECT_EQ(alternatives(atoms(64), false), 64u);
  EXPECT_EQ(dnf_text(atoms(65), false), too_many);
  EXPECT_EQ(alternatives("A \u2194 B \u2194 C", true), 6u);
  EXPECT_EQ(alternatives("A \u2194 B \u2194 C \u2194 D", true), 21u);
  // Each "↔" reads both of its sides twice: 30 of them would take about 2^30 copies. The work is
  // bounded instead, whether the chain stands in one formula or is split by quantifiers.
  EXPECT_EQ(dnf_text(joined(" \u2194 ", 31, [](std::size_t) { return std::string("A"); }), true),
            too_many);
  std::string nested = "P x";
  for (int level = 1; level <= 30; ++level) {
    nested = "\u2203 y, ((" + nested + ") \u2194 Q y)";
  }
  EXPECT_EQ(dnf_text(nested, true), too_many);
}

// "w" is first used inside the universal's body yet is free, so it comes second; the sum binds
// "y", leaving nothing free.
TEST(NormalForms, FreeVariablesInOrderOfFirstUse) {
  EXPECT_EQ(
      names(free_vars(resolved("Q x \u2227 (\u2200 y, Price y w \u2227 x > y) \u2227 w = z"))),
      "x w z");
  EXPECT_EQ(names(free_vars(resolved("\u2211 y, Price y"))), "");
}

TEST(NormalForms, DomainOfAVariable) {
  struct DomainCase {
    std::string statement;
    std::string variable;
    std::string expected;
  };
  const DomainCase cases[] = {
      {"Q (Price x)", "x", "Price.id"},
      {"Line i o > 0", "o", "Line.order"},
      {"Line i o > 0", "i", "Line.id"},
      {"Price (Price x) > 0", "x", "Price.id"},
      {"P x", "x", ""},                        // an atom's own columns do not count
      {"Price x y > 0", "x", ""},              // applied to all its columns: no value
      {"Undefined x > 0", "x", ""},            // not in the schema: its arguments are not searched
      {"Q (\u2211 x, Price x)", "q1__x", ""},  // bound by the sum
      {"\u00ac \u2203 y, Price y = x", "q1__y", "Price.id"},
  };
  for (const DomainCase& row : cases) {
    // Each statement here becomes a single literal in negation normal form, which std::get relies
    // on.
    Result<Nnf> formula = nnf(resolved(row.statement), false);
    ASSERT_TRUE(formula.has_value()) << row.statement;
    const Lit& literal = std::get<Lit>(formula->value);
    auto domain = domain_of(literal, row.variable, kSchema);
    EXPECT_EQ(domain ? domain->first + "." + domain->second : "", row.expected) << row.statement;
  }
}

}  // namespace
}  // namespace quorvel::assertion::translate

// A test for rows tied to the rule around by one equation, written as the list of the values
// that equation reads: `key IN (...)`.
#pragma once

#include "compiler/expr_translate/expr_translator.h"
#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// A rule tested for rows (a semi-join's or a negation's) that reads the
// rule around by one condition alone, `value == key` with `key` reading only the variables of
// the rule around and `value` none of them, becomes the list of `value`s: `key IN (...)` (NOT IN
// for a negation) tests the same, and the engine computes the list once, where a correlated test
// probes the body for every row, on SQLite with no index of its own. Taken where the list is
// likely short: the body filters by a literal (the engine then reads the rows of the key's table
// through its index of the key, where there is one, as for TPC-H Q20's parts named "forest%");
// or, for a negation, the body is one table read whole, whose index of the column the engine
// reads as the list. A body that filters by its own columns alone (Q4's lines received after
// their commit date) gives a list of most of a large table: probing it by its index for the rows
// the rule keeps costs less there. So does a rule around whose key's table a condition of its own
// filters to values it names, equal to a literal or in a list of them (`FewRowsAround`): it
// likely keeps few rows (the analytics' A27, building customers over a balance, probe their few
// orders where the list reads every order with a returned line sent by mail: 14 times the hand
// SQL's correlated test on SQLite). A comparison may keep most of them: TPC-H Q20's lines of a
// year probed the forest parts' suppliers 60 times as long as the list. A rule around that is
// itself a correlated test runs once per row of its own rule around, and SQLite computes a list
// inside it again each time: a key of its own tables is probed there too. Answers whether the
// structure was rewritten; its `membership_key` is then the key.
struct FewRowsAround {
  // The aliases of the rule around's tables that a condition of their own filters to values it
  // names.
  const support::NameSet* filtered = nullptr;
  // The variables of the rule around that its tables' columns give, and whether it is correlated.
  const expr_translate::JoinedColumns* columns = nullptr;
  bool correlated = false;
};
bool as_membership_test(rule_translate::RuleStructure& structure,
                        const expr_translate::Vocabulary& outer, bool negation,
                        const PemoraProgram& program, const FewRowsAround& around);

// The step, named "membership_test", switched by `QueryForms::membership_tests`: for a rule
// tested for rows inside another, a semi-join's or a negation's. It keeps
// the plain form's rows where:
// - bags and sets: a membership test, like EXISTS, asks only whether one value is there;
// - nulls: a key or value that is null equals nothing in `key IN (...)` as in the equation, and a
//   negation is written `(key NOT IN (...)) IS NOT FALSE`, true where the list holds no equal
//   value even when it holds a null or the key is null, as NOT EXISTS is;
// - types and collations: SQLite compares `key IN (SELECT value ...)` as `key = value`: by the
//   affinities of both sides, and by the collation of the key where it is a column (a database
//   table's column, whose collation the program does not know), else of the value. Where the
//   equation reads `value = key` (a negation's table, its predicate's columns first), the value's
//   column decides instead, and a negation's key is written `(SELECT key)`, of the key's affinity
//   and no collation; a literal value decides nothing either way, and a value that is neither a
//   literal nor a variable's column may or may not carry a collation, so the step declines there.
//   Where the equation reads `key = value` the list compares as it does. A semi-join's value
//   read first is a column read as it is, or the rule around's own (`semi_joins.h`): where the
//   program proves that column compares bytes (a ground table's, made with no collation; one of
//   numbers or booleans; one of texts the program writes), the key is written `(key) COLLATE
//   BINARY`, still a column the engine reads through its index for the values listed; elsewhere
//   (a database table's column, of a collation the program does not know) it is written apart,
//   which costs that index (the analytics' A03 a quarter at scale 0.1, still under the hand
//   SQL's time, where EXISTS probed for every row takes seven times);
// - the list reads nothing of the rule around, the select list and the lists unnested read none
//   of it either, and no whole row is compared; it declines otherwise.
void membership_test_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe

// A table of a distinct predicate that only filters a rule's rows, written as EXISTS over its
// predicate's body, which the engines plan as a semi-join.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/rule_translate/rule_structure.h"
#include "compiler/universe/rule_steps.h"

namespace quorvel::compiler::universe {

class PemoraProgram;

// Each table the step leaves joined, it leaves for the first of these it meets, in the order
// `semi_joins_step` states its conditions; the predicate's own first.
enum class SemiJoinDecline {
  // The predicate's own: a database or ground table; more than one rule; rows counted by some
  // reader of a predicate not distinct; annotations that keep it from being inlined; an
  // aggregate outside its head; a combine; a derived table read; a head that does not name its
  // columns; an aggregate over a user's table; every column aggregated; a predicate that reaches
  // itself through the semi-joins nested in its body.
  StoredTable,
  SeveralRules,
  CountedPredicate,
  NotInlined,
  AggregatesOutsideHead,
  HoldsCombine,
  ReadsDerivedTable,
  UnnamedColumns,
  UserTableAggregate,
  AggregatesEveryColumn,
  ReachesItself,
  // The rule's: columns excepted from the table; its whole row read; an aggregated column read;
  // a column read beyond the equations that filter by it; a grouped column left free in a rule
  // that counts; a value handed on that the program does not prove alike; the predicate's
  // column first under SQLite's collation; a nested semi-join that would be a list computed
  // for every row; a short list one equation looks up, which the join reads cheaper; rows a
  // counting rule must meet as the join does, on an engine that has no cheap form for them, or
  // whose gate would be read for every row of a rule that filters none, over a predicate of one
  // stored table.
  ColumnsExcepted,
  WholeRowRead,
  AggregatedColumnRead,
  ReadBeyondFilter,
  GroupedColumnFree,
  HandedOnUnproven,
  ColumnCollationFirst,
  NestedListPerRow,
  MembershipListCheaper,
  RowsCountedApart,
  GateOnEveryRow,
};

// The reason's stable name: "grouped_column_free", "user_table_aggregate", ...
[[nodiscard]] std::string_view semi_join_decline_name(SemiJoinDecline why);

struct SemiJoinDeclined {
  std::string predicate;
  SemiJoinDecline why;
};

// A table of a distinct predicate that only filters the rule's rows is a semi-join: each of its
// columns the rule reads is equal to something the rest of the rule gives (a column of another
// table is read from there instead), and nothing else reads it. Its table becomes the condition
// EXISTS over its predicate's body, which the engines plan as a semi-join, where the join reads
// every row of the predicate grouped. The predicate's rows are distinct, so the join matches a
// row of the rule at most once when the rule binds every column it groups by; otherwise the rule
// must itself keep one of each row and aggregate nothing. Where the rule is `counted` (a rule of
// a table: its bag or aggregates count the rows the join meets) and the engine's equality may
// make two rows of the predicate equal one value (`Dialect::rows_as_list`), the table becomes
// instead an unnesting of the list of the predicate's rows the rule's row meets: one element a
// row, as the join meets them.
//
// Each table of the rule is decided (`decide_semi_join`: the plan of its rewrite, or the reason
// it is left joined), and a decided one rewritten at once, the next deciding over what it left.
// Returns the tables left joined, but for stored tables.
std::vector<SemiJoinDeclined> write_semi_joins(rule_translate::RuleStructure& structure,
                                               const PemoraProgram& program, bool counted);

// The step, named "semi_joins", switched by `QueryForms::semi_joins`: for a rule of a table
// written on its own (not a combine's, not one inside another rule), and for a semi-join's own
// body: a source whose body filters by another source, each column of that call a variable a
// database or ground table of the body gives, is a source too, its EXISTS holding the other's
// (an EXISTS reads no derived table, which SQLite would compute again for every row probed). It
// keeps the plain form's rows where:
// - bags and sets: the predicate's rows are distinct, and the join matches a row of the rule at
//   most once where the rule binds every column the predicate groups by; else the rule keeps one
//   of each row and aggregates nothing, so a row matched twice is one row either way. It declines
//   otherwise. On SQLite two rows the predicate's GROUP BY keeps apart may both equal one value
//   of the rule where `=` converts the predicate's column to the other side's affinity (an
//   untyped column's 1 and '1', a TEXT column's '1' and '01', against an INTEGER column), and
//   the join then meets that row twice. It cannot where the program proves one scalar type for
//   both sides of each equation (columns of its own tables), or the rule gives a literal or
//   arithmetic (no affinity: the predicate's column is never converted); elsewhere it hangs on
//   the declared types of database tables, which the program does not know, so there a rule
//   that counts its rows (a bag, or one that aggregates) reads the predicate's rows it meets, the
//   body's rows for that row made distinct as the predicate's GROUP BY makes them, one element
//   of an unnested list each (`Dialect::rows_as_list`): the join's count, where EXISTS would
//   count one. That list is counted whole where EXISTS stops at the first row (TPC-H Q4 and the
//   analytics' A01 a quarter slower on SQLite at scale 0.1, the join 5 to 20 times). The step
//   declines for such a rule where a semi-join is nested in the predicate's body (that list
//   would probe it again for every row around: the join costs less, the analytics' A23 about 4
//   times its EXISTS), and where the test would be a short list looked up by one equation
//   (`membership_tests.h`, a literal filters the body: the join with that list costs less than
//   a probe for every row). A semi-join's own body and such a list's do not count their rows:
//   EXISTS serves inside them. PostgreSQL's equality meets two such rows where the rule's value
//   has a nondeterministic collation, or a type the predicate's column is cast to with a loss
//   (numeric and bigint to double precision, varchar to a padded character): there the EXISTS
//   stays and beside it the rule unnests the list of the rows met, computed only where a value
//   the rule gives is not of a type whose equality keeps them apart (`gated_rows_phrase`),
//   else of one element. DuckDB's equality meets two under a collation of the rule's column
//   (NOCASE) and where it casts one side to the other's type ('1' and '01' both equal 1, two
//   bigints one double); it plans a correlated subquery whatever leaves such a list unread, and
//   a table of those rows crossed with the rule cost 2-3x the join: there the step declines
//   (`rows_counted_apart`). On both, a literal the rule gives is such a value too (DuckDB casts
//   '1' and '01' to the literal 1, PostgreSQL two numerics to the double precision 0.1), unless
//   the program proves the column of its type and, for a text, of texts it writes;
// - nulls, types and collations: each equation the join held is the same comparison of the same
//   two sides, in the same order, inside EXISTS, where a null side matches no row as it joins
//   none. SQLite compares `l = r` by the collation of `l` where it has one (a column), else of
//   `r`, and gives the predicate's table's column the collation of what it selects, BINARY where
//   that has none: where that column stands first, the step declines on SQLite unless the
//   predicate reads it as it is from a stored table's column or a list's element (through the
//   rules inlined into its body), or the other side has no collation (a literal, arithmetic).
//   Where the table is the first to bind a variable the rule reads elsewhere, that variable is
//   read from the column of another table it equals, and its other equations compare what the
//   first gives it: equal is not the same value under a collation (NOCASE's 'A' and 'a',
//   PostgreSQL's char(3) 'a  ' and text 'a') nor across types, so the step declines there unless
//   the program proves both columns of one scalar type and, for texts, holding only texts the
//   program writes (which compare bytes); a database table's column has no proven type;
// - empty groups: the predicate groups by a column the rule reads, or aggregates nothing, and
//   holds no combine, or it declines (a rule that aggregates every column has its one row over
//   an empty body). Its rows are its groups: the list of the rows met lists them without the
//   aggregated columns, made distinct. One that aggregates a user's table is declined: a column
//   of a type its aggregate refuses makes the join's query fail, and so must the form's.
// Whether an equation compares as the join is `forms::compare_as_join`'s answer; on PostgreSQL
// one gated list serves all of a rule's semi-joins, as long as the product of the rows each
// meets (the planner multiplies the estimates of lists side by side).
void semi_joins_step(RuleRewrite& rewrite);

}  // namespace quorvel::compiler::universe

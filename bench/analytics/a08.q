# The three richest suppliers of each nation, one row each: top-N per group. The key is made a
# number, or PostgreSQL's list of them holds texts.
Top3(x) = ArgMaxK(x, 3);
Richest(s_nationkey:, top? Top3= ToInt64(s_suppkey) -> s_acctbal) distinct :-
  supplier(s_suppkey:, s_nationkey:, s_acctbal:);
A08(s_nationkey:, s_suppkey:) :- Richest(s_nationkey:, top:), s_suppkey in top;

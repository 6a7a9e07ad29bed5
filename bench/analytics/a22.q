# Customers richer than their nation's average: a comparison with a per-group average.
AvgBalance(nation:) Avg= c_acctbal :- customer(c_nationkey: nation, c_acctbal:);
A22(c_nationkey:, richer? += 1) distinct :-
  customer(c_nationkey:, c_acctbal:),
  c_acctbal > AvgBalance(nation: c_nationkey);

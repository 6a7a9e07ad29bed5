# Distinct customers who ordered in 1995, per priority: a count of distinct values.
A10(o_orderpriority:, customers? Count= o_custkey) distinct :-
  orders(o_orderpriority:, o_custkey:, o_orderdate:),
  o_orderdate >= "1995-01-01",
  o_orderdate < "1996-01-01";

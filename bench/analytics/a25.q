# Customers and suppliers of one nation that never traded, per nation: NOT EXISTS of a pair of
# keys, both sides derived sets of two tables.
Traded(custkey:, suppkey:) distinct :-
  orders(o_orderkey:, o_custkey: custkey),
  lineitem(l_orderkey: o_orderkey, l_suppkey: suppkey);
Neighbours(custkey:, suppkey:, nation:) distinct :-
  customer(c_custkey: custkey, c_nationkey: nation, c_mktsegment: "AUTOMOBILE"),
  supplier(s_suppkey: suppkey, s_nationkey: nation);
A25(nation:, pairs? += 1) distinct :-
  Neighbours(custkey:, suppkey:, nation:),
  ~Traded(custkey:, suppkey:);

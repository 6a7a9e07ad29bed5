# Customers rich in building or with a large order: a union of two filtered sets.
A20(c_custkey:) distinct :-
  customer(c_custkey:, c_mktsegment: "BUILDING", c_acctbal:),
  c_acctbal > 9900;
A20(c_custkey:) distinct :-
  orders(o_custkey: c_custkey, o_totalprice:),
  o_totalprice > 450000;

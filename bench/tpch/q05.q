# Local supplier volume.
Q05(n_name:, revenue? += l_extendedprice * (1 - l_discount)) distinct :-
  customer(c_custkey:, c_nationkey:),
  orders(o_orderkey:, o_custkey: c_custkey, o_orderdate:),
  lineitem(l_orderkey: o_orderkey, l_suppkey:, l_extendedprice:, l_discount:),
  supplier(s_suppkey: l_suppkey, s_nationkey: c_nationkey),
  nation(n_nationkey: c_nationkey, n_name:, n_regionkey:),
  region(r_regionkey: n_regionkey, r_name: "ASIA"),
  o_orderdate >= "1994-01-01",
  o_orderdate < "1995-01-01";
@OrderBy(Q05, "revenue desc");

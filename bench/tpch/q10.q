# Returned item reporting.
Q10(c_custkey:, c_name:, revenue? += l_extendedprice * (1 - l_discount), c_acctbal:, n_name:,
    c_address:, c_phone:, c_comment:) distinct :-
  customer(c_custkey:, c_name:, c_acctbal:, c_address:, c_phone:, c_comment:, c_nationkey:),
  orders(o_orderkey:, o_custkey: c_custkey, o_orderdate:),
  lineitem(l_orderkey: o_orderkey, l_extendedprice:, l_discount:, l_returnflag: "R"),
  nation(n_nationkey: c_nationkey, n_name:),
  o_orderdate >= "1993-10-01",
  o_orderdate < "1994-01-01";
@OrderBy(Q10, "revenue desc");
@Limit(Q10, 20);

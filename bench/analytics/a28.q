# TPC-H Q7's volume shipping with its two nation pairs as a disjunction of two alternatives.
Year(date) = ToInt64(Substr(ToString(date), 1, 4));
A28(supp_nation:, cust_nation:, l_year:, revenue? += l_extendedprice * (1 - l_discount))
    distinct :-
  supplier(s_suppkey:, s_nationkey:),
  lineitem(l_suppkey: s_suppkey, l_orderkey:, l_extendedprice:, l_discount:, l_shipdate:),
  orders(o_orderkey: l_orderkey, o_custkey:),
  customer(c_custkey: o_custkey, c_nationkey:),
  nation(n_nationkey: s_nationkey, n_name: supp_nation),
  nation(n_nationkey: c_nationkey, n_name: cust_nation),
  ((supp_nation == "FRANCE", cust_nation == "GERMANY") |
   (supp_nation == "GERMANY", cust_nation == "FRANCE")),
  l_shipdate >= "1995-01-01",
  l_shipdate <= "1996-12-31",
  l_year = Year(l_shipdate);

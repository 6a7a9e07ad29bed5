# National market share.
Year(date) = ToInt64(Substr(ToString(date), 1, 4));
Volume(o_year:, brazil? += (if nation == "BRAZIL" then volume else 0), total? += volume)
    distinct :-
  part(p_partkey:, p_type: "ECONOMY ANODIZED STEEL"),
  lineitem(l_partkey: p_partkey, l_suppkey:, l_orderkey:, l_extendedprice:, l_discount:),
  supplier(s_suppkey: l_suppkey, s_nationkey:),
  orders(o_orderkey: l_orderkey, o_custkey:, o_orderdate:),
  customer(c_custkey: o_custkey, c_nationkey:),
  nation(n_nationkey: c_nationkey, n_regionkey:),
  region(r_regionkey: n_regionkey, r_name: "AMERICA"),
  nation(n_nationkey: s_nationkey, n_name: nation),
  o_orderdate >= "1995-01-01",
  o_orderdate <= "1996-12-31",
  o_year = Year(o_orderdate),
  volume = l_extendedprice * (1 - l_discount);
Q08(o_year:, mkt_share: brazil / total) :- Volume(o_year:, brazil:, total:);
@OrderBy(Q08, "o_year");

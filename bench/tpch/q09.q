# Product type profit measure.
Year(date) = ToInt64(Substr(ToString(date), 1, 4));
Q09(nation:, o_year:,
    sum_profit? += l_extendedprice * (1 - l_discount) - ps_supplycost * l_quantity) distinct :-
  part(p_partkey:, p_name:),
  Like(p_name, "%green%"),
  lineitem(l_partkey: p_partkey, l_suppkey:, l_orderkey:, l_extendedprice:, l_discount:,
           l_quantity:),
  supplier(s_suppkey: l_suppkey, s_nationkey:),
  partsupp(ps_partkey: p_partkey, ps_suppkey: l_suppkey, ps_supplycost:),
  orders(o_orderkey: l_orderkey, o_orderdate:),
  nation(n_nationkey: s_nationkey, n_name: nation),
  o_year = Year(o_orderdate);
@OrderBy(Q09, "nation", "o_year desc");

# Shipping priority.
Q03(l_orderkey:, revenue? += l_extendedprice * (1 - l_discount), o_orderdate:, o_shippriority:)
    distinct :-
  customer(c_custkey:, c_mktsegment: "BUILDING"),
  orders(o_orderkey: l_orderkey, o_custkey: c_custkey, o_orderdate:, o_shippriority:),
  lineitem(l_orderkey:, l_extendedprice:, l_discount:, l_shipdate:),
  o_orderdate < "1995-03-15",
  l_shipdate > "1995-03-15";
@OrderBy(Q03, "revenue desc", "o_orderdate");
@Limit(Q03, 10);

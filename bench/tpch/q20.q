# Potential part promotion.
ForestPart(p_partkey:) distinct :- part(p_partkey:, p_name:), Like(p_name, "forest%");
ShippedQuantity(partkey:, suppkey:) += l_quantity :-
  lineitem(l_partkey: partkey, l_suppkey: suppkey, l_quantity:, l_shipdate:),
  l_shipdate >= "1994-01-01",
  l_shipdate < "1995-01-01";
ExcessSupplier(suppkey:) distinct :-
  partsupp(ps_partkey:, ps_suppkey: suppkey, ps_availqty:),
  ForestPart(p_partkey: ps_partkey),
  ps_availqty > 0.5 * ShippedQuantity(partkey: ps_partkey, suppkey:);
Q20(s_name:, s_address:) :-
  supplier(s_suppkey:, s_name:, s_address:, s_nationkey:),
  nation(n_nationkey: s_nationkey, n_name: "CANADA"),
  ExcessSupplier(suppkey: s_suppkey);
@OrderBy(Q20, "s_name");

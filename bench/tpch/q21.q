# Suppliers who kept orders waiting.
OtherSupplier(orderkey:, suppkey:) distinct :-
  lineitem(l_orderkey: orderkey, l_suppkey: suppkey),
  lineitem(l_orderkey: orderkey, l_suppkey: other),
  other != suppkey;
LateOtherSupplier(orderkey:, suppkey:) distinct :-
  lineitem(l_orderkey: orderkey, l_suppkey: suppkey),
  lineitem(l_orderkey: orderkey, l_suppkey: other, l_receiptdate:, l_commitdate:),
  other != suppkey,
  l_receiptdate > l_commitdate;
Q21(s_name:, numwait? += 1) distinct :-
  supplier(s_suppkey:, s_name:, s_nationkey:),
  lineitem(l_suppkey: s_suppkey, l_orderkey:, l_receiptdate:, l_commitdate:),
  orders(o_orderkey: l_orderkey, o_orderstatus: "F"),
  nation(n_nationkey: s_nationkey, n_name: "SAUDI ARABIA"),
  l_receiptdate > l_commitdate,
  OtherSupplier(orderkey: l_orderkey, suppkey: s_suppkey),
  ~LateOtherSupplier(orderkey: l_orderkey, suppkey: s_suppkey);
@OrderBy(Q21, "numwait desc", "s_name");
@Limit(Q21, 100);

# Customers with a late order since 1997, per segment: EXISTS inside EXISTS, the inner one a
# comparison of two columns rather than a literal.
Late(orderkey:) distinct :-
  lineitem(l_orderkey: orderkey, l_commitdate:, l_receiptdate:),
  l_receiptdate > l_commitdate;
CustomerWithLateOrder(custkey:) distinct :-
  orders(o_custkey: custkey, o_orderkey:, o_orderdate:),
  o_orderdate >= "1997-01-01",
  Late(orderkey: o_orderkey);
A23(c_mktsegment:, customers? += 1) distinct :-
  customer(c_custkey:, c_mktsegment:),
  CustomerWithLateOrder(custkey: c_custkey);

# Order priority checking.
LateLine(orderkey:) distinct :-
  lineitem(l_orderkey: orderkey, l_commitdate:, l_receiptdate:),
  l_commitdate < l_receiptdate;
Q04(o_orderpriority:, order_count? += 1) distinct :-
  orders(o_orderkey:, o_orderpriority:, o_orderdate:),
  o_orderdate >= "1993-07-01",
  o_orderdate < "1993-10-01",
  LateLine(orderkey: o_orderkey);
@OrderBy(Q04, "o_orderpriority");

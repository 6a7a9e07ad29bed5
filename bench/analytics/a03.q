# Customers with an order that has a returned line sent by mail: EXISTS inside EXISTS.
ReturnedByMail(orderkey:) distinct :-
  lineitem(l_orderkey: orderkey, l_returnflag: "R", l_shipmode: "MAIL");
HasReturn(custkey:) distinct :-
  orders(o_custkey: custkey, o_orderkey:),
  ReturnedByMail(orderkey: o_orderkey);
A03(c_mktsegment:, customers? += 1) distinct :-
  customer(c_custkey:, c_mktsegment:),
  HasReturn(custkey: c_custkey);

# Rich building customers with an order that has a returned line sent by mail: EXISTS inside
# EXISTS under a caller its own filters make small.
ReturnedByMail(orderkey:) distinct :-
  lineitem(l_orderkey: orderkey, l_returnflag: "R", l_shipmode: "MAIL");
HasReturn(custkey:) distinct :-
  orders(o_custkey: custkey, o_orderkey:),
  ReturnedByMail(orderkey: o_orderkey);
A27(c_custkey:, c_name:) distinct :-
  customer(c_custkey:, c_name:, c_mktsegment: "BUILDING", c_acctbal:),
  c_acctbal > 9000,
  HasReturn(custkey: c_custkey);

# Customers with an urgent order, per nation: a distinct predicate with a filter in its body,
# called with its key bound.
UrgentBuyer(custkey:) distinct :-
  orders(o_custkey: custkey, o_orderpriority:),
  o_orderpriority == "1-URGENT";
A26(c_nationkey:, customers? += 1) distinct :-
  customer(c_custkey:, c_nationkey:),
  UrgentBuyer(custkey: c_custkey);

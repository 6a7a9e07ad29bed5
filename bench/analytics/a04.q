# Orders per customer, averaged and maximised per nation: an aggregate of aggregates.
OrderCount(custkey:, n? += 1) distinct :- orders(o_custkey: custkey);
A04(c_nationkey:, avg_orders? Avg= n, max_orders? Max= n) distinct :-
  customer(c_custkey:, c_nationkey:),
  OrderCount(custkey: c_custkey, n:);

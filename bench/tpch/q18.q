# Large volume customer.
OrderQuantity(orderkey:, quantity? += l_quantity) distinct :-
  lineitem(l_orderkey: orderkey, l_quantity:);
BigOrder(orderkey:) distinct :- OrderQuantity(orderkey:, quantity:), quantity > 300;
Q18(c_name:, c_custkey:, o_orderkey:, o_orderdate:, o_totalprice:, sum_qty? += l_quantity)
    distinct :-
  customer(c_custkey:, c_name:),
  orders(o_orderkey:, o_custkey: c_custkey, o_orderdate:, o_totalprice:),
  lineitem(l_orderkey: o_orderkey, l_quantity:),
  BigOrder(orderkey: o_orderkey);
@OrderBy(Q18, "o_totalprice desc", "o_orderdate");
@Limit(Q18, 100);

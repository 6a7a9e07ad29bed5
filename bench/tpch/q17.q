# Small-quantity-order revenue.
AvgQuantity(partkey:) Avg= l_quantity :- lineitem(l_partkey: partkey, l_quantity:);
Q17(avg_yearly? += l_extendedprice / 7.0) distinct :-
  part(p_partkey:, p_brand: "Brand#23", p_container: "MED BOX"),
  lineitem(l_partkey: p_partkey, l_quantity:, l_extendedprice:),
  l_quantity < 0.2 * AvgQuantity(partkey: p_partkey);

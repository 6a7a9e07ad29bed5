# The cheapest and the dearest order of each customer: two arg-extreme rows per group.
A30(c_custkey:, cheapest? ArgMin= ToInt64(o_orderkey) -> o_totalprice,
    dearest? ArgMax= ToInt64(o_orderkey) -> o_totalprice) distinct :-
  orders(o_custkey: c_custkey, o_orderkey:, o_totalprice:);

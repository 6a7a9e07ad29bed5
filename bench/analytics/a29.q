# The dearest order of each customer: the arg-max row per group, over many groups.
A29(c_custkey:, dearest? ArgMax= ToInt64(o_orderkey) -> o_totalprice) distinct :-
  orders(o_custkey: c_custkey, o_orderkey:, o_totalprice:);

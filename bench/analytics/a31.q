# The five dearest orders, dearest first, over every order: the k best without groups.
Top5(x) = ArgMaxK(x, 5);
Dearest(top? Top5= ToInt64(o_orderkey) -> o_totalprice) distinct :- orders(o_orderkey:, o_totalprice:);
A31(o_orderkey:) :- Dearest(top:), o_orderkey in top;

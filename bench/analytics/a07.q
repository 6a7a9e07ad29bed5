# The dearest order of each market segment, its key and date: the arg-max row of a record. The
# key is made a number, or PostgreSQL's record of it holds a text.
Dearest(segment:,
        top? ArgMax= {orderkey: ToInt64(o_orderkey), orderdate: o_orderdate} -> o_totalprice)
    distinct :-
  customer(c_custkey:, c_mktsegment: segment),
  orders(o_custkey: c_custkey, o_orderkey:, o_orderdate:, o_totalprice:);
A07(segment:, orderkey: top.orderkey, orderdate: top.orderdate) :- Dearest(segment:, top:);

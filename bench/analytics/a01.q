# Stock that went out by air: EXISTS over two correlations with a literal filter inside.
AirLine(partkey:, suppkey:) distinct :-
  lineitem(l_partkey: partkey, l_suppkey: suppkey, l_shipmode: "AIR");
A01(ps_suppkey:, parts? += 1) distinct :-
  partsupp(ps_partkey:, ps_suppkey:, ps_availqty:),
  ps_availqty < 100,
  AirLine(partkey: ps_partkey, suppkey: ps_suppkey);

# Stock never sent by rail, per supplier nation: NOT EXISTS over two correlations and a literal.
RailLine(partkey:, suppkey:) distinct :-
  lineitem(l_partkey: partkey, l_suppkey: suppkey, l_shipmode: "RAIL");
A02(s_nationkey:, idle? += 1) distinct :-
  partsupp(ps_partkey:, ps_suppkey:),
  supplier(s_suppkey: ps_suppkey, s_nationkey:),
  ~RailLine(partkey: ps_partkey, suppkey: ps_suppkey);

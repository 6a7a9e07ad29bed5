# Pairs of lines of one order, by their two ship modes: a self-join.
A11(mode1:, mode2:, pairs? += 1) distinct :-
  lineitem(l_orderkey: orderkey, l_linenumber: line1, l_shipmode: mode1),
  lineitem(l_orderkey: orderkey, l_linenumber: line2, l_shipmode: mode2),
  line1 < line2;

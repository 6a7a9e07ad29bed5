# Parts sold in many lines in 1995: a filter on an aggregate.
PartLines(l_partkey:, lines? += 1, quantity? += l_quantity) distinct :-
  lineitem(l_partkey:, l_quantity:, l_shipdate:),
  l_shipdate >= "1995-01-01",
  l_shipdate < "1996-01-01";
A09(l_partkey:, lines:, quantity:) :- PartLines(l_partkey:, lines:, quantity:), lines >= 12;

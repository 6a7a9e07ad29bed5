# Small returned lines and large accepted ones: a disjunction of exclusive cases.
A16(l_shipmode:, lines? += 1, quantity? += l_quantity) distinct :-
  lineitem(l_shipmode:, l_returnflag:, l_quantity:),
  ((l_returnflag == "R", l_quantity < 5) | (l_returnflag == "A", l_quantity > 45));

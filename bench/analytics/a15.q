# Lines sent by air or at a high discount, counted once each: an overlapping disjunction.
A15(l_returnflag:, lines? += 1, revenue? += l_extendedprice * (1 - l_discount)) distinct :-
  lineitem(l_returnflag:, l_shipmode:, l_discount:, l_extendedprice:),
  l_shipmode == "AIR" || l_discount >= 0.09;

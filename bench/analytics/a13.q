# Lines of two ship modes and two return flags: IN lists.
A13(l_shipmode:, l_returnflag:, lines? += 1, revenue? += l_extendedprice) distinct :-
  lineitem(l_shipmode:, l_returnflag:, l_extendedprice:),
  l_shipmode in ["TRUCK", "REG AIR"],
  l_returnflag in ["R", "A"];

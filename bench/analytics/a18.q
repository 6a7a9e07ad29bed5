# Every part of size 1 with its count of full lines, zero when none: few keys of the caller.
A18(p_partkey:, lines: Coalesce((combine += 1 :- lineitem(l_partkey: p_partkey, l_quantity: 50)),
                                0)) :-
  part(p_partkey:, p_size: 1);

# Orders of each German customer, zero when none: a count per key of a caller that a joined
# table filters to a few of its keys.
A24(c_custkey:, orders: Coalesce((combine += 1 :- orders(o_custkey: c_custkey)), 0)) :-
  customer(c_custkey:, c_nationkey:),
  nation(n_nationkey: c_nationkey, n_name: "GERMANY");

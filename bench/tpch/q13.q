# Customer distribution: a customer without orders counts 0.
CustomerOrders(c_custkey:,
               c_count: Coalesce(Count{o_orderkey :-
                                        orders(o_custkey: c_custkey, o_orderkey:, o_comment:),
                                        !Like(o_comment, "%special%requests%")}, 0)) :-
  customer(c_custkey:);
Q13(c_count:, custdist? += 1) distinct :- CustomerOrders(c_count:);
@OrderBy(Q13, "custdist desc", "c_count desc");

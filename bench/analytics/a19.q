# Every supplier with its count of nearly empty stock, zero when none: every key of the caller.
A19(s_suppkey:, low: Coalesce(Count{ps_partkey :- partsupp(ps_suppkey: s_suppkey, ps_partkey:,
                                                             ps_availqty:),
                                                    ps_availqty < 20}, 0)) :-
  supplier(s_suppkey:);

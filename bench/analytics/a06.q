# The richest supplier of each nation: the arg-max per group.
A06(n_name:, richest? ArgMax= s_name -> s_acctbal) distinct :-
  supplier(s_name:, s_acctbal:, s_nationkey:),
  nation(n_nationkey: s_nationkey, n_name:);

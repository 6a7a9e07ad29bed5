# Minimum cost supplier.
EuropeSupplier(s_suppkey:, s_name:, s_address:, s_phone:, s_acctbal:, s_comment:, n_name:) :-
  supplier(s_suppkey:, s_name:, s_address:, s_phone:, s_acctbal:, s_comment:, s_nationkey:),
  nation(n_nationkey: s_nationkey, n_name:, n_regionkey:),
  region(r_regionkey: n_regionkey, r_name: "EUROPE");
MinCost(partkey:) Min= ps_supplycost :-
  partsupp(ps_partkey: partkey, ps_suppkey:, ps_supplycost:),
  EuropeSupplier(s_suppkey: ps_suppkey);
Q02(s_acctbal:, s_name:, n_name:, p_partkey:, p_mfgr:, s_address:, s_phone:, s_comment:) :-
  part(p_partkey:, p_mfgr:, p_size: 15, p_type:),
  Like(p_type, "%BRASS"),
  partsupp(ps_partkey: p_partkey, ps_suppkey:, ps_supplycost:),
  EuropeSupplier(s_suppkey: ps_suppkey, s_name:, s_address:, s_phone:, s_acctbal:, s_comment:,
                 n_name:),
  ps_supplycost == MinCost(partkey: p_partkey);
@OrderBy(Q02, "s_acctbal desc", "n_name", "s_name", "p_partkey");
@Limit(Q02, 100);

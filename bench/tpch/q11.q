# Important stock identification.
GermanStock(ps_partkey:, value: ps_supplycost * ps_availqty) :-
  partsupp(ps_partkey:, ps_suppkey:, ps_supplycost:, ps_availqty:),
  supplier(s_suppkey: ps_suppkey, s_nationkey:),
  nation(n_nationkey: s_nationkey, n_name: "GERMANY");
PartValue(ps_partkey:, value? += value) distinct :- GermanStock(ps_partkey:, value:);
TotalValue() += value :- GermanStock(value:);
Q11(ps_partkey:, value:) :- PartValue(ps_partkey:, value:), value > TotalValue() * 0.0001;
@OrderBy(Q11, "value desc");

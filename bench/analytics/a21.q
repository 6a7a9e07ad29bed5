# Revenue per supplier nation and ship year: grouping by two keys.
Year(date) = ToInt64(Substr(ToString(date), 1, 4));
A21(n_name:, year:, revenue? += l_extendedprice * (1 - l_discount)) distinct :-
  lineitem(l_suppkey:, l_extendedprice:, l_discount:, l_shipdate:),
  supplier(s_suppkey: l_suppkey, s_nationkey:),
  nation(n_nationkey: s_nationkey, n_name:),
  year = Year(l_shipdate);

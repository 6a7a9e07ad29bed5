# Promotion effect.
Revenue(promo? += (if Like(p_type, "PROMO%") then volume else 0), total? += volume) distinct :-
  lineitem(l_partkey:, l_extendedprice:, l_discount:, l_shipdate:),
  part(p_partkey: l_partkey, p_type:),
  l_shipdate >= "1995-09-01",
  l_shipdate < "1995-10-01",
  volume = l_extendedprice * (1 - l_discount);
Q14(promo_revenue: 100.0 * promo / total) :- Revenue(promo:, total:);

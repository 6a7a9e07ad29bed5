# Discounted revenue.
Q19(revenue? += l_extendedprice * (1 - l_discount)) distinct :-
  lineitem(l_partkey:, l_quantity:, l_extendedprice:, l_discount:, l_shipmode:,
           l_shipinstruct: "DELIVER IN PERSON"),
  part(p_partkey: l_partkey, p_brand:, p_container:, p_size:),
  l_shipmode in ["AIR", "AIR REG"],
  (p_brand == "Brand#12" && p_container in ["SM CASE", "SM BOX", "SM PACK", "SM PKG"] &&
     l_quantity >= 1 && l_quantity <= 11 && p_size >= 1 && p_size <= 5) ||
  (p_brand == "Brand#23" && p_container in ["MED BAG", "MED BOX", "MED PKG", "MED PACK"] &&
     l_quantity >= 10 && l_quantity <= 20 && p_size >= 1 && p_size <= 10) ||
  (p_brand == "Brand#34" && p_container in ["LG CASE", "LG BOX", "LG PACK", "LG PKG"] &&
     l_quantity >= 20 && l_quantity <= 30 && p_size >= 1 && p_size <= 15);

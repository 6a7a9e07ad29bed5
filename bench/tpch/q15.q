# Top supplier.
Revenue(supplier_no:, total_revenue? += l_extendedprice * (1 - l_discount)) distinct :-
  lineitem(l_suppkey: supplier_no, l_extendedprice:, l_discount:, l_shipdate:),
  l_shipdate >= "1996-01-01",
  l_shipdate < "1996-04-01";
TopRevenue() Max= total_revenue :- Revenue(total_revenue:);
Q15(s_suppkey:, s_name:, s_address:, s_phone:, total_revenue:) :-
  supplier(s_suppkey:, s_name:, s_address:, s_phone:),
  Revenue(supplier_no: s_suppkey, total_revenue:),
  total_revenue == TopRevenue();
@OrderBy(Q15, "s_suppkey");

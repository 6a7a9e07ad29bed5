# The ten customers who spent most: top-N.
A05(c_custkey:, c_name:, spent? += o_totalprice) distinct :-
  customer(c_custkey:, c_name:),
  orders(o_custkey: c_custkey, o_totalprice:);
@OrderBy(A05, "spent desc", "c_custkey");
@Limit(A05, 10);

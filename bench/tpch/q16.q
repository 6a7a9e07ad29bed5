# Parts/supplier relationship.
Complainer(s_suppkey:) distinct :-
  supplier(s_suppkey:, s_comment:),
  Like(s_comment, "%Customer%Complaints%");
Q16(p_brand:, p_type:, p_size:, supplier_cnt? Count= ps_suppkey) distinct :-
  partsupp(ps_partkey:, ps_suppkey:),
  part(p_partkey: ps_partkey, p_brand:, p_type:, p_size:),
  p_brand != "Brand#45",
  !Like(p_type, "MEDIUM POLISHED%"),
  p_size in [49, 14, 23, 45, 19, 3, 36, 9],
  ~Complainer(s_suppkey: ps_suppkey);
@OrderBy(Q16, "supplier_cnt desc", "p_brand", "p_type", "p_size");

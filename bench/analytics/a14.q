# Parts of other containers whose supplier never shipped them late in 1996: NOT IN a list and
# NOT IN a subquery.
LateSupplier(suppkey:) distinct :-
  lineitem(l_suppkey: suppkey, l_shipdate:, l_commitdate:, l_receiptdate:),
  l_shipdate >= "1996-01-01",
  l_shipdate < "1996-02-01",
  l_receiptdate > l_commitdate;
A14(p_container:, stock? += 1) distinct :-
  part(p_partkey:, p_container:),
  !(p_container in ["SM CASE", "SM BOX", "LG CASE", "LG BOX", "MED BAG", "JUMBO PKG"]),
  partsupp(ps_partkey: p_partkey, ps_suppkey:),
  ~LateSupplier(suppkey: ps_suppkey);

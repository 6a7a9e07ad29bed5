select p_container, count(*) as stock
from part, partsupp
where ps_partkey = p_partkey
  and p_container not in ('SM CASE', 'SM BOX', 'LG CASE', 'LG BOX', 'MED BAG', 'JUMBO PKG')
  and ps_suppkey not in (
    select l_suppkey from lineitem
    where l_shipdate >= '1996-01-01' and l_shipdate < '1996-02-01'
      and l_receiptdate > l_commitdate)
group by p_container

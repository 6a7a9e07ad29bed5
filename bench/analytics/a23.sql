select c_mktsegment, count(*) as customers
from customer
where exists (
  select * from orders
  where o_custkey = c_custkey
    and o_orderdate >= '1997-01-01'
    and exists (
      select * from lineitem
      where l_orderkey = o_orderkey and l_receiptdate > l_commitdate))
group by c_mktsegment

select c_nationkey as nation, count(*) as pairs
from customer, supplier
where c_nationkey = s_nationkey and c_mktsegment = 'AUTOMOBILE'
  and not exists (
    select * from orders, lineitem
    where l_orderkey = o_orderkey and o_custkey = c_custkey and l_suppkey = s_suppkey)
group by c_nationkey

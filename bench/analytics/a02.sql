select s_nationkey, count(*) as idle
from partsupp, supplier
where s_suppkey = ps_suppkey
  and not exists (
    select * from lineitem
    where l_partkey = ps_partkey and l_suppkey = ps_suppkey and l_shipmode = 'RAIL')
group by s_nationkey

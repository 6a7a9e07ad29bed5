select ps_suppkey, count(*) as parts
from partsupp
where ps_availqty < 100
  and exists (
    select * from lineitem
    where l_partkey = ps_partkey and l_suppkey = ps_suppkey and l_shipmode = 'AIR')
group by ps_suppkey

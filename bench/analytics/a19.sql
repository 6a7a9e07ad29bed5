select s_suppkey, count(ps_partkey) as low
from supplier left join partsupp on ps_suppkey = s_suppkey and ps_availqty < 20
group by s_suppkey

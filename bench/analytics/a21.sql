select n_name, extract(year from l_shipdate) as year,
       sum(l_extendedprice * (1 - l_discount)) as revenue
from lineitem, supplier, nation
where s_suppkey = l_suppkey and n_nationkey = s_nationkey
group by n_name, extract(year from l_shipdate)

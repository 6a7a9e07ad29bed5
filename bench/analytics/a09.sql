select l_partkey, count(*) as lines, sum(l_quantity) as quantity
from lineitem
where l_shipdate >= '1995-01-01' and l_shipdate < '1996-01-01'
group by l_partkey
having count(*) >= 12

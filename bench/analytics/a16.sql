select l_shipmode, count(*) as lines, sum(l_quantity) as quantity
from lineitem
where (l_returnflag = 'R' and l_quantity < 5) or (l_returnflag = 'A' and l_quantity > 45)
group by l_shipmode

select l_shipmode, l_returnflag, count(*) as lines, sum(l_extendedprice) as revenue
from lineitem
where l_shipmode in ('TRUCK', 'REG AIR') and l_returnflag in ('R', 'A')
group by l_shipmode, l_returnflag

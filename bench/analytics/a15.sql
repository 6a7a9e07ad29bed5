select l_returnflag, count(*) as lines, sum(l_extendedprice * (1 - l_discount)) as revenue
from lineitem
where l_shipmode = 'AIR' or l_discount >= 0.09
group by l_returnflag

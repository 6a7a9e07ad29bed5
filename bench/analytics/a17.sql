select extract(year from o_orderdate) as year, o_orderpriority, count(*) as orders,
       sum(o_totalprice) as value
from orders
where o_orderdate >= '1994-01-01' and o_orderdate < '1997-01-01'
group by extract(year from o_orderdate), o_orderpriority

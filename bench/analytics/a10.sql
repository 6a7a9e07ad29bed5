select o_orderpriority, count(distinct o_custkey) as customers
from orders
where o_orderdate >= '1995-01-01' and o_orderdate < '1996-01-01'
group by o_orderpriority

select c_nationkey, avg(n) as avg_orders, max(n) as max_orders
from customer, (select o_custkey, count(*) as n from orders group by o_custkey) as counts
where o_custkey = c_custkey
group by c_nationkey

select c_nationkey, count(*) as customers
from customer
where c_custkey in (select o_custkey from orders where o_orderpriority = '1-URGENT')
group by c_nationkey

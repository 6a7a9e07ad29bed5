select c_custkey, c_name, sum(o_totalprice) as spent
from customer, orders
where o_custkey = c_custkey
group by c_custkey, c_name
order by spent desc, c_custkey
limit 10

select c_custkey, (select count(*) from orders where o_custkey = c_custkey) as orders
from customer, nation
where n_nationkey = c_nationkey and n_name = 'GERMANY'

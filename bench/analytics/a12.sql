select c_mktsegment as segment,
       sum(o_totalprice) / (select sum(o_totalprice) from customer, orders
                            where o_custkey = c_custkey) as share
from customer, orders
where o_custkey = c_custkey
group by c_mktsegment

select segment, orderkey, orderdate
from (select c_mktsegment as segment, o_orderkey as orderkey, o_orderdate as orderdate,
             row_number() over (partition by c_mktsegment order by o_totalprice desc) as rank
      from customer, orders
      where o_custkey = c_custkey) as ranked
where rank = 1

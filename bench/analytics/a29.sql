select c_custkey, dearest
from (select o_custkey as c_custkey, o_orderkey as dearest,
             row_number() over (partition by o_custkey order by o_totalprice desc) as rank
      from orders) as ranked
where rank = 1

select c_custkey, min(case when cheap = 1 then o_orderkey end) as cheapest,
       min(case when dear = 1 then o_orderkey end) as dearest
from (select o_custkey as c_custkey, o_orderkey,
             row_number() over (partition by o_custkey order by o_totalprice) as cheap,
             row_number() over (partition by o_custkey order by o_totalprice desc) as dear
      from orders) as ranked
group by c_custkey

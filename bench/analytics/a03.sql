select c_mktsegment, count(*) as customers
from customer
where exists (
  select * from orders
  where o_custkey = c_custkey
    and exists (
      select * from lineitem
      where l_orderkey = o_orderkey and l_returnflag = 'R' and l_shipmode = 'MAIL'))
group by c_mktsegment

select c_custkey, c_name
from customer
where c_mktsegment = 'BUILDING' and c_acctbal > 9000
  and exists (
    select * from orders
    where o_custkey = c_custkey
      and exists (
        select * from lineitem
        where l_orderkey = o_orderkey and l_returnflag = 'R' and l_shipmode = 'MAIL'))

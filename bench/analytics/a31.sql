select o_orderkey
from (select o_orderkey from orders order by o_totalprice desc limit 5) as dearest

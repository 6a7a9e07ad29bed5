select c_nationkey, count(*) as richer
from customer as c
where c_acctbal > (select avg(c_acctbal) from customer as a where a.c_nationkey = c.c_nationkey)
group by c_nationkey

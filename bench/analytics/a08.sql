select s_nationkey, s_suppkey
from (select s_nationkey, s_suppkey,
             row_number() over (partition by s_nationkey order by s_acctbal desc) as rank
      from supplier) as ranked
where rank <= 3

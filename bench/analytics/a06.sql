select n_name, s_name as richest
from (select n_name, s_name,
             row_number() over (partition by n_name order by s_acctbal desc) as rank
      from supplier, nation
      where n_nationkey = s_nationkey) as ranked
where rank = 1

select p_partkey,
       (select count(*) from lineitem where l_partkey = p_partkey and l_quantity = 50) as lines
from part
where p_size = 1

select a.l_shipmode as mode1, b.l_shipmode as mode2, count(*) as pairs
from lineitem as a, lineitem as b
where a.l_orderkey = b.l_orderkey and a.l_linenumber < b.l_linenumber
group by a.l_shipmode, b.l_shipmode

select c_custkey from customer where c_mktsegment = 'BUILDING' and c_acctbal > 9900
union
select o_custkey from orders where o_totalprice > 450000

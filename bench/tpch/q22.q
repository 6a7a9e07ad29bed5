# Global sales opportunity.
CountryCode(phone) = Substr(phone, 1, 2);
AvgBalance() Avg= c_acctbal :-
  customer(c_phone:, c_acctbal:),
  c_acctbal > 0.00,
  CountryCode(c_phone) in ["13", "31", "23", "29", "30", "18", "17"];
HasOrders(custkey:) distinct :- orders(o_custkey: custkey);
Q22(cntrycode:, numcust? += 1, totacctbal? += c_acctbal) distinct :-
  customer(c_custkey:, c_phone:, c_acctbal:),
  cntrycode = CountryCode(c_phone),
  cntrycode in ["13", "31", "23", "29", "30", "18", "17"],
  c_acctbal > AvgBalance(),
  ~HasOrders(custkey: c_custkey);
@OrderBy(Q22, "cntrycode");

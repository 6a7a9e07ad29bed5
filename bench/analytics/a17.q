# Orders per year and priority over three years: a date window.
Year(date) = ToInt64(Substr(ToString(date), 1, 4));
A17(year:, o_orderpriority:, orders? += 1, value? += o_totalprice) distinct :-
  orders(o_orderdate:, o_orderpriority:, o_totalprice:),
  o_orderdate >= "1994-01-01",
  o_orderdate < "1997-01-01",
  year = Year(o_orderdate);

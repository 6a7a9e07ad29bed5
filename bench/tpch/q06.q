# Forecasting revenue change. The discount's bounds are written out: 0.06 + 0.01 is a double
# just below 0.07 and would leave out the lines whose discount is 0.07.
Q06(revenue? += l_extendedprice * l_discount) distinct :-
  lineitem(l_extendedprice:, l_discount:, l_shipdate:, l_quantity:),
  l_shipdate >= "1994-01-01",
  l_shipdate < "1995-01-01",
  l_discount >= 0.05,
  l_discount <= 0.07,
  l_quantity < 24;

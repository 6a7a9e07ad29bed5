# Pricing summary report.
Q01(l_returnflag:, l_linestatus:,
    sum_qty? += l_quantity,
    sum_base_price? += l_extendedprice,
    sum_disc_price? += l_extendedprice * (1 - l_discount),
    sum_charge? += l_extendedprice * (1 - l_discount) * (1 + l_tax),
    avg_qty? Avg= l_quantity,
    avg_price? Avg= l_extendedprice,
    avg_disc? Avg= l_discount,
    count_order? += 1) distinct :-
  lineitem(l_returnflag:, l_linestatus:, l_quantity:, l_extendedprice:, l_discount:, l_tax:,
           l_shipdate:),
  l_shipdate <= "1998-09-02";
@OrderBy(Q01, "l_returnflag", "l_linestatus");

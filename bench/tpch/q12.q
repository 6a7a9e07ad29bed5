# Shipping modes and order priority.
Q12(l_shipmode:,
    high_line_count? += (if o_orderpriority == "1-URGENT" || o_orderpriority == "2-HIGH"
                         then 1 else 0),
    low_line_count? += (if o_orderpriority != "1-URGENT" && o_orderpriority != "2-HIGH"
                        then 1 else 0)) distinct :-
  orders(o_orderkey:, o_orderpriority:),
  lineitem(l_orderkey: o_orderkey, l_shipmode:, l_commitdate:, l_receiptdate:, l_shipdate:),
  l_shipmode in ["MAIL", "SHIP"],
  l_commitdate < l_receiptdate,
  l_shipdate < l_commitdate,
  l_receiptdate >= "1994-01-01",
  l_receiptdate < "1995-01-01";
@OrderBy(Q12, "l_shipmode");

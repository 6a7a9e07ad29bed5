# Each market segment's share of all order value: a share of a total.
SegmentValue(segment:, value? += o_totalprice) distinct :-
  customer(c_custkey:, c_mktsegment: segment),
  orders(o_custkey: c_custkey, o_totalprice:);
TotalValue() += value :- SegmentValue(value:);
A12(segment:, share: value / TotalValue()) :- SegmentValue(segment:, value:);

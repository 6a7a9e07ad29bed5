Äimport Pairs;
Q(x) :- Pairs(x);
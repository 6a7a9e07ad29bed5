import lib.util.Pairs;
Q(x) :- Pairs(x);
Util_Triples(1);
import Pairs;
Q(x) :- Pairs(x);
import lib.util.Pairs;
Q(x) :- Pairs(x, y);
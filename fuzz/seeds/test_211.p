import lib.util.pairs;
Q(x) :- pairs(x);
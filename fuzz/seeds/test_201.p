import lib.util.Pairs as P;
Q(x) :- P(x, y);
Êimport good.P;
R(x) :- P(x);
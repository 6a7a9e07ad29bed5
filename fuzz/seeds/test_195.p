import good.P;
R(x) :- P(x);
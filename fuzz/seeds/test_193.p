import bad.P;
Q(x) :- P(x);
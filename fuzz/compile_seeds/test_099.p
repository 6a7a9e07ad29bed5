jP(1);
Q(x) :- P(x);
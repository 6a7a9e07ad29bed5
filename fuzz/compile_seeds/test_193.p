Èimport bad.P;
Q(x) :- P(x);
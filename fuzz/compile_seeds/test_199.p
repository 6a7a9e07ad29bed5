Îimport lib.missing.P;
Q(x) :- P(x);
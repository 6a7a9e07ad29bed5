import f0.P0;
M(x) :- P0(x);
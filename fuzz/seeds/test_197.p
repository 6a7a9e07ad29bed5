import lib.a.A;
M(x) :- A(x);
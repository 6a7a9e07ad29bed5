import lib.a.A;
B(x) :- A(x);
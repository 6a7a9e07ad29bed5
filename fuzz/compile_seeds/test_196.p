Ëimport lib.a.A;
B(x) :- A(x);
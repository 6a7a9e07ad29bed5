import lib.b.B;
A(x) :- B(x);
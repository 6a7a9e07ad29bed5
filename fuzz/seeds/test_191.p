import b.B;
A(x) :- B(x);
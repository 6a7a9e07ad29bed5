Æimport b.B;
A(x) :- B(x);
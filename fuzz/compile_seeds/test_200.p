Ïimport lib.util.Pairs as A as B;
Q(x) :- A(x);
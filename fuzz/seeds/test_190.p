import a.A;
M(x) :- A(x);
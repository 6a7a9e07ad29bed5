Åimport a.A;
M(x) :- A(x);
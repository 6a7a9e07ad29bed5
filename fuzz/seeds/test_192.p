import bad.Bad;
R(x) :- Bad(x);
Çimport bad.Bad;
R(x) :- Bad(x);
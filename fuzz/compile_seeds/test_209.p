Øimport lib.util.Quads;
Q(x) :- R(x);
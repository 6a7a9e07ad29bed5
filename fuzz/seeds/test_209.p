import lib.util.Quads;
Q(x) :- R(x);
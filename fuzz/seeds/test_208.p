import lib.util.Quads;
Q(x) :- Quads(x);
Ôimport lib.util.Pairs;
Q(x) :- R(x);
Öimport lib.util.Pairs;
import lib.util.Triples;
Q(x) :- Pairs(x, y), Triples(x, y, z);
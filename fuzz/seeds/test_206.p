import lib.util.Pairs;
import lib.util.Pairs;
Q(x) :- Pairs(x);
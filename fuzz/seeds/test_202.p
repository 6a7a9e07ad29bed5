import lib.util.Pairs;
@Assert(Pairs, name: "n", statement: 'Pairs(x, y) and "Pairs" != x');
Q(x) :- Pairs(x, y);
Pairs(1, 2);
Triples(x, y, z) :- Pairs(x, y), z == x + y;

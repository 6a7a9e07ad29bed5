Bad(x) :- nil(x);

KBad(x) :- nil(x);

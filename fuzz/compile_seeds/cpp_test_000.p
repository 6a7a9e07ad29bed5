à
      @Engine("psql");
      P(x) :- P(y);
      P(z);
      R(P(w));
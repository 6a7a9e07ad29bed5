Ùimport lib.util.S;
import app.util.T;
Q(x) :- S(x), T(x);
Ûimport lib.x.util.P;
import app.y.util.R;
Q(x) :- P(x), R(x);
import we\ird.P;
import q"u"o.R;
Q(x) :- P(x), R(x);
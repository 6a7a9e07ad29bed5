Q(x) :- (A(x) | B(x)), (C(x) | D(x));
R(1);
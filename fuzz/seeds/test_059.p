A(1);
Util_A(2);
B(x) :- A(x), Util_A(x);
Z(1);
Util_Z(2);
C(x) :- Z(x), Util_Z(x);
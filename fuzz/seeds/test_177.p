T(x) distinct :- A(x);
T(x) :- B(x);
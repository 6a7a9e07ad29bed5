T(s? += x) distinct :- A(x);
T(t? += x) distinct :- B(x);
¶T(s? += x) distinct :- A(x);
T(s? Max= x) distinct :- B(x);
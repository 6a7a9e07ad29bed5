Count(x, n? += 1) distinct :- A(x);
Count(x, n? += 1) distinct :- B(x);
Other(1);
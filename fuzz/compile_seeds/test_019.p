---
name: P
---
P(1);
R(x) :- P(x);
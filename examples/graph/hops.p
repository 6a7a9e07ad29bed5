# A library file that leaves a predicate to the program that imports it: docs/language.md
# (Functors) imports TwoHops and applies it to flights.
# The links TwoHops follows, declared by a rule that gives no rows (nil has none); a program
# gives its own with a functor, TwoHops(Link: ...).
Link(from:, to:) :- nil(from:, to:);
TwoHops(from:, to:) :- Link(from:, to: stop), Link(from: stop, to:);

# A functor makes a new predicate from the rules of another, with some predicates replaced.
Road(from: "a", to: "b");
Road(from: "b", to: "c");
Flight(from: "x", to: "y");
Flight(from: "y", to: "z");

TwoHops(from:, to:) :- Road(from:, to: stop), Road(from: stop, to:);

# The same two hops, made over flights instead of roads.
TwoFlights := TwoHops(Road: Flight);

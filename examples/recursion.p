# A predicate that reads itself is unfolded into a fixed number of steps: @Recursive sets how many.
Road(from: "a", to: "b");
Road(from: "b", to: "c");
Road(from: "c", to: "d");

@Recursive(Reaches, 6);
Reaches(from:, to:) distinct :- Road(from:, to:);
Reaches(from:, to:) distinct :- Reaches(from:, to: stop), Road(from: stop, to:);

# Who knows whom, and how far the acquaintance reaches.
Person(name: "ann", age: 34);
Person(name: "bob", age: 27);
Person(name: "cid", age: 41);

Knows("ann", "bob");
Knows("bob", "cid");

Adult(name:) :- Person(name:, age:), age >= 18;

Acquainted(a, b) :- Knows(a, b) | Knows(b, a);

FriendCount(name:, friends? += 1) distinct :- Acquainted(name, other);

# Who reaches whom through a chain of acquaintances.
@Recursive(Reaches, 8);
Reaches(a, b) distinct :- Knows(a, b);
Reaches(a, c) distinct :- Reaches(a, b), Knows(b, c);


Edge(1, 2); Edge(2, 3); Edge(3, 4); Edge(2, 5);
Person(name: "ann", age: 31); Person(name: "bob", age: 17); Person(name: "cy", age: 45);

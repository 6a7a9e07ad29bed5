# A library file: its predicates are imported by examples/imports.p.
Product(name: "lamp", price: 40);
Product(name: "desk", price: 120);
Discount(name: "desk", percent: 25);

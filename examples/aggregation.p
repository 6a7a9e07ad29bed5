# Aggregated columns (`name? Op= value`) make a distinct predicate: it groups by its other columns.
Sale(region: "north", item: "pen", amount: 3);
Sale(region: "north", item: "ink", amount: 5);
Sale(region: "south", item: "pen", amount: 4);
Sale(region: "south", item: "pen", amount: 6);

RegionTotal(region:, total? += amount, sales? += 1, biggest? Max= amount) distinct :-
  Sale(region:, amount:);

# Alone, `distinct` removes repeated rows.
Item(item:) distinct :- Sale(item:);

# A functional predicate has a value; records group named fields into one value.
Price(item: "pen", cents: 250);
Price(item: "ink", cents: 1200);

Euros(cents) = cents / 100;

Label(item:, label: {name: item, euros: Euros(cents)}) :- Price(item:, cents:);
Expensive(item:) :- Label(item:, label:), label.euros > 5;

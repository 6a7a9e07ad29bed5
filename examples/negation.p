# Negation (~) keeps the rows for which no match exists; `|` is a disjunction.
Person(name: "ann", city: "Oslo");
Person(name: "bob", city: "Rome");
Person(name: "cid", city: "Lima");
Owes(debtor: "bob", creditor: "ann");

DebtFree(name:) :- Person(name:), ~Owes(debtor: name);
Involved(name:) :- Owes(debtor: name) | Owes(creditor: name);

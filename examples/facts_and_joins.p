# Facts are rules without a body; a rule joins predicates on the variables they share.
Parent(parent: "ann", child: "bob");
Parent(parent: "bob", child: "cid");
Parent(parent: "bob", child: "dee");

Grandparent(grandparent:, grandchild:) :-
  Parent(parent: grandparent, child: middle),
  Parent(parent: middle, child: grandchild);

# Positional arguments: Sibling's columns are col0 and col1.
Sibling(a, b) :- Parent(parent: p, child: a), Parent(parent: p, child: b), a != b;

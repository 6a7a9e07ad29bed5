# Facts are rules without a body; a rule joins predicates on the variables they share.
Parent(parent: "ann", child: "bob");
Parent(parent: "bob", child: "cid");
Parent(parent: "bob", child: "dee");

Grandparent(grandparent:, grandchild:) :-
  Parent(parent: grandparent, child: middle),
  Parent(parent: middle, child: grandchild);

# `name:` is short for `name: name`: the column name holds the variable name.
Sibling(name:, sibling:) :-
  Parent(parent:, child: name), Parent(parent:, child: sibling), name != sibling;

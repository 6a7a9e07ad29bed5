Parsing:
P(;

[ Error ] Could not parse predicate call.

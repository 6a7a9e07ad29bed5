Parsing:
---
name: P
bad: [1, 2
---
P(1);

[ Error ] Invalid front matter YAML: did not find expected ',' or ']' while parsing a flow sequence.

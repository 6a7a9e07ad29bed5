Parsing:
---
name: x
P(1);

[ Error ] Front matter opened with `---` on the first line is never closed: end it with a `---` line.

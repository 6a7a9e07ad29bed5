---
name: P
bad: [1, 2
---
P(1);
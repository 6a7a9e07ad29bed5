---
name: Missing
---
P(1);
Q(2);
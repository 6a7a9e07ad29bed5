---
name: Limit
---
@Limit(P, 1);
P(1);
 ---
name: x
---
P(1);
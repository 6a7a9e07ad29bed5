---
name: x
---
---
name: x
---
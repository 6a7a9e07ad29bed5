---
name: Missing
---

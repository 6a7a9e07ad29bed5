---
name: Missing
---

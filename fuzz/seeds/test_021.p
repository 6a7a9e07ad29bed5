---
name: P
description: rows
---
P(1);
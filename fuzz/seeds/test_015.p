---
description: d
---
P(1);

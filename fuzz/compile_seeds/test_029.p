$---
title: x
---
P(;
---
title: x
---
P(;
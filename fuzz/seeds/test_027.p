---
title: t
name: Nope
---
P(1);
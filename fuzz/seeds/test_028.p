---
title: x
---

#---
title: x
---

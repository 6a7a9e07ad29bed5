---
name: Sq
---
Sq := Square(P);
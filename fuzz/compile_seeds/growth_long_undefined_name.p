	Pxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx(a: 1);
Q(a:) :- Pxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxz(a:), Fxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx(a:);

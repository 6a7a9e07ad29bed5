
F(a: 0, b: "s0", c: 0.5, d: true, e: "t0");
F(a: 1, b: "s1", c: 1.5, d: true, e: "t1");
F(a: 2, b: "s2", c: 2.5, d: true, e: "t2");
F(a: 3, b: "s3", c: 3.5, d: true, e: "t3");
F(a: 4, b: "s4", c: 4.5, d: true, e: "t4");
F(a: 5, b: "s5", c: 5.5, d: true, e: "t0");
F(a: 6, b: "s6", c: 6.5, d: true, e: "t1");
F(a: 7, b: "s7", c: 0.5, d: true, e: "t2");
F(a: 8, b: "s8", c: 1.5, d: true, e: "t3");
F(a: 9, b: "s9", c: 2.5, d: true, e: "t4");
F(a: 10, b: "s10", c: 3.5, d: true, e: "t0");
F(a: 11, b: "s11", c: 4.5, d: true, e: "t1");
G(a:, e:) :- F(a:, e:);

A(a: 1); B(b: 1); G(x) :- A(x);
F := p_x_x_x_x_x_x_x_x_x_x(B: A);

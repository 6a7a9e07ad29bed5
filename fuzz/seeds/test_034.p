;
P
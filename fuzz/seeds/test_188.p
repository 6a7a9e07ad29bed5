import
lib.P;
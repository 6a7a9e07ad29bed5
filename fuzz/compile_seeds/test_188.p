Ãimport
lib.P;
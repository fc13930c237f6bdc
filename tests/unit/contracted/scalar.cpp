// Compiled with contraction on: the no-FMA check must find what this becomes.
double contracted_scalar(double a, double b, double c) { return a * b + c; }

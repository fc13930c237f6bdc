// Compiled with contraction on: the no-FMA check must find what this becomes.
typedef double contracted_pair __attribute__((vector_size(16)));
contracted_pair contracted_vector(contracted_pair a, contracted_pair b, contracted_pair c) {
  return c - a * b;
}

// A C++ program of a project that installed vorta: the C interface as a C
// program sees it, and the C++ one beside it.
#include <cstdio>
#include <cstring>

#include "consumer.h"
#include "vorta/vorta.hpp"

namespace {

// vorta::solve and vorta_solve give the same bits.
template <int N>
void check_cxx_solve(std::uint64_t seed) {
  static corpus c;
  static answers from_c;
  make_corpus(&c, N, seed);
  if (solve_singly(&c, nullptr, 0, &from_c) != VORTA_OK) fail("single solves succeed", N);
  for (int k = 0; k < CORPUS; ++k) {
    vorta::Problem<N> p;
    std::memcpy(p.Q, c.Q + k * N * N, sizeof p.Q);
    std::memcpy(p.m, c.m + k * N, sizeof p.m);
    const vorta::Result<N> r = vorta::solve<N>(p);
    bool same = same_double(r.optval, from_c.status[k].optval) &&
                same_double(r.gap, from_c.status[k].gap) && r.steps == from_c.status[k].steps &&
                r.converged == from_c.status[k].converged;
    for (int i = 0; i < N; ++i) {
      same = same && same_double(r.t[i], from_c.t[k * N + i]) &&
             same_double(r.z[i], from_c.z[k * N + i]);
    }
    if (!same) {
      fail("vorta::solve has the bits of vorta_solve", N);
      return;
    }
  }
}

}  // namespace

int main() {
  check_c_interface();
  check_cxx_solve<1>(7);
  check_cxx_solve<2>(8);
  if (std::strcmp(vorta::version(), vorta_version()) != 0) fail("vorta::version() is vorta_version()", 0);
  // The library's exception is the program's type.
  vorta::Settings bad;
  bad.threads = -1;
  double Q[] = {1.0}, m[] = {1.0}, t[1];
  try {
    vorta::solve_batch<1>(1, Q, m, bad, t, nullptr, nullptr);
    fail("vorta::solve_batch throws for threads = -1", 1);
  } catch (const vorta::Error& e) {
    if (e.code() != vorta::Error::Code::bad_settings) fail("the error is bad_settings", 1);
  }
  std::printf("%s: vorta %s, %d failures\n", failures ? "FAILED" : "passed", vorta::version(), failures);
  return failures ? 1 : 0;
}

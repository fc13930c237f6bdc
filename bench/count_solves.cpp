// Runs the solver over a benchmark corpus so that callgrind can count the
// instructions of the solves alone (collection is toggled around each call):
//
//   valgrind --tool=callgrind --collect-atstart=no vorta_count N CORPUS EPS MAX_ITERS COUNT
//
// N is 2 or 1, CORPUS well or ill, EPS the stopping gap (0: never met),
// MAX_ITERS the iteration limit (-1: the default) and COUNT the number of
// problems. Prints the number of solves and of iterations performed.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/corpus.h"

namespace {

template <int N>
long run(bool ill, double eps, int max_iters, int count) {
  using I = vorta::bench::Instance<N>;
  const auto problems =
      vorta::bench::make_corpus<N>(ill ? vorta::bench::Corpus::ill : vorta::bench::Corpus::well);
  I::set_defaults();
  I::settings().verbose = 0;
  I::settings().eps = eps;
  if (max_iters >= 0) I::settings().max_iters = max_iters;
  long iterations = 0;
  for (int k = 0; k < count; ++k) {
    vorta::bench::load<N>(problems[static_cast<std::size_t>(k) % problems.size()]);
    CALLGRIND_TOGGLE_COLLECT;
    const int steps = I::solve();
    CALLGRIND_TOGGLE_COLLECT;
    iterations += steps;
  }
  return iterations;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s N well|ill EPS MAX_ITERS COUNT\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const bool ill = std::strcmp(argv[2], "ill") == 0;
  const double eps = std::atof(argv[3]);
  const int max_iters = std::atoi(argv[4]);
  const int count = std::atoi(argv[5]);
  const long iterations = n == 2 ? run<2>(ill, eps, max_iters, count)
                                 : run<1>(ill, eps, max_iters, count);
  std::printf("solves %d iterations %ld\n", count, iterations);
  return 0;
}

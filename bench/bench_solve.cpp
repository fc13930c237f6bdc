// Time per solve on fixed seeded corpora, per size, beside the closed-form
// floor and a peer solver timed by the same harness; bench/run.sh turns the
// medians into ratios.
//
//   floor/fnptr/nN          exact minimiser through a function pointer
//   floor/inline/nN         the same, inlined into the loop
//   waits/{floor,solve,quadprog}/nN
//                           the floor, a default solve (verbose 0) and the
//                           peer when every problem waits for the previous
//                           answer, as in a feedback loop (one call at a time:
//                           latency); the other timings let calls overlap
//   solve/nN/C/eE           data-only solves, default settings but verbose 0
//                           and eps 1e-E, corpus C (well or ill, bench/corpus.h);
//                           counters: mean and largest iteration count, share
//                           converged, share within 1e-6 of the exact minimiser
//   solve_setup/nN          set_defaults and verbose 0 before every solve
//   peer/quadprog/nN        a dual active-set solver on the well corpus (only
//                           when its library was found), with its accuracy
//   fixed_iters/nN/K        eps 0, max_iters K: the difference of K = 5 and
//                           K = 0, over 5, is the cost of one iteration
//   ldl_factor/nN, ldl_solve/nN   the named kernels, calls independent of each
//                           other (throughput)
//   batch/nN/eE/ISA/C/T     vorta::solve_batch (array form) on the first C
//                           problems of the well corpus, eps 1e-E, VORTA_ISA =
//                           ISA, settings.threads T; counter ns_per_problem,
//                           and lane_util: lane-iterations that advanced a
//                           problem over all lane-iterations run
//   batch/nN/eE/single/C    vorta::solve on each of the same problems
//   batch/nN/exact/ISA/C/T  the same batches with method exact
//   stream/nN/C/T           the bytes such a batch reads and writes (Q, m;
//                           t, z, status), moved by a plain loop on T threads
//                           (0: one per processor): the floor of the exact batch
//   solve_exact_c/nN        one vorta_solve with method exact per call
//   chain/...               one operation or kernel whose input waits for the
//                           previous result (latency): add, mul, div, the link
//                           that chains the kernels (a multiply and an add), the
//                           factor, the solve and the product with K
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.h"
#include "api/counted.h"
#include "bench/peer_quadprog.h"
#include "tests/support/isa_scope.h"
#include "vorta/vorta.h"

namespace {

using vorta::bench::closed_form;
using vorta::bench::Corpus;
using vorta::bench::floor_t;
using vorta::bench::Instance;
using vorta::bench::load;
using vorta::bench::make_corpus;
using vorta::bench::Problem;

template <int N>
const std::vector<Problem<N>>& corpus(Corpus c) {
  static const auto well_corpus = make_corpus<N>(Corpus::well);
  static const auto ill_corpus = make_corpus<N>(Corpus::ill);
  return c == Corpus::ill ? ill_corpus : well_corpus;
}

using Routine = std::int32_t (*)();

// One harness for every timed call: load the next problem, call through an
// opaque pointer, and let nothing be kept in registers across calls. With an
// answer to wait for, the next problem's m[0] becomes m[0] + 0 * the previous
// answer's t[0]: its value is unchanged, but no call can start before the one
// before it has finished.
template <int N>
void time_calls(benchmark::State& state, const std::vector<Problem<N>>& problems, Routine fn,
                const double* answer = nullptr) {
  // Read from memory at every call: the compiler cannot see what is called.
  // (DoNotOptimize on the pointer let GCC 12 reuse its stack slot.)
  volatile Routine f = fn;
  double previous = 0.0;
  std::size_t k = 0;
  for (auto _ : state) {
    load<N>(problems[k]);
    if (answer != nullptr) Instance<N>::params().m[0] = problems[k].m[0] + 0.0 * previous;
    benchmark::DoNotOptimize(f());
    benchmark::ClobberMemory();
    if (answer != nullptr) previous = answer[0];
    if (++k == problems.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <int N>
void quiet_defaults(double eps) {
  using I = Instance<N>;
  I::set_defaults();
  I::settings().verbose = 0;
  I::settings().eps = eps;
}

template <int N>
void floor_fnptr(benchmark::State& state) {
  time_calls<N>(state, corpus<N>(Corpus::well), closed_form<N>);
}

template <int N>
void floor_waits(benchmark::State& state) {
  time_calls<N>(state, corpus<N>(Corpus::well), closed_form<N>, floor_t<N>);
}

template <int N>
void floor_inline(benchmark::State& state) {
  const auto& problems = corpus<N>(Corpus::well);
  std::size_t k = 0;
  for (auto _ : state) {
    load<N>(problems[k]);
    benchmark::DoNotOptimize(closed_form<N>());
    benchmark::ClobberMemory();
    if (++k == problems.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Largest deviation from the exact minimiser over the entries of t.
template <int N>
double deviation(const Problem<N>& p, const double* t) {
  const auto exact = vorta::testing::exact_minimiser(p);
  double dev = 0.0;
  for (int i = 0; i < N; ++i) dev = std::max(dev, std::fabs(t[i] - exact[i]));
  return dev;
}

// Untimed pass over the corpus with the current settings.
template <int N>
void accuracy_counters(benchmark::State& state, const std::vector<Problem<N>>& problems) {
  using I = Instance<N>;
  long total = 0;
  int largest = 0;
  int converged = 0;
  int within = 0;
  for (const auto& p : problems) {
    load<N>(p);
    const int steps = I::solve();
    total += steps;
    largest = std::max(largest, steps);
    converged += I::work().converged;
    within += deviation<N>(p, I::vars().t) <= 1e-6;
  }
  const double count = static_cast<double>(problems.size());
  state.counters["iters_mean"] = static_cast<double>(total) / count;
  state.counters["iters_max"] = largest;
  state.counters["converged"] = converged / count;
  state.counters["within_1e-6"] = within / count;
}

template <int N>
void solve_data_only(benchmark::State& state, Corpus c, double eps) {
  quiet_defaults<N>(eps);
  time_calls<N>(state, corpus<N>(c), Instance<N>::solve);
  accuracy_counters<N>(state, corpus<N>(c));
}

template <int N>
void solve_waits(benchmark::State& state) {
  quiet_defaults<N>(1e-4);
  time_calls<N>(state, corpus<N>(Corpus::well), Instance<N>::solve,
                        Instance<N>::work().iterate);
}

template <int N>
std::int32_t solve_after_defaults() {
  quiet_defaults<N>(1e-4);
  return Instance<N>::solve();
}

template <int N>
void solve_with_setup(benchmark::State& state) {
  time_calls<N>(state, corpus<N>(Corpus::well), solve_after_defaults<N>);
}

template <int N>
void peer_quadprog(benchmark::State& state) {
  const auto& problems = corpus<N>(Corpus::well);
  time_calls<N>(state, problems, vorta::bench::quadprog_solve<N>);
  int within = 0;
  int failed = 0;
  for (const auto& p : problems) {
    load<N>(p);
    vorta::bench::quadprog_solve<N>();
    failed += vorta::bench::quadprog_ierr<N> != 0;
    within += deviation<N>(p, vorta::bench::quadprog_t<N>) <= 1e-6;
  }
  state.counters["within_1e-6"] = within / static_cast<double>(problems.size());
  state.counters["failed"] = failed;
}

template <int N>
void peer_quadprog_waits(benchmark::State& state) {
  time_calls<N>(state, corpus<N>(Corpus::well), vorta::bench::quadprog_solve<N>,
                        vorta::bench::quadprog_t<N>);
}

template <int N>
void fixed_iters(benchmark::State& state) {
  quiet_defaults<N>(0.0);
  Instance<N>::settings().max_iters = static_cast<std::int32_t>(state.range(0));
  time_calls<N>(state, corpus<N>(Corpus::well), Instance<N>::solve);
}

// A matrix from the middle of a solve: the third iteration's KKT.
template <int N>
void mid_solve_state() {
  quiet_defaults<N>(0.0);
  Instance<N>::settings().max_iters = 2;
  load<N>(corpus<N>(Corpus::well)[0]);
  Instance<N>::solve();
  auto& w = Instance<N>::work();
  for (int i = 0; i < N; ++i) w.z_over_s[i] = w.z[i] / w.s[i];
  w.zz_diag = 0.0;
  Instance<N>::fill_KKT();
  Instance<N>::ldl_factor();
}

template <int N>
void ldl_factor(benchmark::State& state) {
  mid_solve_state<N>();
  auto f = Instance<N>::ldl_factor;
  benchmark::DoNotOptimize(f);
  for (auto _ : state) {
    f();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

template <int N>
void ldl_solve(benchmark::State& state) {
  mid_solve_state<N>();
  auto& w = Instance<N>::work();
  for (int i = 0; i < 3 * N; ++i) w.rhs[i] = 1.0 + i;
  auto f = Instance<N>::ldl_solve;
  benchmark::DoNotOptimize(f);
  for (auto _ : state) {
    f(w.rhs, w.dir_aff);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Hides a value from the optimiser while leaving it in its register, so that
// a chain of dependent operations is timed without a trip through memory.
inline void keep(double& v) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm volatile("" : "+x"(v));
#else
  benchmark::DoNotOptimize(v);
#endif
}

void chain_add(benchmark::State& state) {
  double x = 1.5;
  double y = 1e-300;
  keep(y);
  for (auto _ : state) {
    x = x + y;
    keep(x);
  }
}

void chain_mul(benchmark::State& state) {
  double x = 1.5;
  double y = 1.0000001;
  keep(y);
  for (auto _ : state) {
    x = x * y;
    keep(x);
  }
}

void chain_div(benchmark::State& state) {
  double x = 1.5;
  double y = 1.0000001;
  keep(y);
  for (auto _ : state) {
    x = x / y;
    keep(x);
  }
}

// The link of the kernel chains below: the next input becomes base + 0 *
// the previous output, a true dependency that leaves the value unchanged.
void chain_link(benchmark::State& state) {
  double x = 1.5;
  const double base = 1.5;
  for (auto _ : state) {
    x = base + 0.0 * x;
    keep(x);
  }
}

// The first pivot of the next factor waits for the last reciprocal: the
// whole chain of pivots, plus the link.
template <int N>
void chain_factor(benchmark::State& state) {
  mid_solve_state<N>();
  double K[Instance<N>::kkt_nnz];
  std::copy(std::begin(Instance<N>::work().KKT), std::end(Instance<N>::work().KKT), K);
  double L[Instance<N>::l_nnz];
  double d[3 * N];
  double inv_d[3 * N];
  const double first = K[0];
  for (auto _ : state) {
    Instance<N>::factor_values(K, 1e-7, L, d, inv_d);
    K[0] = first + 0.0 * inv_d[3 * N - 1];
    keep(K[0]);
  }
}

// Every entry of the next right-hand side waits for the entry of the solution
// at the same place, so the longest path through the sweeps is timed.
template <int N>
void chain_solve(benchmark::State& state) {
  mid_solve_state<N>();
  const auto& w = Instance<N>::work();
  double b[3 * N];
  double x[3 * N];
  double base[3 * N];
  for (int i = 0; i < 3 * N; ++i) base[i] = b[i] = 1.0 + i;
  for (auto _ : state) {
    Instance<N>::solve_values(w.L, w.inv_d, b, x);
    for (int i = 0; i < 3 * N; ++i) {
      b[i] = base[i] + 0.0 * x[i];
      keep(b[i]);
    }
  }
}

template <int N>
void chain_multiply(benchmark::State& state) {
  mid_solve_state<N>();
  const auto& w = Instance<N>::work();
  double v[3 * N];
  double out[3 * N];
  double base[3 * N];
  for (int i = 0; i < 3 * N; ++i) base[i] = v[i] = 1.0 + i;
  for (auto _ : state) {
    Instance<N>::multiply_values(w.KKT, out, v);
    for (int i = 0; i < 3 * N; ++i) {
      v[i] = base[i] + 0.0 * out[i];
      keep(v[i]);
    }
  }
}

// The well corpus as the arrays of a batch.
template <int N>
struct BatchInput {
  std::vector<double> Q, m, t, z;
  std::vector<vorta::Status> status;
};

template <int N>
const BatchInput<N>& batch_input() {
  static const BatchInput<N> input = [] {
    const auto problems = make_corpus<N>(Corpus::well, 1000000);
    BatchInput<N> in;
    for (const auto& p : problems) {
      in.Q.insert(in.Q.end(), p.Q.begin(), p.Q.end());
      in.m.insert(in.m.end(), p.m.begin(), p.m.end());
    }
    return in;
  }();
  return input;
}

// Items and ns per problem for a benchmark that solves `count` problems an
// iteration.
void count_problems(benchmark::State& state, std::size_t count) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.counters["ns_per_problem"] = benchmark::Counter(
      static_cast<double>(count) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <int N>
void batch(benchmark::State& state, double eps, const char* isa) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto& in = batch_input<N>();
  std::vector<double> t(count * N), z(count * N);
  std::vector<vorta::Status> status(count);
  vorta::Settings s;
  s.eps = eps;
  s.threads = static_cast<std::int32_t>(state.range(1));
  const vorta::testing::IsaScope scope(isa);
  vorta::batch::BatchStats stats{0, 0};
  try {
    for (auto _ : state) {
      stats = vorta::solve_batch_counted<N>(count, in.Q.data(), in.m.data(), s, t.data(),
                                                  z.data(), status.data());
      benchmark::ClobberMemory();
    }
  } catch (const vorta::Error& e) {
    state.SkipWithError(e.what());
  }
  count_problems(state, count);
  state.counters["lane_util"] =
      stats.lane_iterations == 0
          ? 0.0
          : static_cast<double>(stats.useful_iterations) / static_cast<double>(stats.lane_iterations);
}

template <int N>
void batch_single(benchmark::State& state, double eps) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto& in = batch_input<N>();
  vorta::Settings s;
  s.eps = eps;
  std::vector<vorta::Result<N>> out(count);
  for (auto _ : state) {
    for (std::size_t k = 0; k < count; ++k) {
      vorta::Problem<N> p;
      std::memcpy(p.Q, &in.Q[k * N * N], sizeof p.Q);
      std::memcpy(p.m, &in.m[k * N], sizeof p.m);
      out[k] = vorta::solve<N>(p, s);
    }
    benchmark::ClobberMemory();
  }
  count_problems(state, count);
}

// The exact method on the same batch input (threads: range 1).
template <int N>
void batch_exact(benchmark::State& state, const char* isa) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto& in = batch_input<N>();
  std::vector<double> t(count * N), z(count * N);
  std::vector<vorta::Status> status(count);
  vorta::Settings s;
  s.method = vorta::method_exact;
  s.threads = static_cast<std::int32_t>(state.range(1));
  const vorta::testing::IsaScope scope(isa);
  try {
    for (auto _ : state) {
      vorta::solve_batch<N>(count, in.Q.data(), in.m.data(), s, t.data(), z.data(), status.data());
      benchmark::ClobberMemory();
    }
  } catch (const vorta::Error& e) {
    state.SkipWithError(e.what());
  }
  count_problems(state, count);
}

// The floor of a batch that reads Q and m and writes t, z and the status:
// the same bytes moved by a plain loop, on range 1 threads (0: one per
// processor), in contiguous parts as a batch splits.
template <int N>
void stream_part(const double* Q, const double* m, double* t, double* z, vorta::Status* status,
                 std::size_t begin, std::size_t end) {
  for (std::size_t k = begin; k < end; ++k) {
    for (int i = 0; i < N; ++i) {
      t[k * N + i] = m[k * N + i];
      z[k * N + i] = Q[k * N * N + i];
    }
    status[k] = vorta::Status{Q[k * N * N + N * N - 1], m[k * N], 0, 1};
  }
}

template <int N>
void stream(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto& in = batch_input<N>();
  std::vector<double> t(count * N), z(count * N);
  std::vector<vorta::Status> status(count);
  const int parts = state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency())
                                        : static_cast<int>(state.range(1));
  for (auto _ : state) {
    if (parts == 1) {
      stream_part<N>(in.Q.data(), in.m.data(), t.data(), z.data(), status.data(), 0, count);
    } else {
      std::vector<std::thread> threads;
      for (int i = 0; i < parts; ++i) {
        threads.emplace_back([&, i] {
          stream_part<N>(in.Q.data(), in.m.data(), t.data(), z.data(), status.data(),
                         count * i / parts, count * (i + 1) / parts);
        });
      }
      for (auto& th : threads) th.join();
    }
    benchmark::ClobberMemory();
  }
  count_problems(state, count);
}

// One vorta_solve with the exact method per call, on the well corpus.
template <int N>
void solve_exact_c(benchmark::State& state) {
  const auto& problems = corpus<N>(Corpus::well);
  vorta_settings s;
  vorta_default_settings(&s);
  s.method = VORTA_METHOD_EXACT;
  double t[N], z[N];
  vorta_status status;
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vorta_solve(N, problems[k].Q.data(), problems[k].m.data(), &s, t, z, &status));
    benchmark::ClobberMemory();
    if (++k == problems.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <int N>
void register_batches() {
  const std::string n = "n" + std::to_string(N);
  for (int e : {4, 8}) {
    const double eps = std::pow(10.0, -e);
    const std::string prefix = "batch/" + n + "/e" + std::to_string(e) + "/";
    benchmark::RegisterBenchmark((prefix + "single").c_str(),
                                 [eps](benchmark::State& s) { batch_single<N>(s, eps); })
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    for (const char* isa : {"scalar", "sse2", "avx2", "avx512"}) {
      auto* b = benchmark::RegisterBenchmark((prefix + isa).c_str(), [eps, isa](benchmark::State& s) {
        batch<N>(s, eps, isa);
      });
      b->Args({100000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
      if (std::string(isa) == "avx2") b->Args({100000, 0})->Args({1000000, 1})->Args({1000000, 0});
    }
  }
  for (const char* isa : {"scalar", "sse2", "avx2", "avx512"}) {
    auto* b = benchmark::RegisterBenchmark(("batch/" + n + "/exact/" + isa).c_str(),
                                           [isa](benchmark::State& s) { batch_exact<N>(s, isa); });
    b->Args({100000, 1})->UseRealTime();
    if (std::string(isa) == "avx2" || std::string(isa) == "avx512") {
      b->Args({100000, 0})->Args({1000000, 1})->Args({1000000, 0});
    }
  }
  benchmark::RegisterBenchmark(("stream/" + n).c_str(), stream<N>)
      ->Args({100000, 1})
      ->Args({1000000, 1})
      ->Args({1000000, 0})
      ->UseRealTime();
  benchmark::RegisterBenchmark(("solve_exact_c/" + n).c_str(), solve_exact_c<N>);
  // Where threads start to pay: two threads against one on small batches.
  for (int count : {1024, 2048, 4096, 16384}) {
    benchmark::RegisterBenchmark(("batch/" + n + "/e4/avx2").c_str(), [](benchmark::State& s) {
      batch<N>(s, 1e-4, "avx2");
    })->Args({count, 1})->Args({count, 2})->UseRealTime();
  }
}

// The floor must be the exact minimiser, or the ratios mean nothing.
template <int N>
bool floor_is_exact() {
  for (const auto& p : corpus<N>(Corpus::well)) {
    load<N>(p);
    closed_form<N>();
    const auto exact = vorta::testing::exact_minimiser(p);
    for (int i = 0; i < N; ++i) {
      if (std::fabs(floor_t<N>[i] - exact[i]) > 1e-9 * (1.0 + std::fabs(exact[i]))) {
        std::fprintf(stderr, "closed form differs from the reference (n = %d)\n", N);
        return false;
      }
    }
  }
  return true;
}

template <int N>
void register_size() {
  const std::string n = "n" + std::to_string(N);
  benchmark::RegisterBenchmark(("floor/fnptr/" + n).c_str(), floor_fnptr<N>);
  benchmark::RegisterBenchmark(("floor/inline/" + n).c_str(), floor_inline<N>);
  for (Corpus c : {Corpus::well, Corpus::ill}) {
    for (int e : {4, 6, 8, 10}) {
      const std::string name =
          "solve/" + n + "/" + vorta::bench::name(c) + "/e" + std::to_string(e);
      const double eps = std::pow(10.0, -e);
      benchmark::RegisterBenchmark(name.c_str(), [c, eps](benchmark::State& s) {
        solve_data_only<N>(s, c, eps);
      });
    }
  }
  benchmark::RegisterBenchmark(("solve_setup/" + n).c_str(), solve_with_setup<N>);
  benchmark::RegisterBenchmark(("waits/floor/" + n).c_str(), floor_waits<N>);
  benchmark::RegisterBenchmark(("waits/solve/" + n).c_str(), solve_waits<N>);
  if (vorta::bench::qpgen2 != nullptr) {
    benchmark::RegisterBenchmark(("peer/quadprog/" + n).c_str(), peer_quadprog<N>);
    benchmark::RegisterBenchmark(("waits/quadprog/" + n).c_str(), peer_quadprog_waits<N>);
  }
  benchmark::RegisterBenchmark(("fixed_iters/" + n).c_str(), fixed_iters<N>)->Arg(0)->Arg(5);
  benchmark::RegisterBenchmark(("ldl_factor/" + n).c_str(), ldl_factor<N>);
  benchmark::RegisterBenchmark(("ldl_solve/" + n).c_str(), ldl_solve<N>);
  benchmark::RegisterBenchmark(("chain/factor/" + n).c_str(), chain_factor<N>);
  benchmark::RegisterBenchmark(("chain/solve/" + n).c_str(), chain_solve<N>);
  benchmark::RegisterBenchmark(("chain/multiply/" + n).c_str(), chain_multiply<N>);
}

}  // namespace

int main(int argc, char** argv) {
  if (!floor_is_exact<2>() || !floor_is_exact<1>()) return 1;
  vorta::bench::qpgen2 = vorta::bench::load_qpgen2();
  benchmark::RegisterBenchmark("chain/add", chain_add);
  benchmark::RegisterBenchmark("chain/mul", chain_mul);
  benchmark::RegisterBenchmark("chain/div", chain_div);
  benchmark::RegisterBenchmark("chain/link", chain_link);
  register_size<2>();
  register_size<1>();
  register_batches<2>();
  register_batches<1>();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

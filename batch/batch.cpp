// A batch: the checks, the choice of instruction set, and the split into
// contiguous parts on threads of our own. Nothing here throws or allocates:
// the plug-ins run it in frames that a host's error exit may unwind, and
// they take nothing of the C++ runtime.
#include "batch/batch.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "solver/settings_table.h"
#include "solver/solver.h"
#include "batch/threads.h"

#if defined(VORTA_LANES_X86)
#include <cpuid.h>
#endif


namespace vorta::batch {

namespace {

// The instruction sets a batch can run on, best last.
enum class Isa { scalar, sse2, avx2, avx512, neon };

struct IsaName {
  const char* name;
  Isa isa;
};

// Those built into this binary.
constexpr IsaName isa_names[] = {
    {"scalar", Isa::scalar},
#if defined(VORTA_LANES_X86)
    {"sse2", Isa::sse2},
    {"avx2", Isa::avx2},
    {"avx512", Isa::avx512},
#elif defined(VORTA_LANES_NEON)
    {"neon", Isa::neon},
#endif
};

// Their names as a constant: the plug-ins take nothing of the C++ runtime,
// which a static built at run time would need.
struct NameList {
  char text[64];
};
constexpr NameList list_built() {
  NameList out{};
  std::size_t at = 0;
  for (const IsaName& n : isa_names) {
    if (at != 0) {
      out.text[at++] = ',';
      out.text[at++] = ' ';
    }
    for (const char* c = n.name; *c != '\0'; ++c) out.text[at++] = *c;
  }
  return out;
}
constexpr NameList built_names = list_built();

#if defined(VORTA_LANES_X86)
// The operating system saves the opmask and all 32 ZMM registers (XCR0 bits
// 5-7) besides SSE and AVX state (bits 1-2). GCC 12's and Clang's runtimes
// check this inside __builtin_cpu_supports as well, but not every
// compiler's does, so it is checked here.
bool os_saves_avx512_state() {
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0xe6u) == 0xe6u;
}
#endif

// The fixed sentence of isa_error_sentence, built from the names above.
struct Sentence {
  char text[192];
};
constexpr Sentence isa_sentence_of(const char* head) {
  Sentence s{};
  std::size_t k = 0;
  for (const char* c = head; *c != '\0'; ++c) s.text[k++] = *c;
  bool first = true;
  for (const IsaName& n : isa_names) {
    if (!first) s.text[k++] = ',', s.text[k++] = ' ';
    first = false;
    for (const char* c = n.name; *c != '\0'; ++c) s.text[k++] = *c;
  }
  s.text[k++] = ')';
  return s;
}
constexpr Sentence isa_sentence =
    isa_sentence_of(
        "VORTA_ISA names an instruction set not built in, or one this processor does not run (built: ");

bool processor_asked(Isa isa) {
#if defined(VORTA_LANES_X86)
  if (isa == Isa::avx2) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }
  if (isa == Isa::avx512) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           os_saves_avx512_state();
  }
#endif
  (void)isa;
  return true;
}

// Asked once per process: cpuid traps to the hypervisor in a virtual
// machine (some microseconds a call), which a small batch would pay each
// time. Threads that race here store the same value; the atomic is
// constant-initialised, so no guard of the C++ runtime is needed.
bool processor_runs(Isa isa) {
  static std::atomic<unsigned> known{0};  // bit 31: asked
  unsigned bits = known.load(std::memory_order_relaxed);
  if (bits == 0) {
    bits = 1u << 31;
    for (const IsaName& n : isa_names) {
      if (processor_asked(n.isa)) bits |= 1u << static_cast<unsigned>(n.isa);
    }
    known.store(bits, std::memory_order_relaxed);
  }
  return (bits >> static_cast<unsigned>(isa) & 1u) != 0;
}

void say(BatchReport* report, BatchError error, const char* format, ...)
    VORTA_PRINTF_FORMAT(3, 4);
void say(BatchReport* report, BatchError error, const char* format, ...) {
  report->error = error;
  va_list args;
  va_start(args, format);
  std::vsnprintf(report->message, sizeof report->message, format, args);
  va_end(args);
}

// ASCII letters without regard to case (the C library's way depends on
// the locale, and has another name on Windows).
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The names of those this processor runs, comma-separated.
void list_runnable(char* out, std::size_t size) {
  out[0] = '\0';
  for (const IsaName& n : isa_names) {
    if (!processor_runs(n.isa)) continue;
    if (out[0] != '\0') std::strncat(out, ", ", size - std::strlen(out) - 1);
    std::strncat(out, n.name, size - std::strlen(out) - 1);
  }
}

// VORTA_ISA, read at every call, or else the best this processor runs.
const IsaName* chosen_isa(BatchReport* report) {
  const char* wanted = std::getenv("VORTA_ISA");
  if (wanted == nullptr || *wanted == '\0') {
    const IsaName* best = &isa_names[0];
    for (const IsaName& n : isa_names) {
      if (processor_runs(n.isa)) best = &n;
    }
    return best;
  }
  const IsaName* named = nullptr;
  for (const IsaName& n : isa_names) {
    if (same_name(n.name, wanted)) named = &n;
  }
  if (named != nullptr && processor_runs(named->isa)) return named;
  const char* built = built_names.text;
  char valid[sizeof built_names.text];
  list_runnable(valid, sizeof valid);
  if (named != nullptr) {
    say(report, BatchError::bad_isa,
        "VORTA_ISA=%.64s names an instruction set this processor does not run; valid: %s", wanted,
        valid);
  } else if (std::strcmp(built, valid) == 0) {
    say(report, BatchError::bad_isa,
        "VORTA_ISA=%.64s is not an instruction set built into this binary; built: %s", wanted, built);
  } else {
    say(report, BatchError::bad_isa,
        "VORTA_ISA=%.64s is not an instruction set built into this binary; built: %s; valid: %s",
        wanted, built, valid);
  }
  return nullptr;
}

// The single solve's steps, one problem after another.
template <int N>
VORTA_FLATTEN void batch_scalar(const BatchJob& job, const core::records::Settings& s, std::size_t begin,
                                std::size_t end, BatchStats& stats) {
  if (job.method == vorta::method_exact) {
    for (std::size_t k = begin; k < end; ++k) {
      core::ExactPoint<N, double> e;
      core::exact_point_of_one<N>(in_at<double>(job.Q, job.Q_stride, k),
                                  in_at<double>(job.m, job.m_stride, k), e);
      put_result<N>(job, k, e.t, e.z, e.optval, core::exact_gap<N>(e), 0, e.valid ? 1 : 0);
    }
    return;
  }
  for (std::size_t k = begin; k < end; ++k) {
    core::records::Params<N> p;
    const double* Q = in_at<double>(job.Q, job.Q_stride, k);
    const double* m = in_at<double>(job.m, job.m_stride, k);
    for (int i = 0; i < N * N; ++i) p.Q[i] = Q[i];
    for (int i = 0; i < N; ++i) p.m[i] = m[i];
    core::records::Work<N> w;
    core::prepare(w, p);
    bool stopped;
    const std::int32_t steps = core::run(w, p, s, core::Silent{}, &stopped);
    const double optval = stopped ? w.optval : core::eval_objv(w, p);
    const double gap = steps > 0 ? w.gap : core::eval_gap(w);
    put_result<N>(job, k, w.iterate, w.iterate + 2 * N, optval, gap, steps, w.converged);
    stats.lane_iterations += static_cast<std::uint64_t>(steps);
    stats.useful_iterations += static_cast<std::uint64_t>(steps);
  }
}

template <int N>
BatchRunner runner_for(Isa isa) {
  switch (isa) {
#if defined(VORTA_LANES_X86)
    case Isa::sse2:
      return N == 1 ? batch_sse2_n1 : batch_sse2_n2;
    case Isa::avx2:
      return N == 1 ? batch_avx2_n1 : batch_avx2_n2;
    case Isa::avx512:
      return N == 1 ? batch_avx512_n1 : batch_avx512_n2;
#elif defined(VORTA_LANES_NEON)
    case Isa::neon:
      return N == 1 ? batch_neon_n1 : batch_neon_n2;
#endif
    default:
      return batch_scalar<N>;
  }
}

// Starting a thread costs some 20 to 45 us here (AMD EPYC, 15 cores), about
// 200 problems of n = 2 on one thread; at this many problems per thread the
// starts cost a few percent (bench: batch/nN/e4/avx2/C/2 against C/1). A
// problem of n = 1 takes half the time of one of n = 2.
template <int N>
constexpr std::size_t min_problems_per_thread = N == 2 ? 2048 : 4096;
// The exact method takes some 5 ns a problem, so a thread's start (here
// nearer 50 us, serial on the caller's thread: a batch of 4096 on two threads
// against one) weighs on it as 10^4 problems do. T threads then take about
// T + count / T such units, least at T = sqrt(count / 10^4): 3 threads for
// 10^5 problems, 10 for 10^6, where the memory's bandwidth is the limit
// from about 8 on (bench: batch/n2/exact/avx2/1000000/0 against stream).
constexpr std::size_t exact_problems_per_start = 12000;
// Parts of a batch: each a contiguous range on a thread of its own.
template <int N>
int thread_count(std::size_t count, std::int32_t threads, std::int32_t method) {
  std::size_t n;
  if (threads == 0 && method == vorta::method_exact) {
    const std::size_t q = count / exact_problems_per_start;
    n = 1;
    if (q >= 4) {
      const std::size_t cores = static_cast<std::size_t>(processor_count());
      while (n < cores && (n + 1) * (n + 1) <= q) ++n;
    }
  } else if (threads == 0) {
    n = count / min_problems_per_thread<N>;
    // Asking for the processors costs microseconds: only when it may matter.
    if (n > 1) {
      const std::size_t cores = static_cast<std::size_t>(processor_count());
      if (n > cores) n = cores;
    }
  } else {
    n = count < static_cast<std::size_t>(threads) ? count : static_cast<std::size_t>(threads);
  }
  if (n > static_cast<std::size_t>(max_threads)) n = max_threads;
  return n < 1 ? 1 : static_cast<int>(n);
}

struct Parts {
  BatchRunner runner;
  const BatchJob* job;
  const core::records::Settings* settings;
  std::size_t count;
  int parts;
  BatchStats* stats;
};

void run_part(void* context, int i) {
  const Parts& c = *static_cast<const Parts*>(context);
  c.runner(*c.job, *c.settings, part_begin(c.count, i, c.parts), part_begin(c.count, i + 1, c.parts),
           c.stats[i]);
}

}  // namespace

const char* batch_isa_name(BatchReport* report) {
  report->error = BatchError::none;
  report->message[0] = '\0';
  const IsaName* isa = chosen_isa(report);
  return isa != nullptr ? isa->name : nullptr;
}

const char* isa_error_sentence() { return isa_sentence.text; }

template <int N>
BatchError run_batch(std::size_t count, const BatchJob& job_in, const vorta::Settings& settings,
                     BatchStats* stats, BatchReport* report) {
  report->error = BatchError::none;
  report->message[0] = '\0';
  if (stats != nullptr) *stats = BatchStats{0, 0};
  if (core::records::out_of_range_message(settings, report->message, sizeof report->message)) {
    report->error = BatchError::bad_settings;
    return report->error;
  }
  const IsaName* isa = chosen_isa(report);
  if (isa == nullptr) return report->error;
  if (count == 0) return BatchError::none;
  BatchJob job = job_in;
  job.method = settings.method;

  const core::records::Settings s = core::records::silent_settings(settings);
  const BatchRunner runner = runner_for<N>(isa->isa);
  const int parts = thread_count<N>(count, settings.threads, settings.method);
  BatchStats part_stats[max_threads];
  for (int i = 0; i < parts; ++i) part_stats[i] = BatchStats{0, 0};
  if (parts == 1) {
    runner(job, s, 0, count, part_stats[0]);
  } else {
    Parts context{runner, &job, &s, count, parts, part_stats};
    run_on_threads(parts, run_part, &context);
  }
  if (stats != nullptr) {
    for (int i = 0; i < parts; ++i) {
      stats->lane_iterations += part_stats[i].lane_iterations;
      stats->useful_iterations += part_stats[i].useful_iterations;
    }
  }
  return BatchError::none;
}

template BatchError run_batch<1>(std::size_t, const BatchJob&, const vorta::Settings&, BatchStats*,
                                 BatchReport*);
template BatchError run_batch<2>(std::size_t, const BatchJob&, const vorta::Settings&, BatchStats*,
                                 BatchReport*);

template <int N>
int threads_for(std::size_t count, const vorta::Settings& settings) {
  return thread_count<N>(count, settings.threads, settings.method);
}
template int threads_for<1>(std::size_t, const vorta::Settings&);
template int threads_for<2>(std::size_t, const vorta::Settings&);

}  // namespace vorta::batch

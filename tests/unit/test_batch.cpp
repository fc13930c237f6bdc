// Batches against the single solve: every problem of a batch must get the
// bits of vorta::solve on it, whatever the instruction set (VORTA_ISA), the
// thread count, the batch size and the array form.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/mixed.h"
#if defined(__GLIBC__)
#include <pthread.h>
#endif

#include "batch/threads.h"
#include "tests/support/bits.h"
#include "tests/support/isa_scope.h"
#include "tests/support/problems.h"
#include "vorta/vorta.hpp"

namespace {

using vorta::testing::mixed_problems;
using vorta::testing::settings_cases;
using vorta::testing::SettingsCase;
using vorta::testing::IsaScope;
using vorta::testing::random_problem;
using vorta::testing::same_bits;
using vorta::testing::SplitMix;

// The instruction sets this machine runs, the automatic choice first.
std::vector<const char*> isas() {
  std::vector<const char*> out{nullptr};
  for (const char* name : {"scalar", "sse2", "avx2", "avx512", "neon"}) {
    IsaScope scope(name);
    try {
      EXPECT_STREQ(vorta::batch_isa(), name);
      out.push_back(name);
    } catch (const vorta::Error&) {
    }
  }
  return out;
}

std::string isa_label(const char* isa) { return isa == nullptr ? "(best)" : isa; }

// The array form's inputs: Q and m of every problem one after another, with
// `spare` entries past the end of each.
template <int N>
std::pair<std::vector<double>, std::vector<double>> arrays_of(
    const std::vector<vorta::Problem<N>>& problems, std::size_t spare = 0) {
  std::vector<double> Q(problems.size() * N * N + spare), m(problems.size() * N + spare);
  for (std::size_t k = 0; k < problems.size(); ++k) {
    std::memcpy(&Q[k * N * N], problems[k].Q, sizeof problems[k].Q);
    std::memcpy(&m[k * N], problems[k].m, sizeof problems[k].m);
  }
  return {Q, m};
}


template <int N>
std::vector<vorta::Result<N>> single_solves(const std::vector<vorta::Problem<N>>& problems,
                                            const vorta::Settings& s) {
  std::vector<vorta::Result<N>> out;
  out.reserve(problems.size());
  for (const auto& p : problems) out.push_back(vorta::solve<N>(p, s));
  return out;
}

// The first difference, or an empty string.
template <int N>
std::string differs(const vorta::Result<N>& want, const double* t, const double* z,
                    const vorta::Status* status) {
  for (int i = 0; i < N; ++i) {
    if (!same_bits(want.t[i], t[i])) return "t[" + std::to_string(i) + "]";
    if (z != nullptr && !same_bits(want.z[i], z[i])) return "z[" + std::to_string(i) + "]";
  }
  if (status == nullptr) return "";
  if (!same_bits(want.optval, status->optval)) return "optval";
  if (!same_bits(want.gap, status->gap)) return "gap";
  if (want.steps != status->steps) return "steps";
  if (want.converged != status->converged) return "converged";
  return "";
}

template <int N>
std::string differs(const vorta::Result<N>& want, const vorta::Result<N>& got) {
  const vorta::Status status{got.optval, got.gap, got.steps, got.converged};
  return differs<N>(want, got.t, got.z, &status);
}

// Both array forms on `problems`, each problem checked against `want`.
template <int N>
void expect_batch_matches(const std::vector<vorta::Problem<N>>& problems,
                          const std::vector<vorta::Result<N>>& want, const vorta::Settings& s,
                          const std::string& where) {
  const std::size_t count = problems.size();
  std::vector<vorta::Result<N>> results(count + 1);
  results[count].steps = -7;  // just past the end: must stay
  vorta::solve_batch<N>(count, problems.data(), s, results.data());
  EXPECT_EQ(results[count].steps, -7) << where;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string d = differs<N>(want[k], results[k]);
    ASSERT_EQ(d, "") << where << ", problem " << k << " of " << count << " (structs)";
  }

  const auto [Q, m] = arrays_of<N>(problems, 1);
  std::vector<double> t(count * N + 1, -3.0), z(count * N + 1, -3.0);
  std::vector<vorta::Status> status(count + 1);
  status[count].steps = -7;
  vorta::solve_batch<N>(count, Q.data(), m.data(), s, t.data(), z.data(), status.data());
  EXPECT_EQ(t[count * N], -3.0) << where;
  EXPECT_EQ(z[count * N], -3.0) << where;
  EXPECT_EQ(status[count].steps, -7) << where;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string d = differs<N>(want[k], &t[k * N], &z[k * N], &status[k]);
    ASSERT_EQ(d, "") << where << ", problem " << k << " of " << count << " (arrays)";
  }
}

template <class Size>
class Batch : public ::testing::Test {};
template <int N>
struct Size {
  static constexpr int n = N;
};
using Sizes = ::testing::Types<Size<2>, Size<1>>;
TYPED_TEST_SUITE(Batch, Sizes);

// Every settings case, instruction set and thread count, on the sizes around
// a vector's width (4, 8 and 16 lanes) and on a mixed corpus.
TYPED_TEST(Batch, EveryProblemGetsTheBitsOfTheSingleSolve) {
  constexpr int N = TypeParam::n;
  const auto corpus = mixed_problems<N>(301, 17 + N);
  const std::size_t sizes[] = {0, 1, 3, 5, 7, 9, 15, 17, corpus.size()};
  for (const SettingsCase& c : settings_cases()) {
    const auto want = single_solves<N>(corpus, c.settings);
    for (const char* isa : isas()) {
      IsaScope scope(isa);
      for (std::int32_t threads : {1, 2, 3, 0}) {
        for (std::size_t size : sizes) {
          vorta::Settings s = c.settings;
          s.threads = threads;
          // Each size its own slice, so that small batches see varied problems.
          const std::size_t from = (size * 13) % (corpus.size() - size + 1);
          const std::vector<vorta::Problem<N>> problems(corpus.begin() + from,
                                                        corpus.begin() + from + size);
          const std::vector<vorta::Result<N>> expected(want.begin() + from,
                                                       want.begin() + from + size);
          expect_batch_matches<N>(problems, expected, s,
                                  std::string(c.name) + ", " + isa_label(isa) + ", threads " +
                                      std::to_string(threads) + ", size " + std::to_string(size));
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// A batch large enough to spread over every core.
TYPED_TEST(Batch, LargeBatchOnAllThreads) {
  constexpr int N = TypeParam::n;
  const auto problems = mixed_problems<N>(100000, 5 + N);
  for (const std::int32_t method : {vorta::method_ipm, vorta::method_exact}) {
    vorta::Settings s;
    s.method = method;
    const auto want = single_solves<N>(problems, s);
    for (const char* isa : isas()) {
      IsaScope scope(isa);
      expect_batch_matches<N>(problems, want, s,
                              "size 100000, " + isa_label(isa) + ", method " + std::to_string(method));
    }
  }
}

// z and status may be null; t is the same either way.
TYPED_TEST(Batch, NullZAndStatusAreSkipped) {
  constexpr int N = TypeParam::n;
  const auto problems = mixed_problems<N>(37, 3);
  const auto want = single_solves<N>(problems, vorta::Settings{});
  const auto [Q, m] = arrays_of<N>(problems);
  for (const char* isa : isas()) {
    IsaScope scope(isa);
    for (int nulls = 0; nulls < 4; ++nulls) {
      std::vector<double> t(problems.size() * N), z(problems.size() * N);
      std::vector<vorta::Status> status(problems.size());
      double* zp = nulls & 1 ? nullptr : z.data();
      vorta::Status* sp = nulls & 2 ? nullptr : status.data();
      vorta::solve_batch<N>(problems.size(), Q.data(), m.data(), vorta::Settings{}, t.data(), zp,
                            sp);
      for (std::size_t k = 0; k < problems.size(); ++k) {
        ASSERT_EQ(differs<N>(want[k], &t[k * N], zp ? &z[k * N] : nullptr, sp ? &status[k] : nullptr),
                  "")
            << isa_label(isa) << ", nulls " << nulls << ", problem " << k;
      }
    }
  }
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = list.find(", ", at);
    if (comma == std::string::npos) comma = list.size();
    out.push_back(list.substr(at, comma - at));
    at = comma + 2;
  }
  return out;
}

// The error for a name not built in lists those built; each of them either
// runs or says this processor does not run it, and lists those that do; the
// automatic choice is the best of those. VORTA_TEST_BEST_ISA, when set, is
// the choice this processor must get (a test runs these under an emulated
// processor); on Linux without it, the choice /proc/cpuinfo implies.
TEST(BatchIsa, BuiltRunnableAndChosen) {
  std::string message;
  {
    IsaScope scope("sse3");
    try {
      vorta::batch_isa();
    } catch (const vorta::Error& e) {
      message = e.what();
    }
  }
  const std::string lead = "VORTA_ISA=sse3 is not an instruction set built into this binary; built: ";
  ASSERT_EQ(message.rfind(lead, 0), 0u) << message;
  const std::size_t valid_at = message.find("; valid: ");
  const std::vector<std::string> built =
      split_list(message.substr(lead.size(), valid_at == std::string::npos
                                                 ? std::string::npos
                                                 : valid_at - lead.size()));
  ASSERT_EQ(built.front(), "scalar") << message;
#if defined(__x86_64__) && defined(__GNUC__)
  EXPECT_EQ(built, (std::vector<std::string>{"scalar", "sse2", "avx2", "avx512"})) << message;
#endif
  std::vector<std::string> runs;
  std::vector<std::string> lacks;  // their messages
  for (const std::string& name : built) {
    IsaScope scope(name.c_str());
    try {
      EXPECT_EQ(vorta::batch_isa(), name);
      runs.push_back(name);
    } catch (const vorta::Error& e) {
      EXPECT_EQ(e.code(), vorta::Error::Code::bad_isa);
      lacks.push_back(e.what());
    }
  }
  std::string valid;
  for (const std::string& name : runs) valid += (valid.empty() ? "" : ", ") + name;
  // The list of those that run only where it differs from the built one.
  EXPECT_EQ(valid_at == std::string::npos ? "" : message.substr(valid_at + 9),
            lacks.empty() ? "" : valid)
      << message;
  for (const std::string& said : lacks) {
    EXPECT_NE(said.find(" names an instruction set this processor does not run; valid: " + valid),
              std::string::npos)
        << said;
  }
  // The automatic choice, whatever VORTA_ISA the test was run with.
  const IsaScope automatic(nullptr);
  EXPECT_EQ(vorta::batch_isa(), runs.back());

  std::string best;
  if (const char* b = std::getenv("VORTA_TEST_BEST_ISA")) best = b;
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__)
  if (best.empty()) {
    std::FILE* f = std::fopen("/proc/cpuinfo", "r");
    ASSERT_NE(f, nullptr);
    std::string flags;
    char line[8192];
    while (flags.empty() && std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "flags", 5) == 0) flags = std::string(line) + " ";
    }
    std::fclose(f);
    const auto has = [&flags](const char* flag) {
      return flags.find(std::string(" ") + flag + " ") != std::string::npos ||
             flags.find(std::string(" ") + flag + "\n") != std::string::npos;
    };
    best = has("avx512f") && has("avx512dq") ? "avx512" : has("avx2") ? "avx2" : "sse2";
  }
#endif
  if (!best.empty()) {
    EXPECT_EQ(vorta::batch_isa(), best);
  }
}

// Names compare without regard to case; the name reported is the built one.
TEST(BatchIsa, NamesIgnoreCase) {
  for (const char* isa : isas()) {
    if (isa == nullptr) continue;
    std::string upper = isa;
    std::string mixed = isa;
    for (std::size_t i = 0; i < upper.size(); ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
      if (i % 2 == 0) mixed[i] = upper[i];
    }
    for (const std::string& name : {upper, mixed}) {
      IsaScope scope(name.c_str());
      EXPECT_STREQ(vorta::batch_isa(), isa) << name;
    }
  }
}

// threads beyond the cap on the parts (batch/threads.h) split no further:
// every problem is still solved, none twice.
TYPED_TEST(Batch, ThreadsAboveTheCapSolveEveryProblem) {
  constexpr int N = TypeParam::n;
  const auto problems = mixed_problems<N>(1000, 31 + N);
  const auto want = single_solves<N>(problems, vorta::Settings{});
  for (const std::int32_t threads : {vorta::batch::max_threads + 1, 100000}) {
    vorta::Settings s;
    s.threads = threads;
    expect_batch_matches<N>(problems, want, s, "threads " + std::to_string(threads));
  }
}

// t and z may each be m itself: a problem's m is read before its t and z are
// written, by the thread that owns the problem.
TYPED_TEST(Batch, TOrZOverMGetTheBitsOfSeparateArrays) {
  constexpr int N = TypeParam::n;
  const auto problems = mixed_problems<N>(20000, 41 + N);
  const auto want = single_solves<N>(problems, vorta::Settings{});
  const auto [Q, m] = arrays_of<N>(problems);
  for (const char* isa : isas()) {
    IsaScope scope(isa);
    for (const std::int32_t threads : {1, 3, 0}) {
      for (const bool t_over_m : {true, false}) {
        std::vector<double> shared = m, other(m.size());
        std::vector<vorta::Status> status(problems.size());
        vorta::Settings s;
        s.threads = threads;
        double* t = t_over_m ? shared.data() : other.data();
        double* z = t_over_m ? other.data() : shared.data();
        vorta::solve_batch<N>(problems.size(), Q.data(), shared.data(), s, t, z, status.data());
        for (std::size_t k = 0; k < problems.size(); ++k) {
          ASSERT_EQ(differs<N>(want[k], &t[k * N], &z[k * N], &status[k]), "")
              << (t_over_m ? "t" : "z") << " over m, " << isa_label(isa) << ", threads " << threads
              << ", problem " << k;
        }
      }
    }
  }
}

#if defined(__GLIBC__)
// A part whose thread cannot start runs on the caller's thread: threads get
// a stack no address space can hold, so that every start fails.
TEST(BatchThreads, PartsWhoseThreadCannotStartRunOnTheCaller) {
  // qemu-user reserves such a stack in the host's address space and is
  // killed for it: only a native run can make a start fail this way.
  if (std::getenv("VORTA_QEMU") != nullptr) GTEST_SKIP() << "under qemu-user";
  const auto problems = mixed_problems<2>(20000, 77);
  const auto want = single_solves<2>(problems, vorta::Settings{});
  pthread_attr_t old_default, huge;
  ASSERT_EQ(pthread_getattr_default_np(&old_default), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 46), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  pthread_t probe;
  const int started = pthread_create(&probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (started == 0) {
    // An emulator (qemu-user) may map such a stack after all.
    pthread_join(probe, nullptr);
    pthread_setattr_default_np(&old_default);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&old_default);
    GTEST_SKIP() << "a thread with a 64 TiB stack started here: no start can be made to fail";
  }
  for (const std::int32_t threads : {4, 0}) {
    vorta::Settings s;
    s.threads = threads;
    expect_batch_matches<2>(problems, want, s, "threads " + std::to_string(threads));
  }
  pthread_setattr_default_np(&old_default);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&old_default);
}
#endif

// The split of a batch into parts: contiguous, covering, at most one problem
// apart, and without overflow at the largest counts.
// The threads a batch runs on, as a caller that splits a batch itself asks
// for them: k at most k, 0 by the method's own cost (a start weighs as some
// 10^4 exact problems, but only as 2048 interior-point ones of n = 2).
TEST(BatchThreads, TheQueryGivesEachMethodsOwnCount) {
  const auto threads = [](std::size_t count, std::int32_t k, std::int32_t method) {
    vorta::Settings s;
    s.threads = k;
    s.method = method;
    return vorta::batch_threads<2>(count, s);
  };
  const int cores = vorta::batch_threads<2>(std::size_t{1} << 40, vorta::Settings{});
  ASSERT_GE(cores, 1);
  EXPECT_LE(cores, vorta::batch::max_threads);
  for (const std::int32_t method : {vorta::method_ipm, vorta::method_exact}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(threads(0, 0, method), 1);
    EXPECT_EQ(threads(1000, 1, method), 1);
    EXPECT_EQ(threads(1000, 4, method), 4);
    EXPECT_EQ(threads(3, 4, method), 3);
    EXPECT_EQ(threads(100000, 1000, method), vorta::batch::max_threads);
    EXPECT_EQ(threads(2047, 0, method), 1);
  }
  EXPECT_EQ(threads(2 * 2048, 0, vorta::method_ipm), std::min(2, cores));
  EXPECT_EQ(threads(2 * 2048, 0, vorta::method_exact), 1);
  EXPECT_EQ(threads(1000000, 0, vorta::method_exact), std::min(9, cores));
}

TEST(BatchSplit, PartsCoverTheCountEvenlyWithoutOverflow) {
  const std::size_t huge = ~std::size_t{0};
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{100003},
                                  huge / 3, huge - 1, huge}) {
    for (const int parts : {1, 2, 7, 255, vorta::batch::max_threads}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", parts " + std::to_string(parts));
      ASSERT_EQ(vorta::batch::part_begin(count, 0, parts), 0u);
      ASSERT_EQ(vorta::batch::part_begin(count, parts, parts), count);
      for (int i = 0; i < parts; ++i) {
        const std::size_t size =
            vorta::batch::part_begin(count, i + 1, parts) - vorta::batch::part_begin(count, i, parts);
        ASSERT_TRUE(size == count / parts || size == count / parts + 1) << "part " << i;
      }
    }
  }
}

// A batch that cannot run writes nothing, and says why.
TEST(BatchErrors, RefusedBeforeAnythingIsWritten) {
  const auto problems = mixed_problems<2>(20, 9);
  struct Case {
    const char* isa;
    std::int32_t threads;
    vorta::Error::Code code;
    std::vector<std::string> named;
    std::int32_t method = vorta::method_ipm;
  };
  const Case cases[] = {
      {nullptr, -1, vorta::Error::Code::bad_settings, {"threads", "-1"}},
      {"avx2", -5, vorta::Error::Code::bad_settings, {"threads", "-5"}},
      {"sse3", 1, vorta::Error::Code::bad_isa, {"VORTA_ISA=sse3", "built into", "scalar"}},
      {"scalar ", 0, vorta::Error::Code::bad_isa, {"scalar "}},
      {nullptr, 0, vorta::Error::Code::bad_settings, {"method", "ipm", "exact", "2"}, 2},
      {"avx2", 1, vorta::Error::Code::bad_settings, {"method", "-1"}, -1},
  };
  for (const Case& c : cases) {
    IsaScope scope(c.isa);
    vorta::Settings s;
    s.threads = c.threads;
    s.method = c.method;
    for (std::size_t count : {std::size_t{0}, problems.size()}) {
      std::vector<vorta::Result<2>> results(problems.size());
      for (auto& r : results) r.steps = -7;
      std::vector<double> Q(problems.size() * 4, 1.0), m(problems.size() * 2, 1.0);
      std::vector<double> t(problems.size() * 2, -3.0);
      std::vector<vorta::Status> status(problems.size());
      for (auto& st : status) st.steps = -7;
      const auto expect_error = [&](auto call, const char* form) {
        try {
          call();
          ADD_FAILURE() << form << ": no error for " << isa_label(c.isa) << ", threads " << c.threads;
        } catch (const vorta::Error& e) {
          EXPECT_EQ(e.code(), c.code) << e.what();
          for (const std::string& word : c.named) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
          }
        }
      };
      expect_error([&] { vorta::solve_batch<2>(count, problems.data(), s, results.data()); },
                   "structs");
      expect_error(
          [&] {
            vorta::solve_batch<2>(count, Q.data(), m.data(), s, t.data(), nullptr, status.data());
          },
          "arrays");
      for (const auto& r : results) ASSERT_EQ(r.steps, -7);
      for (double v : t) ASSERT_EQ(v, -3.0);
      for (const auto& st : status) ASSERT_EQ(st.steps, -7);
    }
  }
  IsaScope scope("sse3");
  EXPECT_THROW(vorta::batch_isa(), vorta::Error);
}

}  // namespace

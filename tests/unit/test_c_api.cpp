// The C interface (vorta/vorta.h): its error codes and that a failed call
// writes nothing, that it gives the bits of the C++ interface for every
// settings value, batch thread count and caller thread, and that a single
// solve allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/count_allocations.h"
#include "tests/support/isa_scope.h"
#include "tests/support/problems.h"
#include "tests/support/threads.h"
#include "solver/settings_table.h"
#include "vorta/vorta.h"
#include "vorta/vorta.hpp"

namespace {

using vorta::testing::allocations;
using vorta::testing::IsaScope;
using vorta::testing::same_bits;

using vorta::testing::SplitMix;

// Inside this unnamed namespace the name hides the nan function that <cmath> declares, so a plain
// nan here is this constant.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Problems of size n one after another, as the C interface takes them:
// random ones and the numerically odd ones a caller may hand over.
struct Corpus {
  int n;
  // Q holds n * n doubles per problem, column by column, and m holds n, so problem k starts at Q[k
  // * n * n] and m[k * n]: for n = 2, problem 3 is at Q[12] and m[6]. Both grow together through
  // add in make_corpus, which lets count() go by m alone.
  std::vector<double> Q, m;
  std::size_t count() const { return m.size() / n; }
};

// Gives random_count random problems followed by twelve odd ones, two for each of six values, so
// make_corpus<2>(1, 3) holds 15. The random ones come first and depend on the seed alone; tests
// that index the corpus or size buffers from it must go by count(), not by random_count.
template <int N>
Corpus make_corpus(std::uint64_t seed, int random_count) {
  Corpus c{N, {}, {}};
  auto add = [&](const double* Q, const double* m) {
    c.Q.insert(c.Q.end(), Q, Q + N * N);
    c.m.insert(c.m.end(), m, m + N);
  };
  SplitMix rng(seed);
  for (int k = 0; k < random_count; ++k) {
    const auto p = vorta::testing::random_problem<N>(rng);
    add(p.Q.data(), p.m.data());
  }
  // Each value goes once into the curvature and once into the target. 0 and -1 cost Q its positive
  // definiteness, 1e300 is finite but overflows when squared, and 1e-300 underflows to 0 when
  // squared.
  for (double odd : {0.0, -1.0, nan, inf, 1e300, 1e-300}) {
    double Q[N * N] = {}, m[N];
    for (int i = 0; i < N; ++i) Q[i + N * i] = 1.0;
    // The targets are 0.5, then -0.5 for N = 2, so the odd Q of size 2 meets one positive and one
    // negative target.
    for (int i = 0; i < N; ++i) m[i] = 0.5 - i;
    Q[0] = odd;
    add(Q, m);
    m[N - 1] = odd;
    // Puts an ordinary curvature back, so that in the second problem the odd value stands in m
    // alone. For N = 1 the last entry of m is also its first.
    Q[0] = 2.0;
    add(Q, m);
  }
  return c;
}

// What a call wrote for a corpus, one record per problem.
struct Outputs {
  // Laid out like the m of the corpus: n values of t and of z per problem, at k * n. That is why
  // both take their length from c.m, and why a batch can be handed the three data pointers
  // directly.
  std::vector<double> t, z;
  std::vector<vorta_status> status;
  // The fill sets every byte, padding included. Two records made with the same fill are therefore
  // equal under memcmp until something writes to one of them, which is how the tests for refused
  // calls find a stray write; they use 0xa5, as zeros could pass for a real result.
  explicit Outputs(const Corpus& c, unsigned char fill = 0)
      : t(c.m.size()), z(c.m.size()), status(c.count()) {
    std::memset(t.data(), fill, t.size() * sizeof(double));
    std::memset(z.data(), fill, z.size() * sizeof(double));
    std::memset(static_cast<void*>(status.data()), fill, status.size() * sizeof(vorta_status));
  }
};

// Empty when a and b have the same bits, else the first difference.
std::string difference(const Outputs& a, const Outputs& b, int n) {
  for (std::size_t k = 0; k < a.status.size(); ++k) {
    // Compares the status field by field, so padding bytes play no part and results from the C and
    // the C++ interface can be set against each other. A field added to vorta_status has to be
    // added here to be compared.
    bool same = same_bits(a.status[k].optval, b.status[k].optval) &&
                same_bits(a.status[k].gap, b.status[k].gap) &&
                a.status[k].steps == b.status[k].steps &&
                a.status[k].converged == b.status[k].converged;
    for (int i = 0; i < n; ++i) {
      same = same && same_bits(a.t[k * n + i], b.t[k * n + i]) &&
             same_bits(a.z[k * n + i], b.z[k * n + i]);
    }
    // The text carries just the problem's index, and callers compare it with "" so that a failure
    // prints it. Both records must come from corpora of the same size, since the loop runs over
    // a's count and indexes b with it.
    if (!same) return "problem " + std::to_string(k);
  }
  return {};
}

// The reference the C results are held to: each problem is solved by itself through the C++ call,
// and its result is flattened into the arrays of Outputs. A refused setting throws out of here, so
// callers pass only settings they expect to be accepted.
template <int N>
Outputs cxx_solves(const Corpus& c, const vorta::Settings& s) {
  Outputs out(c);
  for (std::size_t k = 0; k < c.count(); ++k) {
    vorta::Problem<N> p;
    // The byte count comes from the destination struct, so p.Q has to be a plain array of N * N
    // doubles in the same column order as the corpus.
    std::memcpy(p.Q, &c.Q[k * N * N], sizeof p.Q);
    std::memcpy(p.m, &c.m[k * N], sizeof p.m);
    const vorta::Result<N> r = vorta::solve<N>(p, s);
    std::memcpy(&out.t[k * N], r.t, sizeof r.t);
    std::memcpy(&out.z[k * N], r.z, sizeof r.z);
    out.status[k] = vorta_status{r.optval, r.gap, r.steps, r.converged};
  }
  return out;
}

// The same walk through the C call, with n as a run-time value. A null s is passed on and stands
// for the defaults. A failed solve is reported but does not stop the loop; its outputs keep the
// zeros of the fresh record.
Outputs c_solves(const Corpus& c, const vorta_settings* s) {
  Outputs out(c);
  const int n = c.n;
  for (std::size_t k = 0; k < c.count(); ++k) {
    EXPECT_EQ(vorta_solve(n, &c.Q[k * n * n], &c.m[k * n], s, &out.t[k * n], &out.z[k * n],
                          &out.status[k]),
              VORTA_OK);
  }
  return out;
}

// Copies field by field onto default C++ settings, so a field left out here would silently keep
// its default on the C++ side while the C side used the caller's value. Extend it together with
// set_field when vorta_settings gains a field.
vorta::Settings to_cxx(const vorta_settings& s) {
  vorta::Settings out;
  out.eps = s.eps;
  out.resid_tol = s.resid_tol;
  out.kkt_reg = s.kkt_reg;
  out.s_init = s.s_init;
  out.z_init = s.z_init;
  out.max_iters = s.max_iters;
  out.refine_steps = s.refine_steps;
  out.better_start = s.better_start;
  out.threads = s.threads;
  out.method = s.method;
  return out;
}

vorta_settings defaults() {
  vorta_settings s;
  vorta_default_settings(&s);
  return s;
}

// Settings that take different paths through a solve; each field moved once.
std::vector<std::pair<std::string, vorta_settings>> settings_cases() {
  std::vector<std::pair<std::string, vorta_settings>> cases;
  // Each case starts from fresh defaults, so changes do not add up from one case to the next. The
  // thread count is not among them because expect_bits_of_cxx_solve runs every case with several
  // counts.
  auto add = [&](const char* name, auto change) {
    vorta_settings s = defaults();
    change(s);
    cases.emplace_back(name, s);
  };
  add("defaults", [](vorta_settings&) {});
  add("eps 1e-10", [](vorta_settings& s) { s.eps = 1e-10; });
  add("resid_tol 1e-2", [](vorta_settings& s) { s.resid_tol = 1e-2; });
  add("kkt_reg 1e-3", [](vorta_settings& s) { s.kkt_reg = 1e-3; });
  add("plain start s 3 z 0.25", [](vorta_settings& s) {
    s.better_start = 0;
    s.s_init = 3.0;
    s.z_init = 0.25;
  });
  add("max_iters 0", [](vorta_settings& s) { s.max_iters = 0; });
  add("max_iters 2", [](vorta_settings& s) { s.max_iters = 2; });
  add("refine_steps 0", [](vorta_settings& s) { s.refine_steps = 0; });
  add("refine_steps 3", [](vorta_settings& s) { s.refine_steps = 3; });
  return cases;
}

TEST(CInterface, RefusesBadInputWithItsCodeAndWritesNothing) {
  struct Case {
    const char* what;
    int n;
    bool null_Q, null_m, null_t;
    std::int32_t threads;
    int expected;
  };
  // Each row breaks one thing and leaves the rest valid, so the expected code does not depend on
  // the order in which a call makes its checks.
  const Case cases[] = {
      {"n = 0", 0, false, false, false, 0, VORTA_ERROR_SIZE},
      {"n = 3", 3, false, false, false, 0, VORTA_ERROR_SIZE},
      {"n = -2", -2, false, false, false, 0, VORTA_ERROR_SIZE},
      {"Q NULL", 2, true, false, false, 0, VORTA_ERROR_NULL},
      {"m NULL", 1, false, true, false, 0, VORTA_ERROR_NULL},
      {"t NULL", 2, false, false, true, 0, VORTA_ERROR_NULL},
      {"threads -1", 2, false, false, false, -1, VORTA_ERROR_SETTINGS},
      {"threads INT32_MIN", 1, false, false, false, INT32_MIN, VORTA_ERROR_SETTINGS},
  };
  const Corpus c = make_corpus<2>(1, 3);  // large enough for n = 1 and 2
  // Fewer than the 15 problems of the corpus, so even a call that wrongly went ahead with n = 3
  // would stay inside the arrays: it would read 27 values of Q out of 60 and 9 of m out of 30.
  const std::size_t count = 3;
  for (const Case& k : cases) {
    vorta_settings s = defaults();
    s.threads = k.threads;
    const double* Q = k.null_Q ? nullptr : c.Q.data();
    const double* m = k.null_m ? nullptr : c.m.data();
    for (bool batch : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (batch ? ", batch" : ", single"));
      // Never passed to a call; it is the picture of what out must still look like afterwards.
      const Outputs untouched(c, 0xa5);
      Outputs out(c, 0xa5);
      double* t = k.null_t ? nullptr : out.t.data();
      const int rc = batch ? vorta_solve_batch(k.n, count, Q, m, &s, t, out.z.data(), out.status.data())
                           : vorta_solve(k.n, Q, m, &s, t, out.z.data(), out.status.data());
      EXPECT_EQ(rc, k.expected);
      // Compares whole buffers bytewise rather than through difference(), so a write to any byte
      // shows, including padding and the problems past count.
      EXPECT_EQ(std::memcmp(out.t.data(), untouched.t.data(), out.t.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(out.z.data(), untouched.z.data(), out.z.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(out.status.data(), untouched.status.data(),
                            out.status.size() * sizeof(vorta_status)),
                0);
    }
  }
}

// Each settings field at the edges of its range and past them, through every
// call of both interfaces: a value out of range is the settings error, named
// with its value and with nothing written; one in range is solved alike by C
// and C++.
struct RangeCase {
  const char* field;
  // A double for integer fields too: every 32-bit integer, INT32_MIN included, is exact in a
  // double, so the cast in set_field gives the number back unchanged.
  double value;
  const char* message;  // null: accepted
};

// A name that matches no line changes nothing, and the case would then run on plain defaults.
// Values for the integer fields must fit 32 bits, as casting a NaN or a larger number is
// undefined.
void set_field(vorta_settings& s, const std::string& field, double v) {
  if (field == "eps") s.eps = v;
  if (field == "resid_tol") s.resid_tol = v;
  if (field == "kkt_reg") s.kkt_reg = v;
  if (field == "s_init") s.s_init = v;
  if (field == "z_init") s.z_init = v;
  if (field == "max_iters") s.max_iters = static_cast<std::int32_t>(v);
  if (field == "refine_steps") s.refine_steps = static_cast<std::int32_t>(v);
  if (field == "better_start") s.better_start = static_cast<std::int32_t>(v);
  if (field == "threads") s.threads = static_cast<std::int32_t>(v);
  if (field == "method") s.method = static_cast<std::int32_t>(v);
}

// The messages are compared character for character, numbers as printed included: -1e-4 is
// expected as -0.0001 and -1e-7 as -1e-07. The resid_tol rows sit on both sides of where its
// square overflows: 1e154 squared is 1e308, still finite, while 2e154 squared would be 4e308,
// above the largest double of about 1.8e308.
const RangeCase range_cases[] = {
    {"eps", 1e-300, nullptr},
    {"eps", 1.7976931348623157e308, nullptr},
    {"eps", 0.0, "settings.eps must be finite and above 0; got 0."},
    {"eps", -1e-4, "settings.eps must be finite and above 0; got -0.0001."},
    {"eps", nan, "settings.eps must be finite and above 0; got NaN."},
    {"eps", inf, "settings.eps must be finite and above 0; got Inf."},
    {"resid_tol", 1e154, nullptr},
    {"resid_tol", 2e154, "settings.resid_tol must be above 0 and at most 1e154 (it is squared); got 2e+154."},
    {"resid_tol", -1.0, "settings.resid_tol must be above 0 and at most 1e154 (it is squared); got -1."},
    {"resid_tol", 0.0, "settings.resid_tol must be above 0 and at most 1e154 (it is squared); got 0."},
    {"kkt_reg", 0.0, nullptr},
    {"kkt_reg", nan, "settings.kkt_reg must be finite and 0 or more; got NaN."},
    {"kkt_reg", -1e-7, "settings.kkt_reg must be finite and 0 or more; got -1e-07."},
    {"kkt_reg", inf, "settings.kkt_reg must be finite and 0 or more; got Inf."},
    {"s_init", 1e-300, nullptr},
    {"s_init", 0.0, "settings.s_init must be finite and above 0; got 0."},
    {"s_init", -1.0, "settings.s_init must be finite and above 0; got -1."},
    {"z_init", 0.1, nullptr},
    {"z_init", -inf, "settings.z_init must be finite and above 0; got -Inf."},
    {"z_init", 0.0, "settings.z_init must be finite and above 0; got 0."},
    {"max_iters", 0, nullptr},
    {"max_iters", 1000, nullptr},
    {"max_iters", -3, "settings.max_iters must be 0 or more; got -3."},
    {"refine_steps", 0, nullptr},
    {"refine_steps", -1, "settings.refine_steps must be 0 or more; got -1."},
    {"better_start", 0, nullptr},
    {"better_start", 1, nullptr},
    {"better_start", 2, "settings.better_start must be 0 or 1; got 2."},
    {"better_start", -1, "settings.better_start must be 0 or 1; got -1."},
    {"threads", 0, nullptr},
    {"threads", 257, nullptr},
    {"threads", -1,
     "settings.threads must be 0 or more (0: as many as gain, 1: the caller's thread only, k: at "
     "most k); got -1."},
    {"threads", INT32_MIN,
     "settings.threads must be 0 or more (0: as many as gain, 1: the caller's thread only, k: at "
     "most k); got -2147483648."},
    {"method", VORTA_METHOD_IPM, nullptr},
    {"method", VORTA_METHOD_EXACT, nullptr},
    {"method", 2, "settings.method must be 0 (ipm) or 1 (exact); got 2."},
    {"method", -1, "settings.method must be 0 (ipm) or 1 (exact); got -1."},
};

// Walks the solver's own table of settings, so a new public field fails this test until
// range_cases has at least one accepted and one refused row for it. Keys without a public field
// are skipped, as no caller of these interfaces can set them.
TEST(Settings, EveryPublicFieldHasCasesInAndOutOfItsRange) {
  for (const auto& key : vorta::core::records::setting_keys) {
    if (!vorta::core::records::has_public_field(key)) continue;
    bool in = false, out = false;
    for (const RangeCase& c : range_cases) {
      if (std::string(c.field) != key.name) continue;
      (c.message == nullptr ? in : out) = true;
    }
    EXPECT_TRUE(in && out) << key.name;
  }
}

// Runs one row through every call. An accepted value must solve to the same bits through C, C
// batch and C++; a refused one must give the error code in C, the exception in C++, and leave the
// output buffers as they were. The C++ settings are made from the C ones, so both sides see the
// same value.
template <int N>
void expect_range_case(const RangeCase& c, const Corpus& corpus) {
  vorta_settings s = defaults();
  set_field(s, c.field, c.value);
  const vorta::Settings cxx = to_cxx(s);
  // Starts with text so that the empty string expected for an accepted value proves the check
  // wrote it, rather than left the buffer alone.
  char message[256] = "untouched";
  const int code = vorta_check_settings(&s, message, sizeof message);
  EXPECT_STREQ(message, c.message == nullptr ? "" : c.message);
  if (c.message == nullptr) {
    EXPECT_EQ(code, VORTA_OK);
    const Outputs expected = cxx_solves<N>(corpus, cxx);
    EXPECT_EQ(difference(c_solves(corpus, &s), expected, N), "") << "vorta_solve";
    Outputs batch(corpus);
    ASSERT_EQ(vorta_solve_batch(N, corpus.count(), corpus.Q.data(), corpus.m.data(), &s,
                                batch.t.data(), batch.z.data(), batch.status.data()),
              VORTA_OK);
    EXPECT_EQ(difference(batch, expected, N), "") << "vorta_solve_batch";
    return;
  }
  EXPECT_EQ(code, VORTA_ERROR_SETTINGS);
  const Outputs untouched(corpus, 0xa5);
  Outputs out(corpus, 0xa5);
  EXPECT_EQ(vorta_solve(N, corpus.Q.data(), corpus.m.data(), &s, out.t.data(), out.z.data(),
                        out.status.data()),
            VORTA_ERROR_SETTINGS);
  // The count of zero shows that settings are checked before the call finds it has nothing to
  // solve.
  for (std::size_t count : {corpus.count(), std::size_t{0}}) {
    EXPECT_EQ(vorta_solve_batch(N, count, corpus.Q.data(), corpus.m.data(), &s, out.t.data(),
                                out.z.data(), out.status.data()),
              VORTA_ERROR_SETTINGS)
        << "count " << count;
  }
  EXPECT_EQ(difference(out, untouched, N), "");
  // Fails when the call returns normally as well as when the error differs. The text must equal
  // the one vorta_check_settings gave, so both interfaces report a bad value in the same words. An
  // exception of another type is not caught here and fails the test by itself.
  const auto expect_thrown = [&](auto call, const char* what) {
    try {
      call();
      ADD_FAILURE() << what << ": no error";
    } catch (const vorta::Error& e) {
      EXPECT_EQ(e.code(), vorta::Error::Code::bad_settings) << what;
      EXPECT_STREQ(e.what(), c.message) << what;
    }
  };
  vorta::Problem<N> p;
  std::memcpy(p.Q, corpus.Q.data(), sizeof p.Q);
  std::memcpy(p.m, corpus.m.data(), sizeof p.m);
  vorta::Result<N> r;
  expect_thrown([&] { r = vorta::solve<N>(p, cxx); }, "vorta::solve");
  expect_thrown([&] { vorta::solve_batch<N>(1, &p, cxx, &r); }, "vorta::solve_batch, structs");
  expect_thrown(
      [&] {
        // Hands over the same filled buffers as the C calls above, with the status array viewed as
        // the C++ type. The comparison after it is therefore needed a second time: the earlier one
        // ran before this call could write.
        vorta::solve_batch<N>(corpus.count(), corpus.Q.data(), corpus.m.data(), cxx, out.t.data(),
                              out.z.data(), reinterpret_cast<vorta::Status*>(out.status.data()));
      },
      "vorta::solve_batch, arrays");
  EXPECT_EQ(difference(out, untouched, N), "");
}

TEST(Settings, OutOfRangeIsRefusedByEveryCallWithItsNameAndValue) {
  // Built once and shared by all rows: 32 problems for each size, 20 random and 12 odd.
  const Corpus c1 = make_corpus<1>(21, 20), c2 = make_corpus<2>(22, 20);
  for (const RangeCase& c : range_cases) {
    // std::to_string prints six decimals, so 1e-300 appears as 0.000000 in the trace; the field
    // name and the expected message tell such rows apart.
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
    expect_range_case<1>(c, c1);
    expect_range_case<2>(c, c2);
  }
}

TEST(Settings, CheckMessageIsCutToItsBufferAndMayBeNull) {
  vorta_settings s = defaults();
  s.kkt_reg = nan;
  // Eight letters and the terminator: the full message begins "settings.kkt_reg", so cutting it to
  // nine bytes leaves exactly "settings".
  char small[9];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(vorta_check_settings(&s, small, sizeof small), VORTA_ERROR_SETTINGS);
  EXPECT_STREQ(small, "settings");
  char none = 'x';
  // With a size of 0 there is no room even for a terminator, so the byte must stay as it was. The
  // code is still returned, as it is with a null buffer below.
  EXPECT_EQ(vorta_check_settings(&s, &none, 0), VORTA_ERROR_SETTINGS);
  EXPECT_EQ(none, 'x');
  EXPECT_EQ(vorta_check_settings(&s, nullptr, 100), VORTA_ERROR_SETTINGS);
  EXPECT_EQ(vorta_check_settings(nullptr, nullptr, 0), VORTA_OK);
}

// Eight codes go in and seven texts must come out: -1000 and 7 are not codes of the interface and
// share one text, while the six real ones each differ from it and from one another.
TEST(CInterface, EveryCodeHasAMessageOfItsOwn) {
  std::set<std::string> seen;
  for (int code : {VORTA_OK, VORTA_ERROR_SIZE, VORTA_ERROR_NULL, VORTA_ERROR_SETTINGS, VORTA_ERROR_ISA,
                   VORTA_ERROR_INTERNAL, -1000, 7}) {
    const char* text = vorta_error_message(code);
    ASSERT_NE(text, nullptr) << code;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 7u) << "six codes and one text for unknown ones";
  // The ISA sentence is the batch's: it names every set this build runs.
  const std::string isa_text = vorta_error_message(VORTA_ERROR_ISA);
  for (const char* isa : {"scalar", "sse2", "avx2", "neon"}) {
    IsaScope scope(isa);
    // batch_isa throws for a set that this build or processor cannot run, and the empty handler
    // skips it; the name is required in the text for the others.
    try {
      vorta::batch_isa();
      EXPECT_NE(isa_text.find(isa), std::string::npos) << isa_text;
    } catch (const vorta::Error&) {
    }
  }
}

// An empty batch reads no array but is still checked like a full one.
TEST(CInterface, EmptyBatchTakesNullArraysAndStillChecksSizeAndSettings) {
  vorta_settings bad = defaults();
  bad.threads = -1;
  for (int n : {1, 2}) {
    EXPECT_EQ(vorta_solve_batch(n, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), VORTA_OK);
    EXPECT_EQ(vorta_solve_batch(n, 0, nullptr, nullptr, &bad, nullptr, nullptr, nullptr),
              VORTA_ERROR_SETTINGS);
  }
  // Nothing would be solved, yet a size of 3 is still refused, with null settings standing for the
  // defaults.
  EXPECT_EQ(vorta_solve_batch(3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            VORTA_ERROR_SIZE);
}

TEST(CInterface, DefaultsAreTheCxxOnesAndNullSettingsMeanThem) {
  const vorta_settings d = defaults();
  const vorta::Settings cxx;
  // Bits rather than ==, so that a default written differently in the two headers cannot pass by
  // being merely close.
  EXPECT_TRUE(same_bits(d.eps, cxx.eps) && same_bits(d.resid_tol, cxx.resid_tol) &&
              same_bits(d.kkt_reg, cxx.kkt_reg) && same_bits(d.s_init, cxx.s_init) &&
              same_bits(d.z_init, cxx.z_init));
  EXPECT_EQ(d.max_iters, cxx.max_iters);
  EXPECT_EQ(d.refine_steps, cxx.refine_steps);
  EXPECT_EQ(d.better_start, cxx.better_start);
  EXPECT_EQ(d.threads, cxx.threads);

  // Null is compared with the defaults spelled out, for single solves and for the batch, so a call
  // that treated null in its own way would show.
  for (const Corpus& c : {make_corpus<1>(2, 40), make_corpus<2>(3, 40)}) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    EXPECT_EQ(difference(c_solves(c, nullptr), c_solves(c, &d), c.n), "");
    Outputs batch(c);
    ASSERT_EQ(vorta_solve_batch(c.n, c.count(), c.Q.data(), c.m.data(), nullptr, batch.t.data(),
                                batch.z.data(), batch.status.data()),
              VORTA_OK);
    EXPECT_EQ(difference(batch, c_solves(c, &d), c.n), "");
  }
}

// Solves the corpus once per settings case through C++ and holds every other route to those bits:
// the C single solve, the batch with thread counts 0 to 3, and calls that ask for t alone. For N =
// 2 the seed is 102 and the corpus has 162 problems.
template <int N>
void expect_bits_of_cxx_solve() {
  const Corpus c = make_corpus<N>(100 + N, 150);
  for (const auto& [name, s] : settings_cases()) {
    SCOPED_TRACE(name);
    const Outputs expected = cxx_solves<N>(c, to_cxx(s));
    EXPECT_EQ(difference(c_solves(c, &s), expected, N), "") << "vorta_solve";
    for (std::int32_t threads = 0; threads <= 3; ++threads) {
      vorta_settings st = s;
      st.threads = threads;
      Outputs batch(c);
      ASSERT_EQ(vorta_solve_batch(N, c.count(), c.Q.data(), c.m.data(), &st, batch.t.data(),
                                  batch.z.data(), batch.status.data()),
                VORTA_OK);
      EXPECT_EQ(difference(batch, expected, N), "") << "vorta_solve_batch, threads " << threads;
    }
    // Without z and status, t is the same; what is not asked for is not written.
    Outputs t_only(c, 0xa5);
    const Outputs untouched(c, 0xa5);
    ASSERT_EQ(vorta_solve_batch(N, c.count(), c.Q.data(), c.m.data(), &s, t_only.t.data(), nullptr,
                                nullptr),
              VORTA_OK);
    for (std::size_t k = 0; k < c.count(); ++k) {
      // The z buffer serves as a second t buffer here: the batch above was given no z, so the
      // single solves can put their t there. That is why the loop below compares both t_only.t and
      // t_only.z with expected.t.
      ASSERT_EQ(vorta_solve(N, &c.Q[k * N * N], &c.m[k * N], &s, &t_only.z[k * N], nullptr, nullptr),
                VORTA_OK);
    }
    for (std::size_t i = 0; i < c.m.size(); ++i) {
      ASSERT_TRUE(same_bits(t_only.t[i], expected.t[i])) << "batch t " << i;
      ASSERT_TRUE(same_bits(t_only.z[i], expected.t[i])) << "single t " << i;
    }
    EXPECT_EQ(std::memcmp(t_only.status.data(), untouched.status.data(),
                          t_only.status.size() * sizeof(vorta_status)),
              0);
  }
}

TEST(CInterface, GivesTheBitsOfTheCxxSolveN1) { expect_bits_of_cxx_solve<1>(); }
TEST(CInterface, GivesTheBitsOfTheCxxSolveN2) { expect_bits_of_cxx_solve<2>(); }

TEST(CInterface, CallersOnManyThreadsGetTheBitsOfOneThread) {
  const Corpus c = make_corpus<2>(9, 300);
  const Outputs expected = c_solves(c, nullptr);
  constexpr int callers = 4;
  // One record per caller, so the threads share nothing but the read-only corpus, and the
  // comparison can wait until all have finished.
  std::vector<Outputs> got(callers, Outputs(c));
  vorta::testing::run_threads(callers, [&](int i) {
    // Each from another problem on, so that different problems overlap.
    for (std::size_t j = 0; j < c.count(); ++j) {
      // With 312 problems and 4 callers the starts are 0, 78, 156 and 234, and the remainder wraps
      // each caller round to cover every problem once: caller 1 at j = 300 solves 378 % 312 = 66.
      const std::size_t k = (j + i * c.count() / callers) % c.count();
      vorta_solve(2, &c.Q[k * 4], &c.m[k * 2], nullptr, &got[i].t[k * 2], &got[i].z[k * 2],
                  &got[i].status[k]);
    }
  });
  for (int i = 0; i < callers; ++i) EXPECT_EQ(difference(got[i], expected, 2), "") << "caller " << i;
}

TEST(CInterface, SingleSolveAllocatesNothing) {
  const Corpus c = make_corpus<2>(4, 20);
  const vorta_settings s = defaults();
  double t[2], z[2];
  vorta_status st;
  // Read after the corpus exists, since building it allocates; everything between the two readings
  // uses arrays on the stack.
  const long before = allocations.load();
  for (std::size_t k = 0; k < c.count(); ++k) {
    vorta_solve(2, &c.Q[k * 4], &c.m[k * 2], &s, t, z, &st);
    // Also covers the other size with null settings and without the optional outputs. The first
    // entries of a size 2 problem serve as a problem of size 1.
    vorta_solve(1, &c.Q[k * 4], &c.m[k * 2], nullptr, t, nullptr, nullptr);
  }
  EXPECT_EQ(allocations.load(), before);
}

// A batch's memory beyond its outputs is a fixed amount per thread, on the
// threads' own stacks: none of it comes from the heap, on one thread or many.
TEST(CInterface, BatchAllocatesNothing) {
  const Corpus c = make_corpus<2>(4, 10000);
  std::vector<double> t(c.count() * 2), z(c.count() * 2);
  std::vector<vorta_status> st(c.count());
  for (const std::int32_t threads : {1, 4, 0}) {
    vorta_settings s = defaults();
    s.threads = threads;
    // The output vectors are sized before the loop and the count is taken anew for each thread
    // setting, so a difference belongs to the batch call just made.
    const long before = allocations.load();
    EXPECT_EQ(vorta_solve_batch(2, c.count(), c.Q.data(), c.m.data(), &s, t.data(), z.data(),
                                st.data()),
              0);
    EXPECT_EQ(allocations.load(), before) << "threads " << threads;
  }
}

// VORTA_ISA is the batch's to read: a valid name changes no bit, a bad one
// is the ISA code with nothing written.
TEST(CInterface, BatchReportsAnUnusableInstructionSet) {
  const Corpus c = make_corpus<2>(5, 30);
  // Taken from single solves, so each instruction set of the batch is held to the same bits as the
  // single call.
  const Outputs expected = c_solves(c, nullptr);
  for (const char* isa : {"scalar", "sse2", "avx2", "avx512", "neon"}) {
    IsaScope env(isa);
    try {
      vorta::batch_isa();
    } catch (const vorta::Error&) {
      continue;  // not built in, or not run by this processor
    }
    Outputs out(c);
    ASSERT_EQ(vorta_solve_batch(2, c.count(), c.Q.data(), c.m.data(), nullptr, out.t.data(),
                                out.z.data(), out.status.data()),
              VORTA_OK);
    EXPECT_EQ(difference(out, expected, 2), "") << isa;
  }
  IsaScope env("bogus");
  bool cxx_refuses = false;
  try {
    // A probe with no problems and null arrays: it asks whether this build looks at the variable
    // at all. If it raises no bad_isa error the rest is skipped, since the C batch could not be
    // expected to refuse either.
    vorta::solve_batch<2>(0, nullptr, nullptr, vorta::Settings{}, nullptr, nullptr, nullptr);
  } catch (const vorta::Error& e) {
    cxx_refuses = e.code() == vorta::Error::Code::bad_isa;
  }
  if (!cxx_refuses) GTEST_SKIP() << "this build's batch does not read VORTA_ISA";
  Outputs out(c, 0xa5);
  const Outputs untouched(c, 0xa5);
  EXPECT_EQ(vorta_solve_batch(2, c.count(), c.Q.data(), c.m.data(), nullptr, out.t.data(),
                              out.z.data(), out.status.data()),
            VORTA_ERROR_ISA);
  EXPECT_EQ(difference(out, untouched, 2), "");
  // The instruction set, like the size and the settings, is checked even when the batch is empty.
  EXPECT_EQ(vorta_solve_batch(2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            VORTA_ERROR_ISA);
}

// The C message names this build's instruction sets, as the batch's own
// error for an unknown name lists them.
TEST(CInterface, IsaMessageListsTheBuiltInstructionSets) {
  // Declared outside the block so that the text outlives the scope of the changed instruction set,
  // which ends before the C message is asked for.
  std::string error;
  {
    IsaScope env("sse3");
    try {
      vorta::batch_isa();
    } catch (const vorta::Error& e) {
      error = e.what();
    }
  }
  const std::size_t at = error.find("built: ");
  ASSERT_NE(at, std::string::npos) << error;
  // Skips the seven characters of "built: " and stops before the next semicolon, so "built:
  // scalar, neon; ..." gives "scalar, neon". Without a semicolon substr would run to the end of
  // the text.
  const std::string built = error.substr(at + 7, error.find(';', at) - at - 7);
  const std::string message = vorta_error_message(VORTA_ERROR_ISA);
  EXPECT_NE(message.find("(built: " + built + ")"), std::string::npos) << message;
#if defined(__x86_64__) && defined(__GNUC__)
  // A literal list, so adding an instruction set to the build means changing it here, in the same
  // order.
  EXPECT_EQ(built, "scalar, sse2, avx2, avx512");
#elif defined(__aarch64__) && defined(__GNUC__)
  EXPECT_EQ(built, "scalar, neon");
#endif
}

// What the headers say of a Q that is not symmetric: optval is
// t'Qt - 2t'Qm + m'Qm (the linear term from Q as given), not (t - m)'Q(t - m),
// and a converged t meets z = 2Q(t - m), Q as given.
TEST(Objective, NonSymmetricQUsesItsLinearTermAsGiven) {
  const double Q[] = {2.0, -1.5, 2.5, 1.0};  // rows (2, 2.5) and (-1.5, 1)
  const double ms[][2] = {{1.0, 1.0}, {-1.0, 2.0}, {0.3, 0.7}};
  // Indexes by row and column over column-major storage, so q(0, 1) is Q[2] = 2.5. Where long
  // double is wider than double, the sums below round less than the solve they check.
  auto q = [&](int i, int j) { return static_cast<long double>(Q[i + 2 * j]); };
  for (const auto& m : ms) {
    for (const std::int32_t max_iters : {0, 25, 200}) {
      SCOPED_TRACE("m = (" + std::to_string(m[0]) + ", " + std::to_string(m[1]) + "), max_iters " +
                   std::to_string(max_iters));
      vorta::Problem<2> p;
      std::memcpy(p.Q, Q, sizeof Q);
      std::memcpy(p.m, m, sizeof p.m);
      vorta::Settings s;
      s.max_iters = max_iters;
      s.eps = 1e-12;
      const vorta::Result<2> r = vorta::solve<2>(p, s);
      long double quadratic = 0, linear = 0, constant = 0, shifted = 0;
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          quadratic += r.t[i] * q(i, j) * r.t[j];
          linear += r.t[i] * q(i, j) * m[j];
          constant += m[i] * q(i, j) * m[j];
          shifted += (r.t[i] - m[i]) * q(i, j) * (r.t[j] - m[j]);
        }
      }
      const long double f = quadratic - 2 * linear + constant;
      // The tolerance grows with the size of the objective, so it stays a relative one for large
      // values and an absolute 1e-12 near zero.
      EXPECT_NEAR(r.optval, static_cast<double>(f), 1e-12 * (1 + std::fabs(static_cast<double>(f))));
      // For this Q, f - shifted is m'Qt - t'Qm = 4 * (m[0] * t[1] - m[1] * t[0]), which is 0 when
      // t is a multiple of m. Asking for more than 1 at the starting point makes sure the two
      // formulas really differ there, so the check above can tell them apart.
      if (max_iters == 0) {
        EXPECT_GT(std::fabs(static_cast<double>(f - shifted)), 1.0);
      }
      // The identity for z holds at a solution, so it is not asked of a run that stopped at its
      // iteration limit.
      if (r.converged == 1) {
        for (int i = 0; i < 2; ++i) {
          const long double z = 2 * (q(i, 0) * (r.t[0] - m[0]) + q(i, 1) * (r.t[1] - m[1]));
          EXPECT_NEAR(r.z[i], static_cast<double>(z), 1e-9 * (1 + std::fabs(r.z[i]))) << "z[" << i << "]";
        }
      }
    }
  }
}

// A single solve reads Q and m before it writes: its outputs may lie over
// them and give the same bits.
TEST(CInterface, SingleSolveOutputsMayOverlapTheInputs) {
  const Corpus c = make_corpus<2>(12, 30);
  const Outputs expected = c_solves(c, nullptr);
  for (std::size_t k = 0; k < c.count(); ++k) {
    for (int where = 0; where < 3; ++where) {
      // Fresh copies for each case, as the solve overwrites one of them and the corpus must stay
      // intact for the next.
      std::vector<double> Q(&c.Q[k * 4], &c.Q[k * 4] + 4), m(&c.m[k * 2], &c.m[k * 2] + 2);
      double t_alone[2], z_alone[2];
      vorta_status status;
      // t over m, z over Q, the status over Q.
      double* t = where == 0 ? m.data() : t_alone;
      double* z = where == 1 ? Q.data() : z_alone;
      // Q has four doubles, 32 bytes, for n = 2, and the status has to fit in them.
      vorta_status* st = where == 2 ? reinterpret_cast<vorta_status*>(Q.data()) : &status;
      ASSERT_EQ(vorta_solve(2, Q.data(), m.data(), nullptr, t, z, st), VORTA_OK);
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(same_bits(t[i], expected.t[k * 2 + i])) << "problem " << k << ", case " << where;
        ASSERT_TRUE(same_bits(z[i], expected.z[k * 2 + i])) << "problem " << k << ", case " << where;
      }
      // Read through st, which in the last case points into Q, so this checks the status where it
      // was really written.
      ASSERT_TRUE(same_bits(st->optval, expected.status[k].optval));
      ASSERT_EQ(st->steps, expected.status[k].steps);
    }
  }
}

TEST(CInterface, VersionIsTheHeadersAndTheCxxOne) {
  EXPECT_STREQ(vorta_version(), VORTA_VERSION_STRING);
  EXPECT_STREQ(vorta::version(), VORTA_VERSION_STRING);
  // The string must be exactly the three numbers joined by dots, as 1, 2 and 3 give "1.2.3"; a
  // suffix in the header's string would fail here.
  EXPECT_EQ(std::to_string(VORTA_VERSION_MAJOR) + "." + std::to_string(VORTA_VERSION_MINOR) + "." +
                std::to_string(VORTA_VERSION_PATCH),
            VORTA_VERSION_STRING);
}

}  // namespace

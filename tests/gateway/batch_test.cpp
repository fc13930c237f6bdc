// The batch plug-in as the host sees it, held to the single solve: every
// problem's outputs must have the bits of vorta::solve and of the sized
// plug-in called on that problem alone with the same settings.
//   vorta_batch_tests <vorta_batch plug-in> <vorta plug-in n = 2> <vorta plug-in n = 1>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"
#include "plugin_host.h"
#include "solver/settings_table.h"
#include "tests/support/bits.h"
#include "tests/support/isa_scope.h"
#include "tests/support/problems.h"
#include "vorta/vorta.hpp"

namespace {

namespace vt = vorta::testing;
using vt::Array;
using vt::CallResult;
using vt::Fields;
using vt::IsaScope;
using vt::same_bits;

// Filled in by main before the tests start; batch_plugin reads it on its first call, so nothing
// may ask for the plug-in earlier.
std::string batch_path;
// Indexed by n itself, so the n = 2 path sits in entry 2 and the n = 1 path in entry 1.
std::string sized_path[3];  // by n

// ---- inputs ----------------------------------------------------------------------

Array nd(std::vector<std::size_t> dims, const std::vector<double>& values) {
  // An empty list is passed as a null pointer, whatever data() would give for an empty vector.
  // Many error cases below use this with dims such as 3x3x5, where the refusal is about the shape
  // and no values are supplied. A non-empty list must hold as many values as the dims multiply to.
  return Array(standin_double_nd(dims.size(), dims.data(), values.empty() ? nullptr : values.data()));
}
Array scalar(double v) { return nd({1, 1}, {v}); }
Array text(const char* s) { return Array(standin_char(s)); }


// A batch of one size: Q count n x n matrices one after another, m count columns.
struct Batch {
  // Either 1 or 2: the helpers treat a value other than 2 as 1, and the sized plug-ins are looked
  // up by it.
  int n;
  std::size_t count;
  // Q holds n * n * count values and m holds n * count, so problem k starts at Q[k * n * n] and
  // m[k * n]. Whoever appends a problem must extend both vectors and raise count together.
  std::vector<double> Q, m;
};

// The problems are drawn one after another from a single generator, so a seed fixes the whole
// batch and a failure can be repeated. A count of 0 leaves both vectors empty, which the shape
// test uses for its cases without problems.
Batch seeded_batch(int n, std::size_t count, std::uint64_t seed) {
  vt::SplitMix rng(seed);
  Batch b{n, count, {}, {}};
  for (std::size_t k = 0; k < count; ++k) {
    // The problem size is a template argument while n is known at run time, hence one branch for
    // each size.
    if (n == 2) {
      const auto p = vt::random_problem<2>(rng);
      b.Q.insert(b.Q.end(), p.Q.begin(), p.Q.end());
      b.m.insert(b.m.end(), p.m.begin(), p.m.end());
    } else {
      const auto p = vt::random_problem<1>(rng);
      b.Q.insert(b.Q.end(), p.Q.begin(), p.Q.end());
      b.m.insert(b.m.end(), p.m.begin(), p.m.end());
    }
  }
  return b;
}

// Problems a solve finds hard or odd: a bound held, a singular Q, a
// non-finite entry, a huge scale. Appended to a seeded batch.
void add_odd_problems(Batch& b) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // There are five problems for either size, so a seeded batch of 9 becomes 14. The 2x2 matrices
  // are all symmetric, so reading them by rows or by columns gives the same Q.
  const std::vector<std::pair<std::vector<double>, std::vector<double>>> odd =
      b.n == 2 ? std::vector<std::pair<std::vector<double>, std::vector<double>>>{
                     {{2, 0.5, 0.5, 1}, {1, -1}},
                     {{0, 0, 0, 0}, {1, 1}},
                     {{1, 0, 0, 1}, {nan, 1}},
                     {{inf, 0, 0, 1}, {1, 1}},
                     {{1e12, 0, 0, 1e-12}, {3, 4}}}
               : std::vector<std::pair<std::vector<double>, std::vector<double>>>{
                     {{2}, {-1}}, {{0}, {1}}, {{1}, {nan}}, {{inf}, {1}}, {{1e-12}, {3}}};
  for (const auto& [Q, m] : odd) {
    b.Q.insert(b.Q.end(), Q.begin(), Q.end());
    b.m.insert(b.m.end(), m.begin(), m.end());
    // Keeps count in step with the two vectors; batch_params takes the dimensions from it, and the
    // tests loop up to it.
    ++b.count;
  }
}

Array batch_params(const Batch& b) {
  const std::size_t n = static_cast<std::size_t>(b.n);
  // The problem index is the last dimension of both arrays. With n = 2 and 14 problems, Q is
  // 2x2x14 from 56 values and m is 2x14 from 28.
  return Fields().add("Q", nd({n, n, b.count}, b.Q)).add("m", nd({n, b.count}, b.m)).build();
}

// ---- reading outputs -----------------------------------------------------------

std::string dims_of(const mxArray* a) {
  const int* d = mxGetDimensions(a);
  std::string s;
  // Joins the dimensions with x, so 2, 2 and 3 give "2x2x3", the same form the plug-in's error
  // messages use.
  for (int k = 0; k < mxGetNumberOfDimensions(a); ++k) s += (k ? "x" : "") + std::to_string(d[k]);
  return s;
}

// Field `name` of a 1 x 1 structure: a real full double of `rows` x `cols`.
const double* matrix_field(const mxArray* s, const char* name, std::size_t rows, std::size_t cols) {
  // The checks here are EXPECT, not ASSERT, because ASSERT can be used only in functions that
  // return void. The null test after the first one stops the later checks from reading a missing
  // field.
  const mxArray* v = mxGetField(s, 0, name);
  EXPECT_NE(v, nullptr) << name;
  if (v == nullptr) return nullptr;
  EXPECT_STREQ(standin_class_name(v), "double") << name;
  EXPECT_FALSE(mxIsComplex(v)) << name;
  EXPECT_FALSE(mxIsSparse(v)) << name;
  // Comparing the dimensions as text also fails an array with an additional third dimension, which
  // a comparison of rows and columns alone would let through.
  EXPECT_EQ(dims_of(v), std::to_string(rows) + "x" + std::to_string(cols)) << name;
  // Points into the host's array and is null when the field is missing. answers_of copies the
  // values out, so no Answer depends on the array afterwards.
  return mxGetPr(v);
}

std::vector<std::string> field_names(const mxArray* s) {
  std::vector<std::string> names;
  // Keeps the order of the structure's fields, so comparing with a list checks the order as well
  // as the names.
  for (int i = 0; i < standin_field_count(s); ++i) names.emplace_back(standin_field_name(s, i));
  return names;
}

// What a batch gave for one problem.
struct Answer {
  // Both have n entries, copied from one column of the matching output matrix.
  std::vector<double> t, z;
  // The plug-in gives steps and converged as double rows, so they stay doubles here and
  // single_solve converts its own values to match.
  double optval = 0, gap = 0, steps = 0, converged = 0;
};

// Checks the layout of both outputs, then cuts them into one Answer per problem. The layout checks
// don't stop the test, so callers must compare the size of the result with the count before they
// index it.
std::vector<Answer> answers_of(const CallResult& r, int n, std::size_t count) {
  const mxArray* vars = r.output(0);
  const mxArray* status = r.output(1);
  if (vars == nullptr || status == nullptr) {
    ADD_FAILURE() << "missing outputs";
    // An empty list makes the size check in the caller fail for any count above 0; for a count of
    // 0 the failure added above is what marks the test.
    return {};
  }
  EXPECT_EQ(field_names(vars), (std::vector<std::string>{"t", "z"}));
  EXPECT_EQ(field_names(status), (std::vector<std::string>{"optval", "gap", "steps", "converged"}));
  EXPECT_EQ(dims_of(vars), "1x1");
  EXPECT_EQ(dims_of(status), "1x1");
  const std::size_t rows = static_cast<std::size_t>(n);
  const double* t = matrix_field(vars, "t", rows, count);
  const double* z = matrix_field(vars, "z", rows, count);
  const double* optval = matrix_field(status, "optval", 1, count);
  const double* gap = matrix_field(status, "gap", 1, count);
  const double* steps = matrix_field(status, "steps", 1, count);
  const double* converged = matrix_field(status, "converged", 1, count);
  std::vector<Answer> out(count);
  // With no problems there is nothing to read, and the data pointers of empty arrays must not be
  // taken for missing fields. If a field really is missing, the answers stay at their defaults,
  // and their empty t then fails the size check in expect_same_bits.
  if (count == 0 || !t || !z || !optval || !gap || !steps || !converged) return out;
  for (std::size_t k = 0; k < count; ++k) {
    // Column k of a column-major matrix: with 2 rows, problem 3 takes entries 6 and 7.
    out[k].t.assign(t + k * rows, t + (k + 1) * rows);
    out[k].z.assign(z + k * rows, z + (k + 1) * rows);
    out[k].optval = optval[k];
    out[k].gap = gap[k];
    out[k].steps = steps[k];
    out[k].converged = converged[k];
  }
  return out;
}

template <int N>
Answer single_solve(const Batch& b, std::size_t k, const vorta::Settings& s) {
  // The reference answer: copies problem k out of the flat batch, solves it through the C++
  // interface and puts the result in the form answers_of gives. N must equal b.n, or the offsets
  // would cut the batch at the wrong places.
  vorta::Problem<N> p;
  // For N = 2 and k = 3 this copies Q[12] to Q[15], and the next loop copies m[6] and m[7].
  for (int i = 0; i < N * N; ++i) p.Q[i] = b.Q[k * N * N + i];
  for (int i = 0; i < N; ++i) p.m[i] = b.m[k * N + i];
  const vorta::Result<N> r = vorta::solve<N>(p, s);
  // The values follow the order in which Answer declares its members, so reordering those would
  // mix them up without a compile error between the doubles.
  return {{r.t, r.t + N}, {r.z, r.z + N}, r.optval, r.gap, double(r.steps), double(r.converged)};
}

void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  // A fatal check, so the loop below can't run past the shorter vector. It leaves this helper
  // only, and the calling test goes on.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Comparing with == would not do: a NaN, which the non-finite problems may produce, is unequal
    // to itself, while 0.0 and -0.0 count as equal though their bits differ.
    EXPECT_TRUE(same_bits(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
  }
}

void expect_same_answer(const Answer& got, const Answer& want) {
  expect_same_bits(got.t, want.t, "t");
  expect_same_bits(got.z, want.z, "z");
  EXPECT_TRUE(same_bits(got.optval, want.optval)) << got.optval << " vs " << want.optval;
  EXPECT_TRUE(same_bits(got.gap, want.gap)) << got.gap << " vs " << want.gap;
  EXPECT_EQ(got.steps, want.steps);
  EXPECT_EQ(got.converged, want.converged);
}

// ---- the fixture -----------------------------------------------------------------

// The batch plug-in keeps no state between calls, so it is loaded once and
// never unloaded: it carries its own C++ runtime, whose emergency exception
// pool (about 72 kB) an unload would leave behind, once per load.
vt::Plugin* batch_plugin() {
  // A local static is made at the first call, which comes from SetUp once main has stored the
  // path. At namespace scope it would be loaded before main, with the path still empty.
  static vt::Plugin* const plugin = new vt::Plugin(batch_path);
  return plugin;
}

class Batches : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = batch_plugin();
    // Unlike the batch plug-in, the two sized ones are loaded afresh for each test and released
    // with the fixture, so no state in them passes from one test to the next.
    for (int n : {1, 2}) sized_[n] = std::make_unique<vt::Plugin>(sized_path[n]);
  }

  // Every plug-in call in these tests goes through here, including those meant to fail, so the
  // host's rules are checked on error paths too. Whether the call itself gave an error is left to
  // the caller to judge.
  CallResult call(vt::Plugin& plugin, int nlhs, const std::vector<const mxArray*>& inputs) {
    CallResult r = plugin.call(nlhs, inputs);
    EXPECT_EQ(r.faults, "") << "the plug-in broke a host rule";
    EXPECT_EQ(r.lookups_without_element, 0) << "looked up a field where there is no element";
    return r;
  }
  // The form for the batch plug-in. It adds the check for silence, which therefore holds for
  // refused calls and for settings such as verbose 2 as well.
  CallResult call(int nlhs, const std::vector<const mxArray*>& inputs) {
    CallResult r = call(*batch_, nlhs, inputs);
    EXPECT_EQ(r.console, "") << "vorta_batch prints nothing";
    return r;
  }

  // Problem k of `b` through the sized plug-in, quiet, with `keys` as well.
  CallResult sized_call(const Batch& b, std::size_t k, const std::function<Fields()>& keys) {
    const std::size_t n = static_cast<std::size_t>(b.n);
    // Cuts out the same entries single_solve reads, so both references solve the same problem k.
    std::vector<double> Q(b.Q.begin() + k * n * n, b.Q.begin() + (k + 1) * n * n);
    std::vector<double> m(b.m.begin() + k * n, b.m.begin() + (k + 1) * n);
    Array p = Fields().add("Q", nd({n, n}, Q)).add("m", nd({n, 1}, m)).build();
    // keys() makes a new set of fields at each call, so adding verbose here can't change the
    // settings given to the batch plug-in.
    Array s = keys().add("verbose", scalar(0)).build();
    return call(*sized_[b.n], 2, {p.get(), s.get()});
  }

  // Borrowed from batch_plugin, which keeps it for the whole run; the fixture must not delete it.
  vt::Plugin* batch_ = nullptr;
  // Owned by the fixture and indexed by n, like sized_path.
  std::unique_ptr<vt::Plugin> sized_[3];
};

// ---- bits ------------------------------------------------------------------------

struct SettingsCase {
  const char* label;
  // A function, not a finished array, because each case is built many times: once for the batch
  // call and again for each problem's sized call. It must describe the same settings as expected,
  // once the plug-in has converted the values.
  std::function<Fields()> keys;  // given to both plug-ins
  vorta::Settings expected;      // what the single solve must be given
};

vorta::Settings with(std::function<void(vorta::Settings&)> change) {
  // Starts from the library's defaults, so a case states only what differs and follows the
  // defaults if they change.
  vorta::Settings s;
  change(s);
  return s;
}

std::vector<SettingsCase> settings_cases() {
  // The chained add calls end in a reference to a temporary Fields. std::move lets the lambda move
  // that into its return value before the temporary is destroyed, where a copy would otherwise be
  // needed.
  return {
      {"defaults", [] { return Fields(); }, vorta::Settings{}},
      {"tight", [] { return std::move(Fields().add("eps", scalar(1e-10)).add("max_iters", scalar(50))); },
       with([](vorta::Settings& s) { s.eps = 1e-10; s.max_iters = 50; })},
      // Stopped at the limit: the sized plug-in's quiet optval is stale here.
      {"two iterations", [] { return std::move(Fields().add("max_iters", scalar(2.9))); },
       with([](vorta::Settings& s) { s.max_iters = 2; })},
      {"no iterations, plain start",
       [] { return std::move(Fields().add("max_iters", scalar(0)).add("better_start", scalar(0))); },
       with([](vorta::Settings& s) { s.max_iters = 0; s.better_start = 0; })},
      {"plain start, small slack, large multiplier",
       [] {
         // With better_start off, the values of s_init and z_init are set far apart, 1e-3 against
         // 1e3, and the expected settings carry the same three changes.
         return std::move(Fields().add("better_start", scalar(0)).add("s_init", scalar(1e-3)).add("z_init", scalar(1e3)));
       },
       with([](vorta::Settings& s) { s.better_start = 0; s.s_init = 1e-3; s.z_init = 1e3; })},
      // Checked as the int32 it becomes, as the C interface would be given it.
      {"max_iters -0.5 truncates to 0, better_start 1.5 to 1",
       [] { return std::move(Fields().add("max_iters", scalar(-0.5)).add("better_start", scalar(1.5))); },
       with([](vorta::Settings& s) { s.max_iters = 0; })},
      {"no refinement, coarse regularisation, loose residual",
       [] {
         return std::move(Fields().add("refine_steps", scalar(0)).add("kkt_reg", scalar(1e-3)).add("resid_tol", scalar(1e-2)));
       },
       with([](vorta::Settings& s) { s.refine_steps = 0; s.kkt_reg = 1e-3; s.resid_tol = 1e-2; })},
      {"integer keys of other classes",
       [] {
         // These values live on the lambda's stack and are passed by address while the arrays are
         // made. The expected settings change max_iters alone, so a logical true for better_start
         // has to mean the same as leaving the key out.
         const std::int32_t three = 3;
         const bool yes = true;
         return std::move(Fields()
                              .add("max_iters", Array(standin_int32(1, 1, &three)))
                              .add("better_start", Array(standin_logical(1, 1, &yes))));
       },
       with([](vorta::Settings& s) { s.max_iters = 3; })},
  };
}

// Holds the batch to two references: vorta::solve for every output, and the sized plug-in for the
// outputs it computes. With 14 problems, 8 settings cases and 2 sizes, that makes 224 answers to
// compare.
TEST_F(Batches, EveryProblemHasTheBitsOfItsSingleSolve) {
  for (int n : {2, 1}) {
    // Adding n to the seed gives the two sizes different streams of random problems.
    Batch b = seeded_batch(n, 9, 20251222 + n);
    add_odd_problems(b);
    Array p = batch_params(b);
    for (const SettingsCase& c : settings_cases()) {
      SCOPED_TRACE(std::string("n = ") + std::to_string(n) + ", " + c.label);
      // The whole batch is solved in one call per settings case; the references are then worked
      // out problem by problem.
      Array s = c.keys().build();
      const CallResult r = call(2, {p.get(), s.get()});
      ASSERT_FALSE(r.error) << *r.error;
      const std::vector<Answer> got = answers_of(r, n, b.count);
      // Must be fatal, since the loop below indexes got up to b.count.
      ASSERT_EQ(got.size(), b.count);
      for (std::size_t k = 0; k < b.count; ++k) {
        SCOPED_TRACE("problem " + std::to_string(k));
        const Answer want = n == 2 ? single_solve<2>(b, k, c.expected) : single_solve<1>(b, k, c.expected);
        expect_same_answer(got[k], want);

        // The sized plug-in: t always; the status where it computes it (a
        // quiet solve refreshes optval only when it converges, and gap only
        // when it iterates).
        const CallResult one = sized_call(b, k, c.keys);
        ASSERT_FALSE(one.error) << *one.error;
        const mxArray* t = mxGetField(one.output(0), 0, "t");
        ASSERT_NE(t, nullptr);
        // The sized plug-in returns a single column of n values, compared with column k of the
        // batch.
        expect_same_bits(got[k].t, std::vector<double>(mxGetPr(t), mxGetPr(t) + n), "sized t");
        // Reads the first entry of a status field of the sized plug-in, which is a scalar because
        // that plug-in solved one problem.
        auto field = [&](const char* name) { return mxGetPr(mxGetField(one.output(1), 0, name))[0]; };
        EXPECT_EQ(got[k].steps, field("steps"));
        EXPECT_EQ(got[k].converged, field("converged"));
        // The two converged values were compared just above, so testing the batch's own flag also
        // tells whether the sized plug-in refreshed its optval.
        if (got[k].converged == 1) {
          EXPECT_TRUE(same_bits(got[k].optval, field("optval")));
        }
        // In the same way, the compared step counts show whether the sized plug-in went through an
        // iteration and so set its gap.
        if (got[k].steps > 0) {
          EXPECT_TRUE(same_bits(got[k].gap, field("gap")));
        }
      }
    }
  }
}

// The method key, a name: 'exact' gives vorta::solve's exact bits (vorta
// itself has no such key), 'ipm' the defaults'.
TEST_F(Batches, MethodNamesTheSolveWhoseBitsEachProblemGets) {
  for (int n : {2, 1}) {
    Batch b = seeded_batch(n, 9, 20260317 + n);
    // The odd problems matter for both methods: a singular Q or a non-finite entry must come out
    // with the same bits as in the single solve, not just the ordinary problems.
    add_odd_problems(b);
    Array p = batch_params(b);
    for (const char* method : {"exact", "ipm"}) {
      SCOPED_TRACE(std::string("n = ") + std::to_string(n) + ", " + method);
      // With threads 2 the method has to reach the problems whichever thread takes them. The
      // single solve has no such setting, so expected answers are made without it.
      Array s = Fields().add("method", text(method)).add("threads", scalar(2)).build();
      const CallResult r = call(2, {p.get(), s.get()});
      ASSERT_FALSE(r.error) << *r.error;
      const std::vector<Answer> got = answers_of(r, n, b.count);
      ASSERT_EQ(got.size(), b.count);
      vorta::Settings settings;
      // The plug-in takes the method as text, the C++ interface as a constant; this pairs the two
      // and leaves the other settings at their defaults.
      settings.method = std::string(method) == "exact" ? vorta::method_exact : vorta::method_ipm;
      for (std::size_t k = 0; k < b.count; ++k) {
        SCOPED_TRACE("problem " + std::to_string(k));
        expect_same_answer(got[k], n == 2 ? single_solve<2>(b, k, settings) : single_solve<1>(b, k, settings));
      }
    }
  }
}

TEST_F(Batches, ThreadsAndIgnoredKeysChangeNoBit) {
  const Batch b = seeded_batch(2, 40, 7);
  Array p = batch_params(b);
  // The baseline is a call without a settings argument at all, so the cases below also check that
  // [] and a structure without fields mean the defaults.
  const CallResult plain = call(2, {p.get()});
  ASSERT_FALSE(plain.error) << *plain.error;
  const std::vector<Answer> want = answers_of(plain, 2, b.count);
  struct Case {
    const char* label;
    // Owned by the case, so the raw pointer passed to the plug-in stays valid for the whole loop.
    Array settings;
  } cases[] = {
      {"[]", nd({0, 0}, {})},
      {"a structure without fields", Fields().build()},
      {"threads 1", Fields().add("threads", scalar(1)).build()},
      {"threads 3", Fields().add("threads", scalar(3)).build()},
      {"threads 0.7 truncates to 0", Fields().add("threads", scalar(0.7)).build()},
      {"threads -0.5 truncates to 0", Fields().add("threads", scalar(-0.5)).build()},
      {"threads 257, above the cap", Fields().add("threads", scalar(257)).build()},
      {"keys that print or repeat",
       Fields()
           .add("verbose", scalar(2))
           .add("verbose_refinement", scalar(1))
           .add("debug", scalar(1))
           .add("extra_solves", scalar(3))
           .add("prepare_for_c", scalar(1))
           .build()},
  };
  // Fractions are cut towards zero before the range is checked: -0.5 becomes 0 and is accepted
  // here, while -1.5 becomes -1 and is refused in the error cases. A thread count above the cap is
  // not an error either and must give the same bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CallResult r = call(2, {p.get(), c.settings.get()});
    ASSERT_FALSE(r.error) << *r.error;
    const std::vector<Answer> got = answers_of(r, 2, b.count);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) expect_same_answer(got[k], want[k]);
  }
}

TEST_F(Batches, InstructionSetsChangeNoBitAndAnUnknownOneIsAnError) {
  // 41 is one more than a multiple of 2, 4 and 8, the number of doubles in an SSE2, AVX2 and
  // AVX-512 register, so grouping the problems by any of those widths leaves one over.
  const Batch b = seeded_batch(2, 41, 9);
  Array p = batch_params(b);
  // The lambda limits the scope object to this one call, so the choice of instruction set has
  // ended before the loop makes its own. The result is returned by value and outlives it.
  const CallResult scalar_run = [&] {
    IsaScope scope("scalar");
    return call(2, {p.get()});
  }();
  ASSERT_FALSE(scalar_run.error) << *scalar_run.error;
  const std::vector<Answer> want = answers_of(scalar_run, 2, b.count);
  // The cast gives the null pointer the type const char*; without it the list would mix two types
  // and its element type could not be deduced. Null stands for the variable not being set.
  for (const char* isa : {static_cast<const char*>(nullptr), "sse2", "avx2", "avx512"}) {
    // Tests for null first, because a std::string can't be built from a null pointer.
    SCOPED_TRACE(std::string("VORTA_ISA=") + (isa == nullptr ? "(unset)" : isa));
    IsaScope scope(isa);
    const CallResult r = call(2, {p.get()});
    // Only the error with this identifier lets a set be passed over; another error, such as one
    // about the problems, still fails on the next line.
    if (r.error && r.error_id == "vorta_batch:isa") continue;  // not on this processor
    ASSERT_FALSE(r.error) << *r.error;
    const std::vector<Answer> got = answers_of(r, 2, b.count);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) expect_same_answer(got[k], want[k]);
  }
  const CallResult bad = [&] {
    IsaScope scope("sse3");
    return call(2, {p.get()});
  }();
  EXPECT_EQ(bad.error_id, "vorta_batch:isa");
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The list of built sets may go on after "scalar", depending on the build, and is left out of
  // the comparison. If there was no error, the substitute text fails the test in the ordinary way.
  EXPECT_EQ(bad.error.value_or("<no error>").rfind(
                "VORTA_ISA=sse3 is not an instruction set built into this binary; built: scalar", 0),
            0u)
      << bad.error.value_or("<no error>");
}

// ---- shapes ----------------------------------------------------------------------

// For n = 1, Q and m each take N x 1, 1 x N and 1 x 1 x N, in any pairing;
// no problems may come as [].
TEST_F(Batches, ShapesOfQAndMGiveNAndTheCount) {
  struct Case {
    const char* label;
    std::vector<std::size_t> Q_dims, m_dims;
    // What the plug-in must work out from the dimensions. A 2x1 Q is two problems with n = 1, not
    // part of a 2x2 matrix. When Q is [] the size comes from m: 2x0 means n = 2, and [] means n =
    // 1.
    int n;
    std::size_t count;
  } cases[] = {
      {"2x2: one problem", {2, 2}, {2, 1}, 2, 1},
      {"2x2x4", {2, 2, 4}, {2, 4}, 2, 4},
      {"2x2x0: none", {2, 2, 0}, {2, 0}, 2, 0},
      {"2x2x0 with m []", {2, 2, 0}, {0, 0}, 2, 0},
      {"[] with m 2x0", {0, 0}, {2, 0}, 2, 0},
      {"1x1: one problem", {1, 1}, {1, 1}, 1, 1},
      {"1x5", {1, 5}, {1, 5}, 1, 5},
      {"1x5 with m 5x1", {1, 5}, {5, 1}, 1, 5},
      {"5x1 with m 1x5", {5, 1}, {1, 5}, 1, 5},
      {"2x1: n = 1, two problems", {2, 1}, {2, 1}, 1, 2},
      {"1x1x5", {1, 1, 5}, {1, 5}, 1, 5},
      {"1x1x5 with m 1x1x5", {1, 1, 5}, {1, 1, 5}, 1, 5},
      {"5x1 with m 1x1x5", {5, 1}, {1, 1, 5}, 1, 5},
      {"1x0: none", {1, 0}, {1, 0}, 1, 0},
      {"0x1: none", {0, 1}, {1, 0}, 1, 0},
      {"1x1x0: none", {1, 1, 0}, {1, 0}, 1, 0},
      {"[] with m []", {0, 0}, {0, 0}, 1, 0},
      {"1x0 with m []", {1, 0}, {0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Batch b = seeded_batch(c.n, c.count, 11);
    // The dimensions vary while the values keep the batch's order, so each shape must give the
    // same answers as the plain one. The dims have to multiply to the number of values: 2x2x4
    // takes the 16 entries of four 2x2 matrices.
    Array p = Fields().add("Q", nd(c.Q_dims, b.Q)).add("m", nd(c.m_dims, b.m)).build();
    const CallResult r = call(2, {p.get()});
    ASSERT_FALSE(r.error) << *r.error;
    const std::vector<Answer> got = answers_of(r, c.n, c.count);
    ASSERT_EQ(got.size(), c.count);
    for (std::size_t k = 0; k < got.size(); ++k) {
      // The empty braces stand for default settings, to match the call made without a settings
      // argument.
      const Answer want = c.n == 2 ? single_solve<2>(b, k, {}) : single_solve<1>(b, k, {});
      expect_same_answer(got[k], want);
    }
  }
}

TEST_F(Batches, OutputsFollowTheNumberAskedFor) {
  const Batch b = seeded_batch(1, 3, 5);
  Array p = batch_params(b);
  // With 0 outputs asked for, the first one is still given, as the host can store it as the answer
  // of an unassigned call. The status is expected only when 2 are asked for.
  for (int nlhs : {0, 1, 2}) {
    SCOPED_TRACE("nlhs " + std::to_string(nlhs));
    const CallResult r = call(nlhs, {p.get()});
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_NE(r.output(0), nullptr);
    EXPECT_EQ(field_names(r.output(0)), (std::vector<std::string>{"t", "z"}));
    EXPECT_EQ(r.output(1) != nullptr, nlhs == 2);
  }
}

TEST_F(Batches, VersionIsTheProjectVersion) {
  Array v = text("version");
  const CallResult r = call(1, {v.get()});
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_NE(r.output(0), nullptr);
  char shown[64];
  // mxGetString returns 0 when the whole text fitted into the buffer, so a cut-off version can't
  // reach the comparison.
  ASSERT_EQ(mxGetString(r.output(0), shown, sizeof shown), 0);
  EXPECT_STREQ(shown, VORTA_VERSION);
  // Two outputs are fine for a solve, but 'version' has just one to give, so this limit is
  // separate from the "at most 2" in the error cases.
  const CallResult two = call(2, {v.get()});
  EXPECT_EQ(two.error_id, "vorta_batch:nargout");
  EXPECT_EQ(two.error.value_or(""), "gives 1 output for 'version'; 2 were asked for.");
}

TEST_F(Batches, InputsAreLeftAsGiven) {
  Batch b = seeded_batch(2, 6, 3);
  Array p = batch_params(b);
  // The result is dropped, though the checks inside call still run. The host expects a plug-in to
  // treat its inputs as read-only, since other variables may share the same data.
  call(2, {p.get()});
  const mxArray* Q = mxGetField(p.get(), 0, "Q");
  const mxArray* m = mxGetField(p.get(), 0, "m");
  // b still holds the values the arrays were built from and the plug-in never saw b itself, so it
  // serves as the reference after the call.
  expect_same_bits(std::vector<double>(mxGetPr(Q), mxGetPr(Q) + b.Q.size()), b.Q, "Q");
  expect_same_bits(std::vector<double>(mxGetPr(m), mxGetPr(m) + b.m.size()), b.m, "m");
}

// ---- errors ----------------------------------------------------------------------

struct ErrorCase {
  const char* label;
  // Builds the arrays when the case is run. Listing the cases therefore creates none in the host,
  // which lets the settings-table test walk through them for their messages alone.
  std::function<std::vector<Array>()> make_inputs;
  int nlhs;
  const char* identifier;
  // The complete text, compared character by character, so a change of wording in the plug-in has
  // to be made here as well.
  std::string message;
};

template <typename... A>
std::vector<Array> inputs(A&&... a) {
  // Filled with push_back because a braced list would copy its elements, while here each Array is
  // moved in. The fold runs from left to right, so the argument order is kept, and with no
  // arguments it leaves the vector empty for the "no input" case.
  std::vector<Array> v;
  (v.push_back(std::forward<A>(a)), ...);
  return v;
}

// Three valid problems with n = 2, so an error in a call that uses them must come from the other
// arguments.
Array good_params() { return batch_params(seeded_batch(2, 3, 1)); }

Array params_with(Array Q, Array m) { return Fields().add("Q", std::move(Q)).add("m", std::move(m)).build(); }

// The order counts as much as the names, since this list is part of the exact text expected for a
// misspelt key.
const std::string keys =
    "eps, max_iters, refine_steps, verbose, better_start, verbose_refinement, debug, kkt_reg, "
    "s_init, z_init, resid_tol, extra_solves, prepare_for_c, threads, method";
// Must stay above version_text, which is built from it: strings at namespace scope in one file are
// initialised in the order they are defined.
const std::string fields_text = "fields Q (n-by-n-by-N) and m (n-by-N)";
const std::string shape_text =
    "params.Q must be 2-by-2-by-N or 2-by-2 (n = 2), 1-by-N, N-by-1 or 1-by-1-by-N (n = 1), or [] "
    "(N = 0); got ";
const std::string version_text =
    "params must be a 1-by-1 structure with " + fields_text + ", or 'version' alone for the version; got ";
// This and the next text follow a key's name and are completed by what was found, as in
// "settings.eps" + value_text + "1x4 char.".
const std::string value_text = " must be a real, non-empty numeric or logical value; got ";
const std::string range_text = " must be a number within the 32-bit integer range; got ";

std::vector<ErrorCase> error_cases() {
  // Puts a settings argument beside valid params. The inner lambda captures s by value because it
  // outlives this helper's call.
  auto with_settings = [](std::function<Array()> s) {
    return [s] { return inputs(good_params(), s()); };
  };
  // Narrows that to a structure with one key, so the refusal can be due to that key alone. The
  // captured name is a pointer to a string literal, which lasts for the whole run.
  auto one_key = [](const char* name, std::function<Array()> v) {
    return [name, v] { return inputs(good_params(), Fields().add(name, v()).build()); };
  };
  // The lambdas below capture these arrays by value, so each has its own copy; a reference would
  // be left dangling once this function returns and the cases are run.
  const double re[] = {1, 2, 3, 4};
  // All zero, yet an array with an imaginary part is still complex to the host and must be refused
  // for that, not for its values.
  const double im[] = {0, 0, 0, 0};
  // Some shapes hold the right number of entries and must still be refused: Q 2x2x3x2 with m 2x6
  // would make six problems, and m 1x2x2 has the four entries that Q 1x1x4 asks for. Tests of the
  // element count alone would let both pass.
  return {
      {"no input", [] { return inputs(); }, 1, "vorta_batch:nargin",
       "expects vorta_batch(params), vorta_batch(params, settings) or vorta_batch('version'); got 0 "
       "inputs."},
      {"three inputs", [] { return inputs(good_params(), Fields().build(), scalar(1)); }, 1,
       "vorta_batch:nargin",
       "expects vorta_batch(params), vorta_batch(params, settings) or vorta_batch('version'); got 3 "
       "inputs."},
      {"three outputs", [] { return inputs(good_params()); }, 3, "vorta_batch:nargout",
       "gives at most 2 outputs, vars and status; 3 were asked for."},
      {"params a double", [] { return inputs(scalar(1)); }, 2, "vorta_batch:params",
       "params must be a 1-by-1 structure with " + fields_text + "; got 1x1 double."},
      {"text near version: versions", [] { return inputs(text("versions")); }, 1, "vorta_batch:params",
       version_text + "'versions'."},
      {"text near version: Version", [] { return inputs(text("Version")); }, 1, "vorta_batch:params",
       version_text + "'Version'."},
      {"text near version: versio", [] { return inputs(text("versio")); }, 1, "vorta_batch:params",
       version_text + "'versio'."},
      {"version with settings", [] { return inputs(text("version"), Fields().build()); }, 1,
       "vorta_batch:params", version_text + "'version'."},
      {"params a 1x2 structure",
       [] {
         // The first argument is the number of elements and the second the number of fields. Both
         // names are right, so the 1x2 size is the one thing to refuse.
         const char* names[] = {"Q", "m"};
         return inputs(Array(standin_struct(2, 2, names)));
       },
       2, "vorta_batch:params", "params must be a 1-by-1 structure with " + fields_text + "; got 1x2 struct."},
      {"params a structure without elements",
       [] {
         // There are field names but no element to hold them. The plug-in must check the size
         // before it looks up Q, or the lookup count tested in call would no longer be 0.
         const char* names[] = {"Q", "m"};
         return inputs(Array(standin_struct(0, 2, names)));
       },
       2, "vorta_batch:params", "params must be a 1-by-1 structure with " + fields_text + "; got 1x0 struct."},
      {"no Q", [] { return inputs(Fields().add("m", nd({2, 1}, {1, 1})).build()); }, 2, "vorta_batch:Q",
       "params.Q is missing: params must have " + fields_text + "."},
      {"no m", [] { return inputs(Fields().add("Q", nd({2, 2}, {1, 0, 0, 1})).build()); }, 2,
       "vorta_batch:m", "params.m is missing: params must have " + fields_text + "."},
      {"Q 3x3x5", [] { return inputs(params_with(nd({3, 3, 5}, {}), nd({3, 5}, {}))); }, 2,
       "vorta_batch:Q", shape_text + "3x3x5."},
      {"Q 2x3", [] { return inputs(params_with(nd({2, 3}, {}), nd({2, 1}, {}))); }, 2, "vorta_batch:Q",
       shape_text + "2x3."},
      {"Q 0x3", [] { return inputs(params_with(nd({0, 3}, {}), nd({0, 0}, {}))); }, 2, "vorta_batch:Q",
       shape_text + "0x3."},
      {"Q 2x2x1x2", [] { return inputs(params_with(nd({2, 2, 1, 2}, {}), nd({2, 2}, {}))); }, 2,
       "vorta_batch:Q", shape_text + "2x2x1x2."},
      {"Q 2x2x3x2", [] { return inputs(params_with(nd({2, 2, 3, 2}, {}), nd({2, 6}, {}))); }, 2,
       "vorta_batch:Q", shape_text + "2x2x3x2."},
      {"Q 1x2x2", [] { return inputs(params_with(nd({1, 2, 2}, {}), nd({1, 2}, {}))); }, 2,
       "vorta_batch:Q", shape_text + "1x2x2."},
      {"Q complex",
       [re, im] { return inputs(params_with(Array(standin_double(2, 2, re, im, false)), nd({2, 1}, {}))); },
       2, "vorta_batch:Q", "params.Q must be a real, full double array; got 2x2 complex double."},
      {"Q sparse",
       [re] { return inputs(params_with(Array(standin_double(2, 2, re, nullptr, true)), nd({2, 1}, {}))); },
       2, "vorta_batch:Q", "params.Q must be a real, full double array; got 2x2 sparse double."},
      {"Q single",
       [] {
         // A good matrix in its values and shape, so the class alone causes the error.
         const float f[] = {1, 0, 0, 1};
         return inputs(params_with(Array(standin_single(2, 2, f)), nd({2, 1}, {})));
       },
       2, "vorta_batch:Q", "params.Q must be a real, full double array; got 2x2 single."},
      {"m int32",
       [] {
         // Q is valid here, so checking gets as far as m and the error must name m.
         const std::int32_t i[] = {1, 1};
         return inputs(params_with(nd({2, 2}, {1, 0, 0, 1}), Array(standin_int32(2, 1, i))));
       },
       2, "vorta_batch:m", "params.m must be a real, full double array; got 2x1 int32."},
      {"m transposed", [] { return inputs(params_with(nd({2, 2, 3}, {}), nd({3, 2}, {}))); }, 2,
       "vorta_batch:m",
       "params.m must be 2-by-N with N = 3, one column per problem of params.Q (2x2x3); got 3x2."},
      {"m 2x1x3 for n = 2", [] { return inputs(params_with(nd({2, 2, 3}, {}), nd({2, 1, 3}, {}))); }, 2,
       "vorta_batch:m",
       "params.m must be 2-by-N with N = 3, one column per problem of params.Q (2x2x3); got 2x1x3."},
      {"m [] for three", [] { return inputs(params_with(nd({2, 2, 3}, {}), nd({0, 0}, {}))); }, 2,
       "vorta_batch:m",
       "params.m must be 2-by-N with N = 3, one column per problem of params.Q (2x2x3); got 0x0."},
      {"m short", [] { return inputs(params_with(nd({1, 4}, {}), nd({1, 3}, {}))); }, 2, "vorta_batch:m",
       "params.m must be 1-by-N, N-by-1 or 1-by-1-by-N with N = 4, one entry per problem of params.Q "
       "(1x4); got 1x3."},
      {"m 1x2x2 for n = 1", [] { return inputs(params_with(nd({1, 1, 4}, {}), nd({1, 2, 2}, {}))); }, 2,
       "vorta_batch:m",
       "params.m must be 1-by-N, N-by-1 or 1-by-1-by-N with N = 4, one entry per problem of params.Q "
       "(1x1x4); got 1x2x2."},
      {"m 1x3 for Q []", [] { return inputs(params_with(nd({0, 0}, {}), nd({1, 3}, {}))); }, 2,
       "vorta_batch:m",
       "params.m must be 1-by-N, N-by-1 or 1-by-1-by-N with N = 0 (or []), one entry per problem of "
       "params.Q (0x0); got 1x3."},
      {"settings a cell", with_settings([] { return Array(standin_cell(1, 1)); }), 2,
       "vorta_batch:settings", "settings must be a 1-by-1 structure or []; got 1x1 cell."},
      {"settings a number", with_settings([] { return scalar(0); }), 2, "vorta_batch:settings",
       "settings must be a 1-by-1 structure or []; got 1x1 double."},
      {"settings a 1x0 double", with_settings([] { return nd({1, 0}, {}); }), 2, "vorta_batch:settings",
       "settings must be a 1-by-1 structure or []; got 1x0 double."},
      {"settings a 1x2 structure",
       with_settings([] {
         // eps is a real key, which leaves the size of the structure as the reason for the
         // refusal.
         const char* names[] = {"eps"};
         return Array(standin_struct(2, 1, names));
       }),
       2, "vorta_batch:settings", "settings must be a 1-by-1 structure or []; got 1x2 struct."},
      {"misspelt Eps", one_key("Eps", [] { return scalar(1e-8); }), 2, "vorta_batch:settings",
       "settings.Eps is not a settings key; the keys are " + keys + "."},
      {"misspelt max_iter beside good keys",
       [] {
         // eps = 1 is within its range, so the message has to point past it to the misspelt key.
         return inputs(good_params(),
                       Fields().add("eps", scalar(1)).add("max_iter", scalar(3)).build());
       },
       2, "vorta_batch:settings", "settings.max_iter is not a settings key; the keys are " + keys + "."},
      {"eps as text", one_key("eps", [] { return text("1e-4"); }), 2, "vorta_batch:settings",
       "settings.eps" + value_text + "1x4 char."},
      {"eps empty", one_key("eps", [] { return nd({0, 1}, {}); }), 2, "vorta_batch:settings",
       "settings.eps" + value_text + "0x1 double."},
      {"kkt_reg complex",
       one_key("kkt_reg", [re, im] { return Array(standin_double(1, 1, re, im, false)); }), 2,
       "vorta_batch:settings", "settings.kkt_reg" + value_text + "1x1 complex double."},
      {"verbose sparse, checked though ignored",
       one_key("verbose", [re] { return Array(standin_double(1, 1, re, nullptr, true)); }), 2,
       "vorta_batch:settings", "settings.verbose" + value_text + "1x1 sparse double."},
      {"max_iters NaN", one_key("max_iters", [] { return scalar(std::nan("")); }), 2,
       "vorta_batch:settings", "settings.max_iters" + range_text + "NaN."},
      {"extra_solves beyond int32", one_key("extra_solves", [] { return scalar(2147483648.0); }), 2,
       "vorta_batch:settings", "settings.extra_solves" + range_text + "2147483648."},
      {"threads -1", one_key("threads", [] { return scalar(-1); }), 2, "vorta_batch:threads",
       "settings.threads must be 0 or more (0: as many as gain, 1: the caller's thread only, k: at "
       "most k); got -1."},
      {"threads -1.5, which truncates to -1", one_key("threads", [] { return scalar(-1.5); }), 2,
       "vorta_batch:threads",
       "settings.threads must be 0 or more (0: as many as gain, 1: the caller's thread only, k: at "
       "most k); got -1.5."},
      {"threads -2147483648", one_key("threads", [] { return scalar(-2147483648.0); }), 2,
       "vorta_batch:threads",
       "settings.threads must be 0 or more (0: as many as gain, 1: the caller's thread only, k: at "
       "most k); got -2147483648."},
      {"threads a cell", one_key("threads", [] { return Array(standin_cell(1, 1)); }), 2,
       "vorta_batch:threads", "settings.threads" + value_text + "1x1 cell."},
      {"threads infinite", one_key("threads", [] { return scalar(INFINITY); }), 2, "vorta_batch:threads",
       "settings.threads" + range_text + "Inf."},
      {"method by number", one_key("method", [] { return scalar(1); }), 2, "vorta_batch:settings",
       "settings.method must be 'ipm' or 'exact'; got 1x1 double."},
      {"method misspelt", one_key("method", [] { return text("Exact"); }), 2, "vorta_batch:settings",
       "settings.method must be 'ipm' or 'exact'; got 'Exact'."},
      {"method empty", one_key("method", [] { return text(""); }), 2, "vorta_batch:settings",
       "settings.method must be 'ipm' or 'exact'; got 1x0 char."},
      // The ranges of the C and C++ interfaces.
      {"eps Inf", one_key("eps", [] { return scalar(INFINITY); }), 2, "vorta_batch:settings",
       "settings.eps must be finite and above 0; got Inf."},
      {"eps 0", one_key("eps", [] { return scalar(0); }), 2, "vorta_batch:settings",
       "settings.eps must be finite and above 0; got 0."},
      {"resid_tol -1", one_key("resid_tol", [] { return scalar(-1); }), 2, "vorta_batch:settings",
       "settings.resid_tol must be above 0 and at most 1e154 (it is squared); got -1."},
      {"resid_tol 2e154", one_key("resid_tol", [] { return scalar(2e154); }), 2, "vorta_batch:settings",
       "settings.resid_tol must be above 0 and at most 1e154 (it is squared); got 2e+154."},
      {"kkt_reg NaN", one_key("kkt_reg", [] { return scalar(std::nan("")); }), 2, "vorta_batch:settings",
       "settings.kkt_reg must be finite and 0 or more; got NaN."},
      {"kkt_reg -1e-7", one_key("kkt_reg", [] { return scalar(-1e-7); }), 2, "vorta_batch:settings",
       "settings.kkt_reg must be finite and 0 or more; got -1e-07."},
      {"s_init 0", one_key("s_init", [] { return scalar(0); }), 2, "vorta_batch:settings",
       "settings.s_init must be finite and above 0; got 0."},
      {"z_init -Inf", one_key("z_init", [] { return scalar(-INFINITY); }), 2, "vorta_batch:settings",
       "settings.z_init must be finite and above 0; got -Inf."},
      {"max_iters -3", one_key("max_iters", [] { return scalar(-3); }), 2, "vorta_batch:settings",
       "settings.max_iters must be 0 or more; got -3."},
      {"max_iters -1.5", one_key("max_iters", [] { return scalar(-1.5); }), 2, "vorta_batch:settings",
       "settings.max_iters must be 0 or more; got -1.5."},
      {"refine_steps -1", one_key("refine_steps", [] { return scalar(-1); }), 2, "vorta_batch:settings",
       "settings.refine_steps must be 0 or more; got -1."},
      {"better_start 2", one_key("better_start", [] { return scalar(2); }), 2, "vorta_batch:settings",
       "settings.better_start must be 0 or 1; got 2."},
      {"better_start logical true is 1, eps -1 after it",
       [] {
         // The first key is valid, being a logical true read as 1, so the error must come from
         // eps. This shows that an accepted key doesn't end the checking.
         const bool yes = true;
         return inputs(good_params(), Fields()
                                          .add("better_start", Array(standin_logical(1, 1, &yes)))
                                          .add("eps", scalar(-1))
                                          .build());
       },
       2, "vorta_batch:settings", "settings.eps must be finite and above 0; got -1."},
  };
}

// The range cases above name every public field of the settings table.
TEST(BatchSettings, EveryPublicFieldHasARangeCase) {
  // Ties the hand-written cases to the solver's own table: a public field added there without a
  // case here fails this test, and so does a changed range text.
  for (const auto& key : vorta::core::records::setting_keys) {
    if (!vorta::core::records::has_public_field(key)) continue;
    // A choice is a name here, and its cases are by name (method above).
    if (key.kind == vorta::core::records::KeyKind::choice) continue;
    bool found = false;
    for (const ErrorCase& c : error_cases()) {
      // Looks for a message that starts with the field's name and range, such as "settings.eps
      // must be finite and above 0;". The semicolon closes the range text, so a shorter text that
      // merely begins the same way doesn't match.
      found = found || std::string(c.message).rfind(std::string("settings.") + key.name + " must be " +
                                                         key.range.text + ";", 0) == 0;
    }
    EXPECT_TRUE(found) << key.name;
  }
}

TEST_F(Batches, EveryErrorNamesItsArgumentWithAnIdentifier) {
  for (const ErrorCase& c : error_cases()) {
    SCOPED_TRACE(c.label);
    // Owns the arrays during the call; raw only borrows their pointers, so in must outlive it.
    const std::vector<Array> in = c.make_inputs();
    std::vector<const mxArray*> raw;
    for (const Array& a : in) raw.push_back(a.get());
    // No output may be created on the error path (checked by the host).
    const CallResult r = call(c.nlhs, raw);
    // Uses a substitute text when no error came, so a case that is wrongly accepted shows up as a
    // plain mismatch instead of an exception.
    EXPECT_EQ(r.error.value_or("<no error>"), c.message);
    EXPECT_EQ(r.error_id, c.identifier);
  }
}

TEST_F(Batches, EveryCreatedArrayIsHandedBack) {
  // Counted after SetUp has loaded the plug-ins, so only arrays made in this test can change the
  // difference.
  const long before = standin_live_arrays();
  {
    // The inner scope destroys both inputs before the second count; without it they would still be
    // alive and be counted as left over.
    Array p = good_params();
    Array bad = Fields().add("threads", scalar(-1)).build();
    // The first call succeeds for 0, 1 and 2 outputs and is refused for 3, and the second is
    // refused each time, for its threads value or for the outputs. Arrays must be handed back on
    // both kinds of path.
    for (int nlhs : {0, 1, 2, 3}) {
      // The result is a temporary that ends with the statement, and the outputs it holds end with
      // it.
      call(nlhs, {p.get()});
      call(nlhs, {p.get(), bad.get()});
    }
  }
  EXPECT_EQ(standin_live_arrays(), before);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own options out of argv, so what remains is the program
  // name and the three paths, in any mix with gtest flags.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <vorta_batch plug-in> <vorta n = 2> <vorta n = 1> [gtest options]\n",
                 argv[0]);
    // Differs from the 1 that RUN_ALL_TESTS gives for failed tests, so a wrong command line can be
    // told from a failing test.
    return 2;
  }
  // The paths must be stored before RUN_ALL_TESTS, as the fixture loads the plug-ins from them. On
  // the command line n = 2 comes before n = 1.
  batch_path = argv[1];
  sized_path[2] = argv[2];
  sized_path[1] = argv[3];
  return RUN_ALL_TESTS();
}

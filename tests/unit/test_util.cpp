// The utilities: stopwatch, matrix printer and generators. Their state is
// static, so the expectations about the state at load run in a fresh process
// of this binary that runs nothing else, however the binary itself is run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "util/util.h"

namespace {

namespace u = vorta::util;

constexpr std::int64_t kModulus = 2147483647;
constexpr float kCap = 0.99999988079071044921875f;

std::string captured;
void capture(const char* text, std::size_t length) { captured.append(text, length); }

// Set by every test of this file, so a check of the state at load can tell
// that something in its process came first.
bool util_touched = false;

void start_capturing() {
  util_touched = true;
  captured.clear();
  vorta::console::set_sink(capture);
}

class Util : public ::testing::Test {
 protected:
  void SetUp() override { start_capturing(); }
  void TearDown() override { vorta::console::set_sink(nullptr); }
};

// What a check in a child process found wrong, one line per mismatch.
class Mismatches {
 public:
  template <class Got, class Want>
  void expect_eq(const char* what, const Got& got, const Want& want) {
    if (got == want) return;
    std::ostringstream line;
    line.precision(17);
    line << what << ": got " << got << ", want " << want << "\n";
    text_ += line.str();
  }
  void expect(const char* what, bool holds) {
    if (!holds) text_ += std::string(what) + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// In the child: runs the check unless something of this file came first,
// reports what it found on stderr and exits with 0 only when all held.
template <class Check>
[[noreturn]] void check_and_exit(Check check) {
  Mismatches found;
  if (util_touched) {
    found.expect("the utilities were used in this process before the check", false);
  } else {
    start_capturing();
    check(found);
  }
  std::fputs(found.text().c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(found.text().empty() ? 0 : 1);
}

// Runs `check` (void(Mismatches&)) in a fresh process: gtest re-executes this
// binary running only the calling test, so the check sees the state at load
// whether or not other tests ran before in this process. It fails, never
// skips, when it finds the state touched.
template <class Check>
void expect_at_load(Check check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // exec, not a bare fork of this state
  EXPECT_EXIT(check_and_exit(check), ::testing::ExitedWithCode(0), "");
}

// The stopwatch's own arithmetic, for bracketing what it returns between two
// clock readings taken around it.
float seconds(std::clock_t ticks) { return static_cast<float>(ticks) / 1000000.0f; }

std::string toc_line(float value) {
  char line[64];
  std::snprintf(line, sizeof line, "time: %8.2f.\n", static_cast<double>(value));
  return line;
}

// Burns processor time so that a measurement cannot pass for zero.
void spend_processor_time_until(std::clock_t reading) {
  volatile double sink = 0.0;
  while (std::clock() < reading) sink = sink + 1.0;
}

// The Lehmer step by direct multiplication, which fits in 64 bits for a
// seed in range.
std::int64_t lehmer(std::int64_t seed) { return seed * 16807 % kModulus; }

// Fills the shuffle table from `s` and leaves it one draw in.
void prime_table(std::int64_t s) {
  std::int64_t seed = -s;
  u::ran1(&seed, 1);
}

bool in_open_unit_interval(float x) { return x > 0.0f && x < 1.0f; }
bool seed_in_range(std::int64_t seed) { return seed >= 1 && seed <= kModulus - 1; }

// -------------------------------------------------------------- state at load

const float kRan1FromSeedOne[] = {0.41599935f, 0.091964893f, 0.75641048f, 0.52970022f,
                                  0.93043649f};
constexpr std::int64_t kSeedAfterFiveDraws = 1399125485;
const float kRandnFromLoad[] = {-0.83685398f, -0.17227997f, 0.18711761f, 1.6154398f};

TEST(AtLoad, Ran1StartsFromGlobalSeedOne) {
  expect_at_load([](Mismatches& found) {
    // 0 would draw the same (a seed <= 0 starts from 1), so read it too.
    found.expect_eq("global_seed at load", u::global_seed, std::int64_t{1});
    for (float expected : kRan1FromSeedOne) {
      found.expect_eq("ran1 draw", u::ran1(&u::global_seed, 0), expected);
    }
    found.expect_eq("global_seed after five draws", u::global_seed, kSeedAfterFiveDraws);
  });
}

TEST(AtLoad, RandnMakesAFreshPair) {
  expect_at_load([](Mismatches& found) {
    for (float expected : kRandnFromLoad) {
      found.expect_eq("randn", u::randn(), static_cast<double>(expected));
    }
  });
}

TEST(AtLoad, TocBeforeAnyTicMeasuresFromZero) {
  expect_at_load([](Mismatches& found) {
    spend_processor_time_until(50000);
    const std::clock_t before = std::clock();
    const float quiet = u::tocq();
    const float printed = u::toc();
    const std::clock_t after = std::clock();
    found.expect("tocq counts from the process start", quiet >= seconds(before));
    found.expect("toc after tocq", printed >= quiet);
    found.expect("toc no later than the clock after it", printed <= seconds(after));
    found.expect_eq("printed", captured, toc_line(printed));
  });
}

// ---------------------------------------------------------------- stopwatch

TEST_F(Util, TocsAfterOneTicAllMeasureFromThatTic) {
  const std::clock_t before_tic = std::clock();
  u::tic();
  const std::clock_t after_tic = std::clock();
  spend_processor_time_until(after_tic + 20000);

  std::vector<float> measured;
  std::string expected_text;
  for (int call = 0; call < 3; ++call) {
    const std::clock_t before = std::clock();
    // tocq between the two tocs: it must neither print nor restart.
    const float t = call == 1 ? u::tocq() : u::toc();
    const std::clock_t after = std::clock();
    EXPECT_GE(t, seconds(before - after_tic)) << "call " << call;
    EXPECT_LE(t, seconds(after - before_tic)) << "call " << call;
    if (call != 1) expected_text += toc_line(t);
    measured.push_back(t);
  }
  EXPECT_LE(measured[0], measured[1]);
  EXPECT_LE(measured[1], measured[2]);
  EXPECT_EQ(captured, expected_text);
}

// ------------------------------------------------------------- printmatrix

struct MatrixCase {
  const char* label;
  std::vector<double> values;
  int rows;
  int cols;
  int sparse;
  const char* expected;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.label; }

class PrintMatrix : public Util, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(PrintMatrix, PrintsAMatlabAssignment) {
  const MatrixCase& c = GetParam();
  u::printmatrix("A", c.values.empty() ? nullptr : c.values.data(), c.rows, c.cols, c.sparse);
  EXPECT_EQ(captured, c.expected);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Layouts, PrintMatrix,
    ::testing::Values(
        // Column-major: row 0 is values[0], values[2], values[4]. Wide numbers
        // overflow the field of nine instead of being cut.
        MatrixCase{"dense_column_major", {1.0, -2.0, 3.5, 0.25, -1234.56789, 1e5}, 2, 3, 0,
                   "A = [...\n"
                   "     1.0000     3.5000  -1234.5679,\n"
                   "    -2.0000     0.2500   100000.0000,\n"
                   "];\n"},
        // Both zeros take the short form, one column left of a number's end;
        // NaN is not equal to zero.
        MatrixCase{"sparse_zeros_and_nan", {0.0, -0.0, kNaN, 2.0}, 2, 2, 1,
                   "A = [...\n"
                   "         0        nan,\n"
                   "         0     2.0000,\n"
                   "];\n"},
        MatrixCase{"sparse_0_prints_zeros_as_numbers", {0.0, -0.0}, 1, 2, 0,
                   "A = [...\n     0.0000    -0.0000,\n];\n"},
        MatrixCase{"sparse_2_prints_zeros_as_numbers", {0.0, -0.0}, 1, 2, 2,
                   "A = [...\n     0.0000    -0.0000,\n];\n"},
        MatrixCase{"sparse_minus_1_prints_zeros_as_numbers", {0.0, -0.0}, 1, 2, -1,
                   "A = [...\n     0.0000    -0.0000,\n];\n"},
        MatrixCase{"one_by_one", {-0.5}, 1, 1, 1, "A = [...\n    -0.5000,\n];\n"},
        // Empty shapes read no element, so no array is passed.
        MatrixCase{"no_rows", {}, 0, 3, 0, "A = [...\n];\n"},
        MatrixCase{"negative_rows", {}, -2, 3, 1, "A = [...\n];\n"},
        MatrixCase{"no_cols", {}, 2, 0, 0, "A = [...\n,\n,\n];\n"},
        MatrixCase{"negative_cols", {}, 3, -1, 1, "A = [...\n,\n,\n,\n];\n"}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return info.param.label; });

TEST_F(Util, PrintMatrixHeaderCarriesTheName) {
  const double one = 1.0;
  u::printmatrix("Q_factor", &one, 1, 1, 0);
  EXPECT_EQ(captured, "Q_factor = [...\n     1.0000,\n];\n");
}

// The console formats a line in 1024 bytes on the stack and a longer one on
// the heap: headers of 1023 and 1024 characters sit on either side of that.
TEST_F(Util, PrintMatrixHeaderOfAnyLengthComesOutWhole) {
  const double one = 1.0;
  for (std::size_t header : {1023u, 1024u, 5000u}) {
    const std::string name(header - std::string(" = [...\n").size(), 'Q');
    captured.clear();
    u::printmatrix(name.c_str(), &one, 1, 1, 0);
    EXPECT_EQ(captured, name + " = [...\n     1.0000,\n];\n") << "header of " << header;
  }
}

// -------------------------------------------------------------------- ran1

// A reset refills the table; every seed that is not negative starts from 1,
// whatever its value, and so does -1.
class Ran1ResetFromOne : public Util, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(Ran1ResetFromOne, GivesTheSequenceOfSeedOne) {
  std::int64_t seed = GetParam();
  EXPECT_EQ(u::ran1(&seed, 1), kRan1FromSeedOne[0]);
  EXPECT_EQ(seed, 530511967);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(u::ran1(&seed, 0), kRan1FromSeedOne[i]) << "draw " << i;
  EXPECT_EQ(seed, kSeedAfterFiveDraws);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Ran1ResetFromOne,
                         ::testing::Values(std::int64_t{1}, std::int64_t{0}, std::int64_t{-1},
                                           std::int64_t{2}, std::int64_t{123456789},
                                           kModulus - 1, kModulus, std::int64_t{1} << 40,
                                           std::numeric_limits<std::int64_t>::max()));

// Schrage's step must agree with the plain product modulo 2^31 - 1 everywhere
// in range, including next to the modulus where a slip overflows or goes negative.
class Ran1NegativeSeed : public Util, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(Ran1NegativeSeed, StartsFromTheMagnitudeAndStepsByTheMultiplier) {
  const std::int64_t s = GetParam();
  std::int64_t expected = s;
  for (int step = 0; step < 41; ++step) expected = lehmer(expected);
  std::int64_t seed = -s;
  ASSERT_TRUE(in_open_unit_interval(u::ran1(&seed, 1)));
  ASSERT_EQ(seed, expected);
  for (int draw = 0; draw < 10000; ++draw) {
    const float x = u::ran1(&seed, 0);
    expected = lehmer(expected);
    ASSERT_EQ(seed, expected) << "draw " << draw;
    ASSERT_TRUE(in_open_unit_interval(x)) << "draw " << draw << ": " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Ran1NegativeSeed,
                         ::testing::Values(std::int64_t{2}, std::int64_t{16807},
                                           std::int64_t{127773}, std::int64_t{127774},
                                           std::int64_t{1043618065}, kModulus - 1));

TEST_F(Util, Ran1MatchesThePublishedMinimalStandardCheck) {
  // From seed 1 the generator's 10000th value is 1043618065; the table's
  // warm-up takes 40 of those steps and every draw one more.
  std::int64_t seed = 1;
  u::ran1(&seed, 1);
  for (int draw = 1; draw < 9960; ++draw) u::ran1(&seed, 0);
  EXPECT_EQ(seed, 1043618065);
}

struct ExtremeDraw {
  const char* label;
  std::int64_t start;  // refilled from it, the table's first draw is the entry wanted
  float expected;
};

void PrintTo(const ExtremeDraw& c, std::ostream* os) { *os << c.label; }

class Ran1Extremes : public Util, public ::testing::WithParamInterface<ExtremeDraw> {};

TEST_P(Ran1Extremes, StayInsideTheOpenInterval) {
  std::int64_t seed = -GetParam().start;
  EXPECT_EQ(u::ran1(&seed, 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Draws, Ran1Extremes,
    ::testing::Values(
        // Starts solved for the slot the first draw reads. Entry 2^31 - 2
        // rounds to 1.0f, entry 2^31 - 66 to the float below 1, entry 1 is
        // the least there is.
        ExtremeDraw{"rounds_to_one_is_capped", 1198190221, kCap},
        ExtremeDraw{"largest_float_below_one_is_capped", 305624763, kCap},
        ExtremeDraw{"just_below_the_cap_is_kept", 1558204817, 0.999999821186065673828125f},
        ExtremeDraw{"entry_one_is_the_smallest", 1696170621,
                    static_cast<float>(1.0 / 2147483647.0)}),
    [](const ::testing::TestParamInfo<ExtremeDraw>& info) { return info.param.label; });

// Seeds of any magnitude act as their residue modulo 2^31 - 1 (residue 0 as
// 1), whether they come in through a table refill or straight to the step,
// and no draw ever leaves the table or the interval.
struct SeedTwin {
  const char* label;
  std::int64_t seed;
  std::int64_t twin;  // in range, same sequence
};

void PrintTo(const SeedTwin& c, std::ostream* os) { *os << c.label; }

class Ran1OutOfRangeSeed : public Util, public ::testing::WithParamInterface<SeedTwin> {
 protected:
  // Both entries: a refill from the seed (reset), or a step from it into a
  // table that an earlier seed filled.
  static std::vector<float> draws(std::int64_t seed, bool refill, std::vector<std::int64_t>& seeds) {
    if (!refill) prime_table(4242);
    std::vector<float> out;
    for (int draw = 0; draw < 2000; ++draw) {
      out.push_back(u::ran1(&seed, refill && draw == 0 ? 1 : 0));
      seeds.push_back(seed);
    }
    return out;
  }
};

TEST_P(Ran1OutOfRangeSeed, ActsAsItsResidue) {
  for (bool refill : {true, false}) {
    SCOPED_TRACE(refill ? "refill" : "step");
    std::vector<std::int64_t> seeds;
    const std::vector<float> got = draws(GetParam().seed, refill, seeds);
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(in_open_unit_interval(got[i])) << "draw " << i << ": " << got[i];
      ASSERT_TRUE(seed_in_range(seeds[i])) << "draw " << i << ": " << seeds[i];
    }
    std::vector<std::int64_t> twin_seeds;
    EXPECT_EQ(got, draws(GetParam().twin, refill, twin_seeds));
    EXPECT_EQ(seeds, twin_seeds);
  }
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Seeds, Ran1OutOfRangeSeed,
    ::testing::Values(
        // 2^31 = 1 (mod 2^31 - 1), so 2^40 = 2^9 and 2^63 = 2.
        SeedTwin{"modulus", kModulus, 1}, SeedTwin{"minus_modulus", -kModulus, -1},
        SeedTwin{"two_to_31", kModulus + 1, 1}, SeedTwin{"two_to_40", std::int64_t{1} << 40, 512},
        SeedTwin{"minus_two_to_40", -(std::int64_t{1} << 40), -512},
        SeedTwin{"int64_max", kInt64Max, 1}, SeedTwin{"minus_int64_max", -kInt64Max, -1},
        SeedTwin{"int64_min", kInt64Min, -2},
        SeedTwin{"three_moduli_plus_7", 3 * kModulus + 7, 7},
        SeedTwin{"minus_three_moduli_plus_7", -(3 * kModulus + 7), -7}),
    [](const ::testing::TestParamInfo<SeedTwin>& info) { return info.param.label; });

// ------------------------------------------------------------------ normal

const float kRandnAfterReset[] = {-1.6954116f, 0.2042675f, -0.32505813f, 0.76611966f};

TEST_F(Util, ResetRandGivesTheSameDeviatesEveryTime) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    u::randn();  // whatever was saved before must not survive the reset
    u::reset_rand();
    EXPECT_EQ(u::global_seed, 530511967);
    for (float expected : kRandnAfterReset) EXPECT_EQ(u::randn(), static_cast<double>(expected));
  }
}

// With reset, both draws of the pair restart from 1 for any positive seed,
// and the deviate returned is the one saved for the next call.
class RandnReset : public Util, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RandnReset, ReturnsTheDeviateItSaves) {
  u::global_seed = GetParam();
  const float first = u::randn_internal(&u::global_seed, 1);
  EXPECT_EQ(first, kRandnAfterReset[0]);
  EXPECT_EQ(u::global_seed, 530511967);
  EXPECT_EQ(u::randn(), static_cast<double>(first));
  EXPECT_EQ(u::global_seed, 530511967) << "the saved deviate takes no draw";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandnReset,
                         ::testing::Values(std::int64_t{1}, std::int64_t{99}, kModulus - 1));

// The polar method over recorded uniform draws, as the reference for pairs
// that are rejected (r^2 >= 1) and for which deviate of a pair comes first.
std::vector<float> polar_reference(const std::vector<float>& uniforms, int* rejected) {
  std::vector<float> out;
  for (std::size_t i = 0; i + 1 < uniforms.size(); i += 2) {
    const auto a = static_cast<float>(2.0 * uniforms[i] - 1.0);
    const auto b = static_cast<float>(2.0 * uniforms[i + 1] - 1.0);
    const float rsq = a * a + b * b;
    if (!(rsq < 1.0f && rsq != 0.0f)) {
      ++*rejected;
      continue;
    }
    const auto fac = static_cast<float>(std::sqrt(std::log(double{rsq}) * -2.0 / double{rsq}));
    out.push_back(b * fac);
    out.push_back(a * fac);
  }
  return out;
}

TEST_F(Util, RandnSkipsRejectedPairsAndAlternatesWithTheSavedDeviate) {
  // A seed <= 0 refills the table even without reset, so both runs below see
  // the same uniforms. From 8 the very first pair lies outside the unit circle.
  constexpr std::int64_t kStart = -8;
  std::int64_t seed = kStart;
  std::vector<float> uniforms;
  for (int i = 0; i < 40; ++i) uniforms.push_back(u::ran1(&seed, 0));
  int rejected = 0;
  const std::vector<float> expected = polar_reference(uniforms, &rejected);
  ASSERT_GE(rejected, 1);

  // Drop any saved deviate without drawing: a reset call saves one, the next
  // call hands it back.
  std::int64_t scratch = 1;
  u::randn_internal(&scratch, 1);
  u::randn_internal(&scratch, 0);

  seed = kStart;
  std::vector<float> got;
  for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(u::randn_internal(&seed, 0));
  EXPECT_EQ(got, expected);
}

// -------------------------------------------------------------------- unif

class UnifEqualBounds : public Util, public ::testing::WithParamInterface<double> {};

TEST_P(UnifEqualBounds, ReturnsThatValue) {
  for (int draw = 0; draw < 100; ++draw) EXPECT_EQ(u::unif(GetParam(), GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, UnifEqualBounds, ::testing::Values(0.0, 1.5, -3.25, 1e300));

struct Bounds {
  double lower;
  double upper;
};

void PrintTo(const Bounds& b, std::ostream* os) { *os << b.lower << "_to_" << b.upper; }

class UnifBounds : public Util, public ::testing::WithParamInterface<Bounds> {};

// Many draws, mapped onto [0, 1] between the smaller and the larger bound,
// stay inside, come near both ends and have the mean and variance of a
// uniform deviate (1/2 and 1/12): a wrong scale, offset or sign shows here.
TEST_P(UnifBounds, CoverTheIntervalUniformlyInEitherOrder) {
  const double lo = std::fmin(GetParam().lower, GetParam().upper);
  const double hi = std::fmax(GetParam().lower, GetParam().upper);
  constexpr int kDraws = 200000;
  u::reset_rand();
  double sum = 0.0, sum_squares = 0.0, least = 1.0, most = 0.0;
  for (int draw = 0; draw < kDraws; ++draw) {
    const double x = u::unif(GetParam().lower, GetParam().upper);
    ASSERT_GE(x, lo) << "draw " << draw;
    ASSERT_LE(x, hi) << "draw " << draw;
    const double t = (x - lo) / (hi - lo);
    sum += t;
    sum_squares += t * t;
    least = std::fmin(least, t);
    most = std::fmax(most, t);
  }
  const double mean = sum / kDraws;
  // Five standard errors and more: the draws are fixed by the seed anyway.
  EXPECT_NEAR(mean, 0.5, 0.004);
  EXPECT_NEAR(sum_squares / kDraws - mean * mean, 1.0 / 12.0, 0.001);
  EXPECT_LT(least, 1e-3);
  EXPECT_GT(most, 1.0 - 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Intervals, UnifBounds,
                         ::testing::Values(Bounds{0.0, 1.0}, Bounds{-2.0, 3.0}, Bounds{3.0, -2.0},
                                           Bounds{5.0, -5.0}, Bounds{1e-3, 1e-3 + 1e-9}));

std::vector<double> unif_draws(double lower, double upper, int count) {
  std::vector<double> out;
  for (int draw = 0; draw < count; ++draw) out.push_back(u::unif(lower, upper));
  return out;
}

// reset_rand puts unif back to the start of the library generator seeded with
// 15, and unif draws from nothing else: the normal generator in between
// changes nothing.
TEST_F(Util, ResetRandRestartsTheUniformSequence) {
  u::reset_rand();
  const std::vector<double> first = unif_draws(0.1, 0.7, 20);
  for (int draw = 0; draw < 5; ++draw) u::randn();
  const std::vector<double> next = unif_draws(0.1, 0.7, 20);
  EXPECT_NE(next, first);

  u::reset_rand();
  std::vector<double> again = unif_draws(0.1, 0.7, 10);
  for (int draw = 0; draw < 7; ++draw) u::randn();
  std::int64_t seed = -3;
  u::ran1(&seed, 1);
  const std::vector<double> rest = unif_draws(0.1, 0.7, 30);
  again.insert(again.end(), rest.begin(), rest.end());
  std::vector<double> expected = first;
  expected.insert(expected.end(), next.begin(), next.end());
  EXPECT_EQ(again, expected);

  std::srand(15);
  EXPECT_EQ(unif_draws(0.1, 0.7, 20), first);
  std::srand(16);
  EXPECT_NE(unif_draws(0.1, 0.7, 20), first);
}

// Bounds swapped around zero mirror every draw exactly.
TEST_F(Util, UnifMirrorsSwappedSymmetricBounds) {
  u::reset_rand();
  const std::vector<double> up = unif_draws(-5.0, 5.0, 1000);
  u::reset_rand();
  std::vector<double> down = unif_draws(5.0, -5.0, 1000);
  for (double& x : down) x = -x;
  EXPECT_EQ(down, up);
}

}  // namespace

#include "util/util.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "console/console.h"
#include "solver/macros.h"

// glibc 2.29 gave log a new symbol version; binding to the first one lets the
// Linux plug-ins, which carry this module, load on older systems too. On newer
// ones both versions compute the same values for positive arguments, the only
// ones taken here: the first adds just the old error handling for x <= 0.
#if defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver log, log@GLIBC_2.2.5");
#elif defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver log, log@GLIBC_2.17");
#endif

namespace vorta::util {

std::clock_t tic_timestart = 0;
std::int64_t global_seed = 1;

namespace {

// Processor-clock ticks per second on Linux and macOS, the only hosts that
// carry this module.
constexpr float kTicksPerSecond = 1000000.0f;

constexpr std::int64_t kMultiplier = 16807;
constexpr std::int64_t kModulus = 2147483647;
constexpr std::int64_t kSchrageQuotient = kModulus / kMultiplier;   // 127773
constexpr std::int64_t kSchrageRemainder = kModulus % kMultiplier;  // 2836
constexpr int kTableSize = 32;
constexpr int kWarmupSteps = kTableSize + 8;
constexpr std::int64_t kSlotDivisor = 1 + (kModulus - 1) / kTableSize;
constexpr double kScale = 1.0 / 2147483647.0;
// Keeps the result below 1 after rounding to single precision.
constexpr double kCap = 0.99999988;

// Schrage's decomposition: every intermediate stays within 32 bits, so the
// full product 16807 * seed is never formed.
void lehmer_step(std::int64_t& seed) {
  const std::int64_t k = seed / kSchrageQuotient;
  seed = kMultiplier * (seed - k * kSchrageQuotient) - kSchrageRemainder * k;
  if (seed < 0) seed += kModulus;
}

// The step is correct only for seeds in 1 .. 2^31 - 2: from a larger one it
// leaves a value outside that range, which later selects a slot outside the
// table. Since the step multiplies modulo 2^31 - 1, a seed of any magnitude is
// replaced by its residue, which yields the same sequence; residue 0 is the
// step's fixed point and becomes 1. Seeds in range pass unchanged.
std::int64_t residue(std::uint64_t magnitude) {
  const auto r = static_cast<std::int64_t>(magnitude % static_cast<std::uint64_t>(kModulus));
  return r == 0 ? 1 : r;
}

}  // namespace

VORTA_KEEP void tic() { tic_timestart = std::clock(); }

VORTA_KEEP float tocq() {
  const std::clock_t now = std::clock();
  // In the clock's own type, so an unsigned clock (macOS) wraps as it does there.
  const auto elapsed = static_cast<std::clock_t>(now - tic_timestart);
  return static_cast<float>(elapsed) / kTicksPerSecond;
}

VORTA_KEEP float toc() {
  const float seconds = tocq();
  console::print("time: %8.2f.\n", static_cast<double>(seconds));
  return seconds;
}

VORTA_KEEP void printmatrix(const char* name, const double* values, int rows, int cols, int sparse) {
  console::print("%s = [...\n", name);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double value = values[static_cast<std::ptrdiff_t>(j) * rows + i];
      if (sparse == 1 && value == 0.0) {
        // Ten wide, one fewer than a number: existing printouts line up so.
        console::print("         0");
      } else {
        console::print("  % 9.4f", value);
      }
    }
    console::print(",\n");
  }
  console::print("];\n");
}

VORTA_KEEP float ran1(std::int64_t* seed, int reset) {
  static std::int64_t iy = 0;
  static std::int64_t iv[kTableSize];

  if (reset) iy = 0;
  if (*seed <= 0 || iy == 0) {
    // Magnitude taken in unsigned arithmetic: negating INT64_MIN would overflow.
    *seed = *seed < 0 ? residue(0u - static_cast<std::uint64_t>(*seed)) : 1;
    for (int k = kWarmupSteps - 1; k >= 0; --k) {
      lehmer_step(*seed);
      if (k < kTableSize) iv[k] = *seed;
    }
    iy = iv[0];
  } else if (*seed >= kModulus) {
    *seed = residue(static_cast<std::uint64_t>(*seed));
  }
  lehmer_step(*seed);
  const std::int64_t j = iy / kSlotDivisor;
  iy = iv[j];
  iv[j] = *seed;
  const auto temp = static_cast<float>(static_cast<double>(iy) * kScale);
  if (static_cast<double>(temp) > kCap) return static_cast<float>(kCap);
  return temp;
}

VORTA_KEEP float randn_internal(std::int64_t* seed, int reset) {
  static int iset = 0;
  static float gset = 0.0f;

  if (reset) {
    iset = 0;
  } else if (iset == 1) {
    iset = 0;
    return gset;
  }
  float a;
  float b;
  float rsq;
  do {
    // reset goes to both draws: with it set, each draw refills the table.
    a = static_cast<float>(2.0 * static_cast<double>(ran1(seed, reset)) - 1.0);
    b = static_cast<float>(2.0 * static_cast<double>(ran1(seed, reset)) - 1.0);
    rsq = a * a + b * b;
  } while (!(rsq < 1.0f && rsq != 0.0f));
  const double r = static_cast<double>(rsq);
  const auto fac = static_cast<float>(std::sqrt(std::log(r) * -2.0 / r));
  gset = a * fac;
  iset = 1;
  return b * fac;
}

VORTA_KEEP double randn() { return static_cast<double>(randn_internal(&global_seed, 0)); }

VORTA_KEEP void reset_rand() {
  std::srand(15);
  global_seed = 1;
  // Leaves one deviate saved, so the next randn() returns it without drawing.
  randn_internal(&global_seed, 1);
}

VORTA_KEEP double unif(double lower, double upper) {
  const double r = std::rand();
  // A fixed divisor, not RAND_MAX: it equals RAND_MAX on the hosts that carry this module.
  return r * (upper - lower) / 2147483647.0 + lower;
}

}  // namespace vorta::util

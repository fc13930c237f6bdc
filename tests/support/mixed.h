// The batch tests' seeded corpus and settings cases, shared with the
// program that compares the outputs of one platform with another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/problems.h"
#include "vorta/vorta.hpp"

namespace vorta::testing {

// A seeded mix in which neighbouring lanes need very different iteration
// counts: well, ill, scaled by 1e+-150, with NaN or Inf entries, indefinite
// and zero problems, and m with zero entries of either sign.
template <int N>
std::vector<vorta::Problem<N>> mixed_problems(std::size_t count, std::uint64_t seed) {
  SplitMix rng(seed);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<vorta::Problem<N>> out(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto r = random_problem<N>(rng, k % 7 == 1 ? 1e-6 : 0.05);
    vorta::Problem<N>& p = out[k];
    for (int i = 0; i < N * N; ++i) p.Q[i] = r.Q[i];
    for (int i = 0; i < N; ++i) p.m[i] = r.m[i];
    switch (k % 7) {
      case 2: {
        const double scale = rng.uniform() < 0.5 ? 1e150 : 1e-150;
        for (double& q : p.Q) q *= scale;
        for (double& m : p.m) m *= scale;
        break;
      }
      case 3: {
        const double odd[] = {nan, inf, -inf};
        const std::uint64_t at = rng.next() % (N * N + N);
        const double v = odd[rng.next() % 3];
        if (at < N * N) {
          p.Q[at] = v;
        } else {
          p.m[at - N * N] = v;
        }
        break;
      }
      case 4:
        for (int i = 0; i < N; ++i) p.Q[i * (N + 1)] -= 3.0;  // indefinite, or negative
        break;
      case 5:
        for (double& q : p.Q) q = 0.0;
        if (rng.uniform() < 0.5) {
          for (double& m : p.m) m = 0.0;
        }
        break;
      case 6:
        // On the boundary of the orthant, with either sign of zero: a
        // select that takes max(x, 0) for x > 0 ? x : 0 differs at -0.
        for (double& m : p.m) {
          const std::uint64_t r = rng.next() % 4;
          if (r < 2) m = r == 0 ? -0.0 : 0.0;
        }
        break;
      default:
        break;
    }
  }
  return out;
}

struct SettingsCase {
  const char* name;
  vorta::Settings settings;
};

inline std::vector<SettingsCase> settings_cases() {
  std::vector<SettingsCase> cases;
  auto add = [&cases](const char* name, auto change) {
    vorta::Settings s;
    change(s);
    cases.push_back({name, s});
  };
  add("defaults", [](vorta::Settings&) {});
  add("eps 1e-8", [](vorta::Settings& s) { s.eps = 1e-8; });
  // The edges of the accepted ranges.
  add("plain start, tiny slack, large multiplier", [](vorta::Settings& s) {
    s.better_start = 0;
    s.s_init = 1e-300;
    s.z_init = 1e10;
  });
  add("no regularisation, residual limit 1e154", [](vorta::Settings& s) {
    s.kkt_reg = 0.0;
    s.resid_tol = 1e154;
  });
  add("max_iters 0", [](vorta::Settings& s) { s.max_iters = 0; });
  add("max_iters 1", [](vorta::Settings& s) { s.max_iters = 1; });
  add("refine_steps 0", [](vorta::Settings& s) { s.refine_steps = 0; });
  add("refine_steps 3", [](vorta::Settings& s) { s.refine_steps = 3; });
  add("method exact", [](vorta::Settings& s) { s.method = vorta::method_exact; });
  return cases;
}

}  // namespace vorta::testing

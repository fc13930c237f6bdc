// vorta from C++: minimise (t - m)'Q(t - m) subject to t >= 0, for n = 2 or
// n = 1, by a primal-dual interior-point method with predictor and corrector
// steps. Every function here is re-entrant and thread-safe, allocates
// nothing and prints nothing; results are reproducible to the last bit (a
// NaN's sign and payload, which IEEE leaves open, are not part of the bits).
//
// Q is used as given, never symmetrised. For a symmetric Q, t minimises
// (t - m)'Q(t - m) over t >= 0. For a Q that is not symmetric no objective
// has the conditions the method solves: it seeks t >= 0 with z = 2Q(t - m)
// >= 0 and t'z = 0, Q as given, by steps that read only Q's upper triangle,
// and may stop unconverged. Pass (Q + Q')/2 for the minimiser of
// (t - m)'Q(t - m).
#ifndef VORTA_VORTA_HPP
#define VORTA_VORTA_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Not vorta/version.h: that one is generated, and the plug-ins also build
// from the sources alone (make_vorta.m).
#include "vorta/export.h"

namespace vorta {

// The methods (Settings::method). method_ipm, the default, is the
// interior-point method, with vorta's bits; method_exact returns the
// minimiser itself, by enumerating the active sets, for a positive definite
// Q (docs/numerics.md says when to pick which).
constexpr std::int32_t method_ipm = 0;
constexpr std::int32_t method_exact = 1;

// The tuning of the method, with its defaults. Every call checks every
// field against its range (threads too, for a single solve) and throws Error
// (bad_settings) naming the first field outside it, NaN included.
struct Settings {
  double eps = 1e-4;        // stop when the duality gap is below this ... (finite, > 0)
  double resid_tol = 1e-6;  // ... and the constraint residual at most this (> 0, <= 1e154: it is squared)
  double kkt_reg = 1e-7;    // static regularisation of the factor's pivots (finite, >= 0)
  double s_init = 1.0;      // slack of the plain start (finite, > 0)
  double z_init = 1.0;      // multiplier of the plain start (finite, > 0)
  std::int32_t max_iters = 25;    // iteration limit (>= 0; 0: start only)
  std::int32_t refine_steps = 1;  // iterative-refinement steps per linear solve (>= 0)
  std::int32_t better_start = 1;  // start from a solved KKT system, 0: plain start (0 or 1)
  std::int32_t threads = 0;       // batches: 0 as many as gain, 1 the caller's only, k at most k (>= 0)
  std::int32_t method = method_ipm;  // method_ipm or method_exact (the exact one ignores the rest)
};

template <int N>
struct Problem {
  double Q[N * N];  // column-major: Q[i + N*j] is row i, column j
  double m[N];
};

template <int N>
struct Result {
  double t[N];         // the solution
  double z[N];         // the multipliers of t >= 0
  double optval;       // t'Qt - 2t'Qm + m'Qm at t: (t - m)'Q(t - m) for a symmetric Q
  double gap;          // duality gap at t
  std::int32_t steps;  // iterations
  std::int32_t converged;  // 1 when t is certified within eps of the optimum, else 0
};

// What a batch gives per problem besides t and z.
struct Status {
  double optval;
  double gap;
  std::int32_t steps;
  std::int32_t converged;
};

// A settings value or an environment setting that a call cannot use; the
// message names it.
class VORTA_API Error : public std::invalid_argument {
 public:
  enum class Code { bad_settings, bad_isa };
  Error(Code code, const std::string& message) : std::invalid_argument(message), code_(code) {}
  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

// The library's version, "major.minor.patch" (VORTA_VERSION_STRING in
// vorta/version.h is the headers').
VORTA_API const char* version() noexcept;

// One problem of size N (1 or 2). Throws Error (bad_settings) for a
// settings field out of its range, the method's included, as vorta_solve
// returns VORTA_ERROR_SETTINGS (threads is checked though it does not
// apply); nothing else can fail.
template <int N>
VORTA_API Result<N> solve(const Problem<N>& problem, const Settings& settings = Settings{});

// Many independent problems of size N with one settings value: results[k]
// has the bits of solve(problems[k], settings), whatever the thread count
// and the instruction set. results must not overlap problems. Throws Error
// for a settings field out of its range (the method's included), or for an
// environment variable VORTA_ISA (scalar, sse2, avx2, avx512 on x86-64;
// scalar, neon on arm64; any case) that names an instruction set not built
// in, or one this processor does not run; nothing is written then.
template <int N>
VORTA_API void solve_batch(std::size_t count, const Problem<N>* problems, const Settings& settings,
                           Result<N>* results);

// The same on arrays: Q holds count column-major N x N matrices one after
// another, m and t count columns of N, z (may be null) count columns of N,
// status (may be null) count entries. t and z may each be m itself (a
// problem's m is read before its t and z are written, on the thread that
// solves it); no other overlap of an output with Q, m or another output is
// allowed, on one thread or many.
template <int N>
VORTA_API void solve_batch(std::size_t count, const double* Q, const double* m,
                           const Settings& settings, double* t, double* z, Status* status);

// The instruction set a batch would run on now: VORTA_ISA when set, else
// the best this processor runs ("scalar", "sse2", "avx2", "avx512"; "neon"
// on arm64).
// Throws Error for VORTA_ISA as solve_batch does.
VORTA_API const char* batch_isa();

// The threads solve_batch<N> runs `count` problems on with these settings:
// threads k gives at most k, threads 0 as many as gain for the method and
// the count. For a caller that splits a batch itself; nothing is checked.
template <int N>
VORTA_API int batch_threads(std::size_t count, const Settings& settings);

extern template VORTA_API int batch_threads<1>(std::size_t, const Settings&);
extern template VORTA_API int batch_threads<2>(std::size_t, const Settings&);
extern template VORTA_API Result<1> solve<1>(const Problem<1>&, const Settings&);
extern template VORTA_API Result<2> solve<2>(const Problem<2>&, const Settings&);
extern template VORTA_API void solve_batch<1>(std::size_t, const Problem<1>*, const Settings&,
                                              Result<1>*);
extern template VORTA_API void solve_batch<2>(std::size_t, const Problem<2>*, const Settings&,
                                              Result<2>*);
extern template VORTA_API void solve_batch<1>(std::size_t, const double*, const double*,
                                              const Settings&, double*, double*, Status*);
extern template VORTA_API void solve_batch<2>(std::size_t, const double*, const double*,
                                              const Settings&, double*, double*, Status*);

}  // namespace vorta

#endif

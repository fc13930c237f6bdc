/* vorta from C (C99 or later, or C++): minimise (t - m)'Q(t - m) subject to
 * t >= 0, for n = 2 or n = 1. Every function is re-entrant and thread-safe;
 * vorta_solve allocates nothing. Results have the bits of the C++ interface
 * (vorta/vorta.hpp) on the same input; where a result is NaN, the NaN's sign
 * and payload, which IEEE leaves open, are not part of the bits.
 *
 * Q is used as given, never symmetrised. For a symmetric Q, t minimises
 * (t - m)'Q(t - m) over t >= 0. For a Q that is not symmetric no objective
 * has the conditions the method solves: it seeks t >= 0 with z = 2Q(t - m)
 * >= 0 and t'z = 0, Q as given, by steps that read only Q's upper triangle,
 * and may stop unconverged. Pass (Q + Q')/2 for the minimiser of
 * (t - m)'Q(t - m).
 *
 * Memory: the inputs are only read. vorta_solve reads Q and m in full
 * before it writes, so t, z and status may overlap them. In a batch, t and z
 * may each be m itself (the same pointer: a problem's m is read before its
 * t and z are written, on the thread that solves it); no other overlap of an
 * output with Q or m is allowed, on one thread or many. No output may
 * overlap another. */
#ifndef VORTA_VORTA_H
#define VORTA_VORTA_H

#include <stddef.h>
#include <stdint.h>

#include "vorta/export.h"
#include "vorta/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a call can return: 0, or one of these (all negative). A call that
 * fails writes no output, except after VORTA_ERROR_INTERNAL, when the
 * outputs may hold anything. */
#define VORTA_OK 0
#define VORTA_ERROR_SIZE (-1)     /* n is neither 1 nor 2 */
#define VORTA_ERROR_NULL (-2)     /* Q, m or t is NULL (and a batch is not empty) */
#define VORTA_ERROR_SETTINGS (-3) /* a settings value out of its range (see vorta_settings) */
#define VORTA_ERROR_ISA (-4)      /* VORTA_ISA names an instruction set not built in, or one this processor does not run */
#define VORTA_ERROR_INTERNAL (-5) /* anything else the library could not do (e.g. start a thread) */

/* The methods (vorta_settings.method). VORTA_METHOD_IPM, the default, is the
 * interior-point method, with vorta's bits; VORTA_METHOD_EXACT returns the
 * minimiser itself, by enumerating the active sets, for a positive definite
 * Q, and ignores the other settings but threads (they are still checked). */
#define VORTA_METHOD_IPM 0
#define VORTA_METHOD_EXACT 1

/* The tuning of the method; vorta_default_settings fills in the defaults.
 * Every call checks every field against its range (threads too, for a
 * single solve) and returns VORTA_ERROR_SETTINGS, writing nothing, for a
 * value outside it, NaN included; vorta_check_settings names the field. */
typedef struct vorta_settings {
  double eps;       /* 1e-4: stop when the duality gap is below this ... (finite, > 0) */
  double resid_tol; /* 1e-6: ... and the constraint residual at most this (> 0, <= 1e154: it is squared) */
  double kkt_reg;   /* 1e-7: static regularisation of the factor's pivots (finite, >= 0) */
  double s_init;    /* 1: slack of the plain start (finite, > 0) */
  double z_init;    /* 1: multiplier of the plain start (finite, > 0) */
  int32_t max_iters;    /* 25: iteration limit (>= 0; 0: start only) */
  int32_t refine_steps; /* 1: iterative-refinement steps per linear solve (>= 0) */
  int32_t better_start; /* 1: start from a solved KKT system, 0: plain start (0 or 1) */
  int32_t threads;      /* 0: batches use as many threads as gain, 1 the caller's only, k at most k (>= 0) */
  int32_t method;       /* VORTA_METHOD_IPM (the default) or VORTA_METHOD_EXACT (since 2.0.0) */
} vorta_settings;

/* Per problem, besides t and z. */
typedef struct vorta_status {
  double optval;     /* t'Qt - 2t'Qm + m'Qm at t: (t - m)'Q(t - m) for a symmetric Q */
  double gap;        /* duality gap at t */
  int32_t steps;     /* iterations */
  int32_t converged; /* 1 when t is certified within eps of the optimum, else 0 */
} vorta_status;

VORTA_API void vorta_default_settings(vorta_settings *s);

/* One problem: Q is n x n column-major (Q[i + n*j] is row i, column j), m
 * and t have n entries, z (may be NULL) n, status (may be NULL) one. s NULL
 * means the defaults. Returns VORTA_OK or an error code. */
VORTA_API int vorta_solve(int n, const double *Q, const double *m, const vorta_settings *s,
                            double *t, double *z, vorta_status *status);

/* count independent problems with one settings value: Q holds count n x n
 * matrices one after another, m, t and z count columns of n, status count
 * entries. Problem k gets the bits vorta_solve gives it alone, whatever the
 * thread count. t and z may each be m (see Memory above). An empty batch
 * (count 0) reads no array, so they may be NULL; n and s are still
 * checked. */
VORTA_API int vorta_solve_batch(int n, size_t count, const double *Q, const double *m,
                                  const vorta_settings *s, double *t, double *z,
                                  vorta_status *status);

/* VORTA_OK when every field of s (NULL: the defaults) is in its range, else
 * VORTA_ERROR_SETTINGS. When message is not NULL and size > 0, it receives
 * "" or a sentence that names the first field out of range and its value
 * ("settings.kkt_reg must be finite and 0 or more; got NaN."), cut to size
 * and always terminated. */
VORTA_API int vorta_check_settings(const vorta_settings *s, char *message, size_t size);

/* A fixed English sentence for a return value; never NULL. */
VORTA_API const char *vorta_error_message(int code);

/* The library's version, "major.minor.patch" (VORTA_VERSION_STRING is the
 * headers'). */
VORTA_API const char *vorta_version(void);

#ifdef __cplusplus
}
#endif

#endif

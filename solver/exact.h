// The exact minimiser of (t - m)'S(t - m) over t >= 0, S the symmetric part
// of Q, by enumerating the active sets, written once on a double or a vector
// of lanes (T): every branch is a select, so each lane gets the bits of the
// single problem. For a positive definite S exactly one set meets the KKT
// conditions; the tests are taken in a fixed order, so that where rounding
// lets two sets meet them at a boundary, where their points nearly agree,
// every lane still picks the same one.
//
// S = [a b; b c] is factored as L D L' with L = [1 0; b/a 1] and
// D = diag(a, det/a), det = ac - b^2 taken with its rounding error (Dekker's
// product, no fused multiply-add), so that the test for definiteness and
// the multipliers and objective that scale with det stay accurate even at a
// condition number of 1e16. Entries of Q whose products overflow or
// underflow (beyond about 1e+-145) make det unusable: such a problem counts
// as not positive definite.
#pragma once

#include <limits>

#include "solver/lanes.h"

#if defined(__AVX512F__) && defined(__clang__)
#include <immintrin.h>
#endif

namespace vorta::core {
namespace {

template <class T>
using MaskOf = decltype(T(0.0) > T(0.0));

// select without a branch for a double too: which set meets the conditions
// follows no pattern from one problem to the next. The same bits as select.
template <class M, class T>
T pick(M mask, T if_true, T if_false) {
  return select(mask, if_true, if_false);
}
inline double pick(bool mask, double if_true, double if_false) {
  unsigned long long t, f;
  __builtin_memcpy(&t, &if_true, sizeof t);
  __builtin_memcpy(&f, &if_false, sizeof f);
  const unsigned long long all = 0ull - static_cast<unsigned long long>(mask);
  const unsigned long long r = (t & all) | (f & ~all);
  double out;
  __builtin_memcpy(&out, &r, sizeof out);
  return out;
}

// max(x, +0), a NaN to +0.
template <class T>
T positive_part(T x) {
  return pick(x > 0.0, x, T(0.0));
}
#if defined(__SSE2__) && defined(__GNUC__)
// x86's max returns its second operand unless the first is the larger, so
// max(x, +0) is the select above in one instruction.
template <int W>
Lanes<W> positive_part(Lanes<W> x) {
  using V = typename Lanes<W>::V;
  const V zero = V{} * 0.0;
  if constexpr (W == 2) return Lanes<W>::of(__builtin_ia32_maxpd(x.v, zero));
#if defined(__AVX__)
  if constexpr (W == 4) return Lanes<W>::of(__builtin_ia32_maxpd256(x.v, zero));
#endif
#if defined(__AVX512F__)
  if constexpr (W == 8) {
#if defined(__clang__)
    return Lanes<W>::of((V)_mm512_max_pd((__m512d)x.v, (__m512d)zero));
#else
    // GCC's _mm512_max_pd warns of its own undefined source operand.
    return Lanes<W>::of(__builtin_ia32_maxpd512_mask(x.v, zero, zero, 0xff, 4));  // current rounding
#endif
  }
#endif
}
#endif

// A NaN or an infinity fails both tests.
template <class T>
MaskOf<T> finite(T x) {
  return (x >= -1.7976931348623157e308) & (x <= 1.7976931348623157e308);
}
// x - x is +0 for a finite x and NaN for any other: all of them are finite
// where the sum of those differences is 0.
template <class T>
MaskOf<T> all_finite(T x, T y) {
  return ((x - x) + (y - y)) == 0.0;
}
template <class T>
MaskOf<T> all_finite(T w, T x, T y, T z) {
  return ((w - w) + (x - x)) + ((y - y) + (z - z)) == 0.0;
}

// a * b = p + e exactly (barring overflow and underflow): Dekker's split.
template <class T>
void split(T a, T& hi, T& lo) {
  const T c = a * 134217729.0;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}
template <class T>
T product_error(T a, T b, T p) {
  T ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// The symmetric part's off-diagonal entry: Q(1,0) itself when Q is symmetric.
template <class T>
T symmetric_part(T q10, T q01) {
  return q10 * 0.5 + q01 * 0.5;
}

template <int N, class T>
struct ExactPoint {
  T t[N];
  T z[N];
  T optval;
  MaskOf<T> valid;  // S positive definite, inputs finite, t finite
};

// What the certificate of an answer t needs besides t: the exact minimiser's
// multipliers and S^-1 in factored form. A problem that has no certificate
// (S not positive definite, an input not finite) has NaN multipliers, so
// its bound is NaN and passes no test.
template <int N, class T>
struct DualData;
template <class T>
struct DualData<1, T> {
  T z[1];
  T a, inv_a;
};
template <class T>
struct DualData<2, T> {
  T z[2];
  T a, b, c;
  T inv_a, b_over_a, inv_schur;  // inv_schur = a / det
};

// n = 1: t = max(m, 0).
template <class T>
void exact_point(const T* Q, const T* m, ExactPoint<1, T>& e, DualData<1, T>* dual) {
  const T a = Q[0];
  const T m0 = m[0];
  const auto ok = (a > 0.0) & finite(a) & finite(m0);
  const T nan = T(std::numeric_limits<double>::quiet_NaN());
  e.t[0] = pick(ok, positive_part(m0), nan);
  e.z[0] = pick(ok, positive_part((a * m0) * -2.0), nan);
  e.optval = pick(ok, pick(m0 > 0.0, T(0.0), (a * m0) * m0), nan);
  e.valid = ok;
  if (dual != nullptr) {
    dual->z[0] = e.z[0];
    dual->a = a;
    dual->inv_a = 1.0 / a;
  }
}

// n = 2: both free (t = m), t0 = 0 with t1 free, t1 = 0 with t0 free, or
// t = 0, the first of these whose point is feasible with multipliers >= 0.
template <class T>
void exact_point(const T* Q, const T* m, ExactPoint<2, T>& e, DualData<2, T>* dual) {
  const T a = Q[0];
  const T b = symmetric_part(Q[1], Q[2]);
  const T c = Q[3];
  const T m0 = m[0];
  const T m1 = m[1];

  const T ac = a * c;
  const T bb = b * b;
  const T det = (ac - bb) + (product_error(a, c, ac) - product_error(b, b, bb));
  const auto ok = (a > 0.0) & (c > 0.0) & (det > 0.0) & all_finite(det, b, m0, m1);
  const T inv_a = 1.0 / a;
  const T inv_c = 1.0 / c;
  const T b_over_a = b * inv_a;
  const T b_over_c = b * inv_c;
  const T schur_a = det * inv_a;  // det / a: the curvature along t1 with t0 eliminated
  const T schur_c = det * inv_c;

  const T t0_face = m0 + b_over_a * m1;  // t1 = 0, t0 free
  const T t1_face = m1 + b_over_c * m0;  // t0 = 0, t1 free
  const auto inside = (m0 >= 0.0) & (m1 >= 0.0);
  const auto on_t0_zero = (m0 <= 0.0) & (t1_face >= 0.0);
  const auto on_t1_zero = (m1 <= 0.0) & (t0_face >= 0.0);
  const T zero = T(0.0);

  T t0 = pick(inside, m0, pick(on_t0_zero, zero, pick(on_t1_zero, t0_face, zero)));
  T t1 = pick(inside, m1, pick(on_t0_zero, t1_face, zero));
  // Multipliers from the reduced curvature, not from 2S(t - m): that
  // difference cancels.
  T z0 = pick(inside, zero,
                pick(on_t0_zero, (m0 * schur_c) * -2.0,
                       pick(on_t1_zero, zero, (a * t0_face) * -2.0)));
  T z1 = pick(inside, zero,
                pick(on_t0_zero, zero,
                       pick(on_t1_zero, (m1 * schur_a) * -2.0, (c * t1_face) * -2.0)));
  // The objective as sums of nonnegative terms.
  T f = pick(inside, zero,
               pick(on_t0_zero, (m0 * m0) * schur_c,
                      pick(on_t1_zero, (m1 * m1) * schur_a,
                             (a * t0_face) * t0_face + (m1 * m1) * schur_a)));
  t0 = positive_part(t0);
  t1 = positive_part(t1);
  z0 = positive_part(z0);
  z1 = positive_part(z1);
  const auto valid = ok & all_finite(t0, t1);
  const T nan = T(std::numeric_limits<double>::quiet_NaN());
  e.t[0] = pick(valid, t0, nan);
  e.t[1] = pick(valid, t1, nan);
  e.z[0] = pick(valid, z0, nan);
  e.z[1] = pick(valid, z1, nan);
  e.optval = pick(valid, f, nan);
  e.valid = valid;
  if (dual != nullptr) {
    dual->z[0] = e.z[0];
    dual->z[1] = e.z[1];
    dual->a = a;
    dual->b = b;
    dual->c = c;
    dual->inv_a = inv_a;
    dual->b_over_a = b_over_a;
    dual->inv_schur = a / det;
  }
}

// An upper bound on f(t) - f* for any t: the Lagrangian dual bound
// f(t) - g(z) at the exact minimiser's multipliers z >= 0, in the form
// z't + r'S^-1 r / 4 with r = 2S(t - m) - z (the gradient of the
// Lagrangian at t), which does not subtract two objective values.
template <class T>
T certificate_bound(const DualData<1, T>& d, const T* t, const T* m) {
  const T r = ((d.a + d.a) * (t[0] - m[0])) - d.z[0];
  return d.z[0] * t[0] + 0.25 * ((r * r) * d.inv_a);
}
template <class T>
T certificate_bound(const DualData<2, T>& d, const T* t, const T* m) {
  const T d0 = t[0] - m[0];
  const T d1 = t[1] - m[1];
  const T r0 = (d.a * d0 + d.b * d1) * 2.0 - d.z[0];
  const T r1 = (d.b * d0 + d.c * d1) * 2.0 - d.z[1];
  const T w = r1 - d.b_over_a * r0;
  return (d.z[0] * t[0] + d.z[1] * t[1]) + 0.25 * ((r0 * r0) * d.inv_a + (w * w) * d.inv_schur);
}

// t is within eps of the optimum (a NaN bound is not).
template <int N, class T>
MaskOf<T> certified(const DualData<N, T>& d, const T* t, const T* m, double eps) {
  return certificate_bound(d, t, m) <= eps;
}

// gap = t'z of the exact point: 0, or NaN where it has no answer.
template <int N, class T>
T exact_gap(const ExactPoint<N, T>& e) {
  T gap = e.t[0] * e.z[0];
  for (int i = 1; i < N; ++i) gap = gap + e.t[i] * e.z[i];
  return gap;
}

// One problem's exact point. With vector extensions it runs in both lanes
// of a pair, for the same bits as a batch's lanes: there a comparison is a
// mask and every select a blend, where on doubles the compiler turns the
// selects back into branches that mispredict from one problem to the next.
template <int N>
void exact_point_of_one(const double* Q, const double* m, ExactPoint<N, double>& out) {
#if defined(__GNUC__)
  using L = Lanes<2>;
  L q[N * N];
  L v[N];
  for (int i = 0; i < N * N; ++i) q[i] = L(Q[i]);
  for (int i = 0; i < N; ++i) v[i] = L(m[i]);
  ExactPoint<N, L> e;
  exact_point(q, v, e, static_cast<DualData<N, L>*>(nullptr));
  for (int i = 0; i < N; ++i) {
    out.t[i] = e.t[i].v[0];
    out.z[i] = e.z[i].v[0];
  }
  out.optval = e.optval.v[0];
  out.valid = e.valid.m[0] != 0;
#else
  exact_point(Q, m, out, static_cast<DualData<N, double>*>(nullptr));
#endif
}

// The certificate of one answer (T = double).
template <int N>
bool answer_certified(const double* Q, const double* m, const double* t, double eps) {
  ExactPoint<N, double> e;
  DualData<N, double> d;
  exact_point(Q, m, e, &d);
  return certified(d, t, m, eps);
}

}  // namespace
}  // namespace vorta::core

// The batch driver on vectors of lanes (T), one problem per lane, for the units
// compiled per instruction set (unit_<isa>.cpp): T is two vectors, so SSE2
// keeps four problems in flight and AVX2 eight. A lane whose problem has
// stopped waits until `refill_at` lanes do (two in every unit); then the
// next problems' start runs vector-wide on a second workspace and is
// blended into those lanes, so the other lanes go on iterating. Every lane does the single solve's arithmetic in the single
// solve's order, so each problem gets that solve's bits.
#pragma once

#include <type_traits>

#include "batch/batch.h"
#include "solver/solver.h"


namespace vorta::batch {
// Internal linkage, as in the solver's headers: each unit, compiled for its
// own instruction set, keeps its own copy of everything here.
namespace {

using core::Params;
using core::Settings;
using core::Silent;
using core::Work;

template <int N, class T>
void load_lane(Params<N, T>& p, int l, const BatchJob& job, std::size_t k) {
  const double* Q = in_at<double>(job.Q, job.Q_stride, k);
  const double* m = in_at<double>(job.m, job.m_stride, k);
  for (int i = 0; i < N * N; ++i) p.Q[i].set(l, Q[i]);
  for (int i = 0; i < N; ++i) p.m[i].set(l, m[i]);
}

// What a stopped lane's problem gets, read out of the vectors once.
template <int N, class T>
struct LaneOut {
  double iterate[3 * N][T::width];
  double optval[T::width];
  double gap[T::width];
};

template <int N, class T>
void read_out(LaneOut<N, T>& out, const Work<N, T>& w, const T& optval, const T& gap) {
  for (int j = 0; j < 3 * N; ++j) w.iterate[j].store(out.iterate[j]);
  optval.store(out.optval);
  gap.store(out.gap);
}

template <int N, class T>
void store_lane(const BatchJob& job, std::size_t k, const LaneOut<N, T>& out, int l,
                std::int32_t steps, std::int32_t converged) {
  double t[N];
  double z[N];
  for (int i = 0; i < N; ++i) {
    t[i] = out.iterate[i][l];
    z[i] = out.iterate[2 * N + i][l];
  }
  put_result<N>(job, k, t, z, out.optval[l], out.gap[l], steps, converged);
}

// max_iters <= 0: the start is the result, whole vectors at a time; the lanes
// past the end repeat the last problem.
template <int N, class T>
void start_only(const BatchJob& job, const Settings& s, std::size_t begin, std::size_t end) {
  constexpr int W = T::width;
  Params<N, T> p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = T(0.0);  // every lane is written below
  for (int i = 0; i < N; ++i) p.m[i] = T(0.0);
  Work<N, T> w;
  for (std::size_t next = begin; next < end; next += W) {
    for (int l = 0; l < W; ++l) {
      load_lane(p, l, job, next + l < end ? next + l : end - 1);
    }
    prepare(w, p);
    start(w, p, s, Silent{});
    LaneOut<N, T> out;
    read_out(out, w, eval_objv(w, p), eval_gap(w));
    for (int l = 0; l < W && next + l < end; ++l) store_lane(job, next + l, out, l, 0, 0);
  }
}

// Lanes from W doubles, element by element: through a buffer, each vector
// load would wait for the W stores it spans to retire.
template <class T>
T lanes_of(const double* x) {
  if constexpr (std::is_same_v<T, core::Pair<T::width / 2>>) {
    typename T::V lo, hi;
    for (int l = 0; l < T::width / 2; ++l) {
      lo[l] = x[l];
      hi[l] = x[l + T::width / 2];
    }
    return T::of(lo, hi);
  } else {
    typename T::V v;
    for (int l = 0; l < T::width; ++l) v[l] = x[l];
    return T::of(v);
  }
}

// The certificates of answers that passed the stopping test, W at a time:
// each answer is written with converged 1 when it stops, and the vector-wide
// certificate of a full set turns those it does not certify to 0. Out of
// the lanes' loop, whose live vectors already fill the registers.
template <int N, class T>
struct Pending {
  static constexpr int W = T::width;
  double in[N * N + N][W];  // Q, then m
  double t[N][W];
  std::size_t problem[W];
  int count = 0;
};

inline void put_converged(const BatchJob& job, std::size_t k, std::int32_t converged) {
  if (job.status != nullptr) {
    *reinterpret_cast<std::int32_t*>(job.status + k * job.status_stride + job.converged_at) = converged;
  }
  if (job.status_rows[3] != nullptr) job.status_rows[3][k] = static_cast<double>(converged);
}

template <int N, class T>
void certify_pending(const BatchJob& job, Pending<N, T>& pending, double eps) {
  constexpr int W = T::width;
  if (pending.count == 0) return;
  // Lanes without an answer repeat the first.
  for (int l = pending.count; l < W; ++l) {
    for (int i = 0; i < N * N + N; ++i) pending.in[i][l] = pending.in[i][0];
    for (int i = 0; i < N; ++i) pending.t[i][l] = pending.t[i][0];
  }
  T Q[N * N];
  T m[N];
  T t[N];
  for (int i = 0; i < N * N; ++i) Q[i] = lanes_of<T>(pending.in[i]);
  for (int i = 0; i < N; ++i) m[i] = lanes_of<T>(pending.in[N * N + i]);
  for (int i = 0; i < N; ++i) t[i] = lanes_of<T>(pending.t[i]);
  core::ExactPoint<N, T> e;
  core::DualData<N, T> dual;
  core::exact_point(Q, m, e, &dual);
  const unsigned good = core::certified(dual, t, m, eps).bits();
  for (int l = 0; l < pending.count; ++l) {
    if ((good >> l & 1u) == 0) put_converged(job, pending.problem[l], 0);
  }
  pending.count = 0;
}

// Takes a copy of problem k's inputs and answer; the set is certified once
// full (by the caller, after the answers are written).
template <int N, class T>
void add_pending(const BatchJob& job, Pending<N, T>& pending, std::size_t k, const double* t) {
  const double* Q = in_at<double>(job.Q, job.Q_stride, k);
  const double* m = in_at<double>(job.m, job.m_stride, k);
  const int l = pending.count;
  for (int i = 0; i < N * N; ++i) pending.in[i][l] = Q[i];
  for (int i = 0; i < N; ++i) pending.in[N * N + i][l] = m[i];
  for (int i = 0; i < N; ++i) pending.t[i][l] = t[i];
  pending.problem[l] = k;
  ++pending.count;
}

template <class T>
struct OneRegister {
  using type = T;
};
template <int W>
struct OneRegister<core::Pair<W>> {
  using type = core::Lanes<W>;
};

// The exact method, whole vectors at a time; the lanes past the end repeat
// the last problem.
template <int N, class T>
void run_exact(const BatchJob& job, std::size_t begin, std::size_t end) {
  constexpr int W = T::width;
  for (std::size_t next = begin; next < end; next += W) {
    double in[N * N + N][W];
    for (int l = 0; l < W; ++l) {
      const std::size_t k = next + l < end ? next + l : end - 1;
      const double* Q = in_at<double>(job.Q, job.Q_stride, k);
      const double* m = in_at<double>(job.m, job.m_stride, k);
      for (int i = 0; i < N * N; ++i) in[i][l] = Q[i];
      for (int i = 0; i < N; ++i) in[N * N + i][l] = m[i];
    }
    T Q[N * N];
    T m[N];
    for (int i = 0; i < N * N; ++i) Q[i] = lanes_of<T>(in[i]);
    for (int i = 0; i < N; ++i) m[i] = lanes_of<T>(in[N * N + i]);
    core::ExactPoint<N, T> e;
    core::exact_point(Q, m, e, static_cast<core::DualData<N, T>*>(nullptr));
    double t[N][W];
    double z[N][W];
    double optval[W];
    double gap[W];
    for (int i = 0; i < N; ++i) {
      e.t[i].store(t[i]);
      e.z[i].store(z[i]);
    }
    e.optval.store(optval);
    core::exact_gap<N>(e).store(gap);
    const unsigned valid = e.valid.bits();
    for (int l = 0; l < W && next + l < end; ++l) {
      double tl[N];
      double zl[N];
      for (int i = 0; i < N; ++i) {
        tl[i] = t[i][l];
        zl[i] = z[i][l];
      }
      put_result<N>(job, next + l, tl, zl, optval[l], gap[l], 0,
                    static_cast<std::int32_t>(valid >> l & 1u));
    }
  }
}

// Refill once `refill_at` lanes wait: each refill costs a vector-wide start.
template <int N, class T, int refill_at>
void run_lanes(const BatchJob& job, const Settings& s, std::size_t begin, std::size_t end,
               BatchStats& stats) {
  constexpr int W = T::width;
  static_assert(refill_at >= 1 && refill_at <= W, "a refill needs waiting lanes");
  if (begin >= end) return;
  if (job.method == vorta::method_exact) {
    // Problems do not wait for each other here: one register per vector
    // leaves more of them free than the pair whose chains interleave.
    run_exact<N, typename OneRegister<T>::type>(job, begin, end);
    return;
  }
  if (s.max_iters <= 0) {
    start_only<N, T>(job, s, begin, end);
    return;
  }
  const double resid_limit = s.resid_tol * s.resid_tol;
  // Lanes without a problem keep a harmless one (Q = I, m = 0) until filled.
  Params<N, T> p;
  Params<N, T> fresh_p;
  for (int i = 0; i < N * N; ++i) p.Q[i] = fresh_p.Q[i] = T(i % (N + 1) == 0 ? 1.0 : 0.0);
  for (int i = 0; i < N; ++i) p.m[i] = fresh_p.m[i] = T(0.0);
  Work<N, T> w;
  Work<N, T> fresh;
  prepare(w, p);
  start(w, p, s, Silent{});
  // Without a status there is no converged to certify.
  const bool reports = job.status != nullptr || job.status_rows[3] != nullptr;
  Pending<N, T> pending{};

  // Lane sets as bit masks (bit l for lane l): no branch per lane in the
  // loop, whose outcomes follow no pattern.
  static_assert(W <= 32, "lane masks are 32 bits");
  constexpr unsigned all = W == 32 ? ~0u : (1u << W) - 1u;
  std::size_t problem[W];
  std::int32_t steps[W];
  for (int l = 0; l < W; ++l) steps[l] = 0;
  unsigned live = 0;
  std::size_t next = begin;
  std::uint64_t iterations = 0;
  std::uint64_t useful = 0;

  for (;;) {
    const unsigned idle = all & ~live;
    if (next < end && __builtin_popcount(idle) >= refill_at) {
      T take = T(0.0);
      for (unsigned free = idle; free != 0 && next < end; free &= free - 1) {
        const int l = __builtin_ctz(free);
        load_lane(fresh_p, l, job, next);
        problem[l] = next++;
        steps[l] = 0;
        live |= 1u << l;
        take.set(l, 1.0);
      }
      const auto mask = take > 0.0;
      prepare(fresh, fresh_p);
      start(fresh, fresh_p, s, Silent{});
      for (int i = 0; i < N * N; ++i) p.Q[i] = select(mask, fresh_p.Q[i], p.Q[i]);
      for (int i = 0; i < N; ++i) {
        p.m[i] = select(mask, fresh_p.m[i], p.m[i]);
        w.q[i] = select(mask, fresh.q[i], w.q[i]);
        w.h[i] = select(mask, fresh.h[i], w.h[i]);
      }
      for (int j = 0; j < 3 * N; ++j) w.iterate[j] = select(mask, fresh.iterate[j], w.iterate[j]);
      w.objv_const = select(mask, fresh.objv_const, w.objv_const);
    }
    if (live == 0) break;

    iterate(w, p, s, Silent{});
    iterations += W;
    useful += static_cast<std::uint64_t>(__builtin_popcount(live));
    const unsigned pass = stops(w, s, resid_limit).bits();
    unsigned limit = 0;
    for (int l = 0; l < W; ++l) {
      steps[l] += static_cast<std::int32_t>(live >> l & 1u);
      limit |= steps[l] >= s.max_iters ? 1u << l : 0u;
    }
    const unsigned done = live & (pass | limit);
    if (done == 0) continue;
    LaneOut<N, T> out;
    read_out(out, w, eval_objv(w, p), w.gap);
    for (unsigned left = done; left != 0; left &= left - 1) {
      const int l = __builtin_ctz(left);
      const std::int32_t passed = static_cast<std::int32_t>(pass >> l & 1u);
      // Its Q and m are read before its t and z are written: t and z may be
      // m itself.
      if (passed != 0 && reports) {
        if (pending.count == W) certify_pending(job, pending, s.eps);
        double t[N];
        for (int i = 0; i < N; ++i) t[i] = out.iterate[i][l];
        add_pending(job, pending, problem[l], t);
      }
      store_lane(job, problem[l], out, l, steps[l], passed);
    }
    live &= ~done;
  }
  certify_pending(job, pending, s.eps);
  stats.lane_iterations += iterations;
  stats.useful_iterations += useful;
}

}  // namespace
}  // namespace vorta::batch

// The batch driver on vectors of lanes (T), one problem per lane, for the units
// compiled per instruction set (unit_<isa>.cpp): T is two vectors, so SSE2
// keeps four problems in flight and AVX2 eight. A lane whose problem has
// stopped waits until `refill_at` lanes do (two in every unit); then the
// next problems' start runs vector-wide on a second workspace and is
// blended into those lanes, so the other lanes go on iterating. Every lane
// does the single solve's arithmetic in the single solve's order, so each
// problem gets that solve's bits.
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

// The exact method moves more bytes than it computes on: each problem's Q,
// m, t and z are whole vectors in memory, moved as such and transposed in
// registers, never element by element.
template <int K>
struct Row {
  typedef double V __attribute__((vector_size(8 * K)));
};
template <int K>
using RowOf = typename Row<K>::V;

template <int K>
RowOf<K> load_row(const double* x) {
  RowOf<K> r;
  __builtin_memcpy(&r, x, sizeof r);
  return r;
}
template <int K>
void store_row(double* x, RowOf<K> r) {
  __builtin_memcpy(x, &r, sizeof r);
}

// Lanes l of x and y, the low halves of a vector of two W: one vector of W.
template <int W>
RowOf<W> low_halves(RowOf<2 * W> x) {
  if constexpr (W == 2) return __builtin_shufflevector(x, x, 0, 1);
  if constexpr (W == 4) return __builtin_shufflevector(x, x, 0, 1, 2, 3);
}
template <int W>
RowOf<W> high_halves(RowOf<2 * W> x) {
  if constexpr (W == 2) return __builtin_shufflevector(x, x, 2, 3);
  if constexpr (W == 4) return __builtin_shufflevector(x, x, 4, 5, 6, 7);
}
template <int W>
RowOf<2 * W> joined(RowOf<W> lo, RowOf<W> hi) {
  if constexpr (W == 2) return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
  if constexpr (W == 4) return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Entry i of the W pairs p[l] (two doubles each), i = 0 and 1, as vectors
// of W lanes.
template <int W>
void pairs_to_lanes(const RowOf<2>* p, RowOf<W>& x0, RowOf<W>& x1) {
  if constexpr (W == 2) {
    x0 = __builtin_shufflevector(p[0], p[1], 0, 2);
    x1 = __builtin_shufflevector(p[0], p[1], 1, 3);
  } else if constexpr (W == 4) {
    const RowOf<4> u = __builtin_shufflevector(p[0], p[2], 0, 1, 2, 3);  // problems 0, 2
    const RowOf<4> v = __builtin_shufflevector(p[1], p[3], 0, 1, 2, 3);  // 1, 3
    x0 = __builtin_shufflevector(u, v, 0, 4, 2, 6);
    x1 = __builtin_shufflevector(u, v, 1, 5, 3, 7);
  } else {
    RowOf<4> lo0, lo1, hi0, hi1;
    pairs_to_lanes<4>(p, lo0, lo1);
    pairs_to_lanes<4>(p + 4, hi0, hi1);
    x0 = joined<4>(lo0, hi0);
    x1 = joined<4>(lo1, hi1);
  }
}

// The inverse: pair l of lanes l of x0 and x1.
template <int W>
void lanes_to_pairs(RowOf<W> x0, RowOf<W> x1, RowOf<2>* p) {
  if constexpr (W == 2) {
    p[0] = __builtin_shufflevector(x0, x1, 0, 2);
    p[1] = __builtin_shufflevector(x0, x1, 1, 3);
  } else if constexpr (W == 4) {
    const RowOf<4> lo = __builtin_shufflevector(x0, x1, 0, 4, 2, 6);  // problems 0, 2
    const RowOf<4> hi = __builtin_shufflevector(x0, x1, 1, 5, 3, 7);  // 1, 3
    p[0] = low_halves<2>(lo);
    p[1] = low_halves<2>(hi);
    p[2] = high_halves<2>(lo);
    p[3] = high_halves<2>(hi);
  } else {
    lanes_to_pairs<4>(low_halves<4>(x0), low_halves<4>(x1), p);
    lanes_to_pairs<4>(high_halves<4>(x0), high_halves<4>(x1), p + 4);
  }
}

// Entries 0..3 of the W rows q[l] (a problem's Q, n = 2) as vectors of W
// lanes (W = 4 or 8).
template <int W>
void quads_to_lanes(const RowOf<4>* q, RowOf<W>* x) {
  if constexpr (W == 4) {
    const RowOf<4> t0 = __builtin_shufflevector(q[0], q[1], 0, 4, 2, 6);
    const RowOf<4> t1 = __builtin_shufflevector(q[0], q[1], 1, 5, 3, 7);
    const RowOf<4> t2 = __builtin_shufflevector(q[2], q[3], 0, 4, 2, 6);
    const RowOf<4> t3 = __builtin_shufflevector(q[2], q[3], 1, 5, 3, 7);
    x[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    x[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    x[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    x[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    RowOf<4> lo[4], hi[4];
    quads_to_lanes<4>(q, lo);
    quads_to_lanes<4>(q + 4, hi);
    for (int i = 0; i < 4; ++i) x[i] = joined<4>(lo[i], hi[i]);
  }
}

// The job's fields in locals, which no store of an answer can alias (the
// job itself the compiler must assume it can), and the offsets of lane l's
// problem from the first of its set.
template <int W>
struct ExactJob {
  const char* Q;
  const char* m;
  char* t;
  char* z;
  char* status;
  double* rows[4];
  std::size_t Q_stride, m_stride, t_stride, z_stride, status_stride, gap_at, steps_at,
      converged_at;
  bool status_record;
};

// Problems at k + lane[l] for W lanes: k + l, except at the end, where the
// lanes past it repeat the last problem.
template <int N, int W>
void load_exact(const ExactJob<W>& j, std::size_t k, const std::size_t* lane, core::Lanes<W>* Q,
                core::Lanes<W>* m) {
  using L = core::Lanes<W>;
  const char* Qk = j.Q + k * j.Q_stride;
  const char* mk = j.m + k * j.m_stride;
  if constexpr (N == 2) {
    RowOf<2> p[W];
    for (int l = 0; l < W; ++l) {
      p[l] = load_row<2>(reinterpret_cast<const double*>(mk + lane[l] * j.m_stride));
    }
    RowOf<W> x[4];
    if constexpr (W == 2) {
      // Pairs only: SSE2 and NEON have no wider register.
      RowOf<2> lo[2], hi[2];
      for (int l = 0; l < 2; ++l) {
        const double* q = reinterpret_cast<const double*>(Qk + lane[l] * j.Q_stride);
        lo[l] = load_row<2>(q);
        hi[l] = load_row<2>(q + 2);
      }
      pairs_to_lanes<2>(lo, x[0], x[1]);
      pairs_to_lanes<2>(hi, x[2], x[3]);
    } else {
      RowOf<4> q[W];
      for (int l = 0; l < W; ++l) {
        q[l] = load_row<4>(reinterpret_cast<const double*>(Qk + lane[l] * j.Q_stride));
      }
      quads_to_lanes<W>(q, x);
    }
    for (int i = 0; i < 4; ++i) Q[i] = L::of(x[i]);
    RowOf<W> m0, m1;
    pairs_to_lanes<W>(p, m0, m1);
    m[0] = L::of(m0);
    m[1] = L::of(m1);
  } else {
    RowOf<W> q, p;
    for (int l = 0; l < W; ++l) {
      q[l] = *reinterpret_cast<const double*>(Qk + lane[l] * j.Q_stride);
      p[l] = *reinterpret_cast<const double*>(mk + lane[l] * j.m_stride);
    }
    Q[0] = L::of(q);
    m[0] = L::of(p);
  }
}

// x[i] lane l to out + (k + l) * stride + i, for the first `count` lanes.
template <int N, int W>
void store_exact(char* out, std::size_t stride, std::size_t k, int count,
                 const core::Lanes<W>* x) {
  char* at = out + k * stride;
  if constexpr (N == 2) {
    RowOf<2> p[W];
    lanes_to_pairs<W>(x[0].v, x[1].v, p);
    for (int l = 0; l < count; ++l) store_row<2>(reinterpret_cast<double*>(at + l * stride), p[l]);
  } else {
    for (int l = 0; l < count; ++l) *reinterpret_cast<double*>(at + l * stride) = x[0].v[l];
  }
}

// Problems k .. k + count of the job, count <= W.
template <int N, int W>
void exact_set(const ExactJob<W>& j, std::size_t k, int count, const std::size_t* lane) {
  using L = core::Lanes<W>;
  using M = typename L::M;
  L Q[N * N];
  L m[N];
  load_exact<N, W>(j, k, lane, Q, m);
  core::ExactPoint<N, L> e;
  core::exact_point(Q, m, e, static_cast<core::DualData<N, L>*>(nullptr));
  const L gap = core::exact_gap<N>(e);
  store_exact<N, W>(j.t, j.t_stride, k, count, e.t);
  if (j.z != nullptr) store_exact<N, W>(j.z, j.z_stride, k, count, e.z);
  if (j.status_record) {
    RowOf<2> p[W];
    lanes_to_pairs<W>(e.optval.v, gap.v, p);
    const M word = e.valid.m & (static_cast<long long>(1) << 32);
    char* s = j.status + k * j.status_stride;
    for (int l = 0; l < count; ++l, s += j.status_stride) {
      store_row<2>(reinterpret_cast<double*>(s), p[l]);
      const long long w = word[l];
      __builtin_memcpy(s + 2 * sizeof(double), &w, sizeof w);
    }
  } else if (j.status != nullptr) {
    char* s = j.status + k * j.status_stride;
    for (int l = 0; l < count; ++l, s += j.status_stride) {
      *reinterpret_cast<double*>(s) = e.optval.v[l];
      *reinterpret_cast<double*>(s + j.gap_at) = gap.v[l];
      *reinterpret_cast<std::int32_t*>(s + j.steps_at) = 0;
      *reinterpret_cast<std::int32_t*>(s + j.converged_at) =
          static_cast<std::int32_t>(e.valid.m[l] & 1);
    }
  }
  if (j.rows[0] != nullptr) {
    const L converged = L::of((typename L::V)(e.valid.m & (M)L(1.0).v));
    for (int l = 0; l < count; ++l) {
      j.rows[0][k + l] = e.optval.v[l];
      j.rows[1][k + l] = gap.v[l];
      j.rows[2][k + l] = 0.0;
      j.rows[3][k + l] = converged.v[l];
    }
  }
}

// The exact method, whole vectors at a time. A set's inputs are all read
// before its answers are written (t and z may be m itself).
template <int N, int W>
void run_exact(const BatchJob& job, std::size_t begin, std::size_t end) {
  ExactJob<W> j{job.Q,        job.m,        job.t,          job.z,
                job.status,   {job.status_rows[0], job.status_rows[1], job.status_rows[2],
                               job.status_rows[3]},
                job.Q_stride, job.m_stride, job.t_stride,   job.z_stride,
                job.status_stride, job.gap_at, job.steps_at, job.converged_at, false};
  // A Status's optval and gap side by side, and its steps (0) and converged
  // in one 64-bit word.
  j.status_record = job.status != nullptr && job.gap_at == sizeof(double) &&
                    job.steps_at == 2 * sizeof(double) &&
                    job.converged_at == job.steps_at + sizeof(std::int32_t) &&
                    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  std::size_t lane[W];
  for (int l = 0; l < W; ++l) lane[l] = static_cast<std::size_t>(l);
  std::size_t k = begin;
  for (; end - k >= W; k += W) exact_set<N, W>(j, k, W, lane);
  if (k < end) {
    const int count = static_cast<int>(end - k);
    for (int l = count; l < W; ++l) lane[l] = static_cast<std::size_t>(count - 1);
    exact_set<N, W>(j, k, count, lane);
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
    run_exact<N, OneRegister<T>::type::width>(job, begin, end);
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
